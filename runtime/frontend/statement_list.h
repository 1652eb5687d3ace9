// statement_list.h - the statement kinds, one row each, with every layer's column.
//
// The one table of the statement kinds; each layer expands the columns it needs (define the
// macros, include this file, undefine them): the front end the kinds, their syntax-tree class,
// source form, command name and option grammar (syntax_tables.h/.cpp), the compiler the function
// that compiles the kind (compiler/statements.cpp), the built-in library the command's argument
// signature and entry point (builtins/command_table.cpp). A compiler or entry point is named here
// only as a macro argument that its own layer expands. Rows are in kind order, one per kind from
// 0 (the statement-kind table is indexed by kind).
//   QZ_STATEMENT(KIND, code, node_class, source_form, compiler)  a statement compiled by compiler
//   QZ_UNCOMPILED(KIND, code, node_class, source_form)           a kind no statement list compiles
//                                                               (node_class nullptr: never built)
//   QZ_COMMAND(KIND, code, source_form, compiler, name, grammar, signature, entry)
//       a plain command: a BasicCommand compiled into one call of the built-in command name, its
//       option grammar yielding the arguments of signature (the front end's command table)
// No include guard: each expansion includes it again.
QZ_STATEMENT(INVALID, 0, "Invalid_Statement", "invalid statement (no grammar rule builds it)",
             compile_stmt_invalid_statement)
QZ_STATEMENT(PRAGMA, 1, "Prep_Pragma", "#PRAGMA name(args)", compile_stmt_pragma)
QZ_STATEMENT(ADD_COLUMN, 2, "Cmd_Add_Column", "ALTER TABLE t ADD COLUMN ...", compile_stmt_add_column)
QZ_COMMAND(APPEND, 3, "APPEND", compile_stmt_basic_command, "append", "(blank,nomenu),in", "I.?", void_append_blank)
QZ_COMMAND(ASSERT, 4, "ASSERT e", compile_stmt_assert, "assert", "expr,exprtext", "LC", cmd_assert)
QZ_STATEMENT(ASSIGN, 5, "Cmd_Assign", "v = e; a bare call or path; = e", compile_stmt_assign)
QZ_COMMAND(BEGIN_TRANSACTION, 6, "BEGIN TRANSACTION", compile_stmt_basic_command, "begin_transaction", "", "",
           void_stackcall_begin_transaction)
QZ_COMMAND(BROWSE, 7, "BROWSE", compile_stmt_basic_command, "browse", "", "", void_stackcall_browse)
QZ_COMMAND(CANCEL, 8, "CANCEL", compile_stmt_basic_command, "cancel", "", "", cmd_cancel)
QZ_STATEMENT(CASE, 9, "Cmd_Case", "CASE e", compile_stmt_unexpected)
QZ_STATEMENT(CATCH, 10, "Cmd_CatchTo", "CATCH [TO v [WHEN e]]", compile_stmt_unexpected)
QZ_COMMAND(CD, 11, "CD path", compile_stmt_basic_command, "cd", "path", "C", void_stackcall_cd)
QZ_COMMAND(CLEAR, 12, "CLEAR ...", compile_stmt_basic_command, "clear", "", "", void_stackcall_clear)
QZ_COMMAND(CONTINUE, 13, "CONTINUE", compile_stmt_basic_command, "continue", "", "", void_stackcall_continue)
QZ_COMMAND(COPY_TO, 14, "COPY TO", compile_stmt_basic_command, "copy_to", "filename,(cdx)", "CI",
           void_stackcall_copy_to)
QZ_STATEMENT(CREATE_TABLE, 15, "Cmd_Create_Table", "CREATE TABLE / CREATE CURSOR", compile_stmt_create_table)
QZ_STATEMENT(DECLARE, 16, "Cmd_DeclareDll", "DECLARE ... IN ...", compile_stmt_declare)
QZ_STATEMENT(DEFINE, 17, "Cmd_Define", "DEFINE CLASS", compile_stmt_unexpected)
QZ_COMMAND(DELETE_ALL_TAGS, 18, "DELETE TAG ALL", compile_stmt_basic_command, "delete_all_tags", "", "",
           void_stackcall_delete_all_tags)
QZ_COMMAND(DELETE_FILE, 19, "DELETE FILE", compile_stmt_basic_command, "delete_file", "filename", "C",
           void_stackcall_delete_file)
QZ_COMMAND(DELETE_TAG, 20, "DELETE TAG", compile_stmt_basic_command, "delete_tag", "tag", "C",
           void_stackcall_delete_tag)
QZ_COMMAND(DELETE_RECORD, 21, "DELETE", compile_stmt_basic_command, "delete_record", "", "",
           void_stackcall_delete_record)
QZ_STATEMENT(DIMENSION, 22, "Cmd_Dimension", "DIMENSION", compile_stmt_dimension)
QZ_COMMAND(DISPLAY_STRUCTURE, 23, "DISPLAY STRUCTURE", compile_stmt_basic_command, "display_structure", "", "",
           void_stackcall_display_structure)
QZ_COMMAND(DO, 24, "DO program", compile_stmt_basic_command, "do", "filename,in,retval,with+", "CC?.?|.?$+",
           void_stackcall_do)
QZ_STATEMENT(DOCASE, 25, "Cmd_DoCase", "DO CASE", compile_stmt_docase)
QZ_STATEMENT(DROP_COLUMN, 26, "Cmd_Drop_Column", "ALTER TABLE t DROP COLUMN c", compile_stmt_drop_column)
QZ_COMMAND(DROP_TABLE, 27, "DROP TABLE", compile_stmt_basic_command, "drop_table", "filename", "C",
           void_stackcall_drop_table)
QZ_STATEMENT(DOWHILE, 28, "Cmd_DoWhile", "DO WHILE e", compile_stmt_dowhile)
QZ_STATEMENT(ECHO, 29, "Cmd_Echo", "? and ??", compile_stmt_echo)
QZ_STATEMENT(ELSE, 30, "Cmd_Else", "ELSE", compile_stmt_else)
QZ_COMMAND(END_TRANSACTION, 31, "END TRANSACTION", compile_stmt_basic_command, "end_transaction", "", "",
           void_stackcall_end_transaction)
QZ_STATEMENT(ENDCASE, 32, "Cmd_EndCase", "ENDCASE", compile_stmt_unexpected)
QZ_UNCOMPILED(ENDDEFINE, 33, "Cmd_Enddefine", "ENDDEFINE")
QZ_STATEMENT(ENDDO, 34, "BasicCommand", "ENDDO", compile_stmt_enddo)
QZ_STATEMENT(ENDFOR, 35, "Cmd_EndFor", "ENDFOR, NEXT", compile_stmt_endfor)
QZ_STATEMENT(ENDFUNC, 36, "Cmd_Endfunc", "ENDFUNC, ENDPROC", compile_stmt_unexpected)
QZ_STATEMENT(ENDIF, 37, "Cmd_Endif", "ENDIF", compile_stmt_endif)
QZ_STATEMENT(ENDSCAN, 38, "BasicCommand", "ENDSCAN", compile_stmt_endscan)
QZ_UNCOMPILED(ENDTEXT, 39, "BasicCommand", "ENDTEXT")
QZ_STATEMENT(ENDTRY, 40, "Cmd_Endtry", "ENDTRY", compile_stmt_unexpected)
QZ_STATEMENT(ENDWITH, 41, "BasicCommand", "ENDWITH", compile_stmt_endwith)
QZ_COMMAND(ERROR, 42, "ERROR", compile_stmt_basic_command, "error", "code,message", "..?", cmd_error)
QZ_STATEMENT(EXIT, 43, "Cmd_Exit", "EXIT", compile_stmt_exit)
QZ_STATEMENT(EXTERNAL_ARRAY, 44, "Cmd_External_Array", "EXTERNAL ARRAY", compile_stmt_dummy)
QZ_UNCOMPILED(FINALLY, 45, "Cmd_Finally", "FINALLY")
QZ_STATEMENT(FOR, 46, "Cmd_For", "FOR v = a TO b [STEP s]", compile_stmt_for)
QZ_STATEMENT(FOR_EACH, 47, "BasicCommand", "FOR EACH", compile_stmt_for_each)
QZ_UNCOMPILED(FUNCTION, 48, "Cmd_Function", "FUNCTION, PROCEDURE")
QZ_COMMAND(GATHER_FROM, 49, "GATHER FROM", compile_stmt_basic_command, "gather_from", "(memo),from", "IA",
           void_stackcall_gather_from)
QZ_COMMAND(GATHER_MEMVAR, 50, "GATHER MEMVAR", compile_stmt_basic_command, "gather_memvar", "(memo,memvar)", "I",
           void_stackcall_gather_memvar)
QZ_COMMAND(GATHER_NAME, 51, "GATHER NAME", compile_stmt_basic_command, "gather_name", "(memo),name", "IO",
           void_stackcall_gather_name)
QZ_COMMAND(GO_BOTTOM, 52, "GO BOTTOM", compile_stmt_basic_command, "go_bottom", "(bottom),in", "I.?",
           void_stackcall_go_bottom)
QZ_COMMAND(GO_RECORD, 53, "GO n", compile_stmt_basic_command, "go_record", "in,record", ".?I", void_stackcall_go_record)
QZ_COMMAND(GO_TOP, 54, "GO TOP", compile_stmt_basic_command, "go_top", "(top),in", "I.?", void_stackcall_go_top)
QZ_UNCOMPILED(HIDDEN, 55, "Cmd_Hidden", "HIDDEN")
QZ_STATEMENT(IF, 56, "Cmd_If", "IF e [THEN]", compile_stmt_if)
QZ_UNCOMPILED(UNUSED_57, 57, nullptr, "(no statement has this kind)")
QZ_STATEMENT(IMPORT, 58, "Cmd_Import_Library", "IMPORTS", compile_module_stmt_import)
QZ_COMMAND(INDEX, 59, "INDEX ON", compile_stmt_basic_command, "index",
           "(additive,unique,candidate,ascending,descending,binary),on,tag,for,collate", "ICCC?C?",
           void_stackcall_index)
QZ_STATEMENT(INCOMPLETE, 60, "Cmd_Incomplete", "a macro-substituted line of another form", compile_stmt_incomplete)
QZ_STATEMENT(LOCAL, 61, "Cmd_Local", "LOCAL [ARRAY]", compile_stmt_local)
QZ_COMMAND(LOCATE, 62, "LOCATE", compile_stmt_basic_command, "locate", "for,while,(rest,nooptimize)", "CC?I",
           void_stackcall_locate)
QZ_STATEMENT(LOOP, 63, "Cmd_Loop", "LOOP", compile_stmt_loop)
QZ_STATEMENT(LPARAMETERS, 64, "Cmd_LParameters", "LPARAMETERS", compile_stmt_lparameters)
QZ_COMMAND(MKDIR, 65, "MKDIR", compile_stmt_basic_command, "mkdir", "filename", "C", void_stackcall_mkdir)
QZ_COMMAND(MODIFY_COMMAND, 66, "MODIFY COMMAND", compile_stmt_basic_command, "modify_command", "filename", "C",
           void_stackcall_modify_command)
QZ_UNCOMPILED(UNUSED_67, 67, nullptr, "(no statement has this kind)")
QZ_STATEMENT(OTHERWISE, 68, "Cmd_Otherwise", "OTHERWISE", compile_stmt_unexpected)
QZ_COMMAND(PACK, 69, "PACK", compile_stmt_basic_command, "pack", "", "", void_stackcall_pack)
QZ_STATEMENT(PARAMETERS, 70, "Cmd_Parameters", "PARAMETERS", compile_stmt_parameters)
QZ_STATEMENT(PRIVATE_VARLIST, 71, "Cmd_Private_VarList", "PRIVATE names", compile_stmt_private)
QZ_STATEMENT(PRIVATE_PATTERN, 72, "Cmd_Private_Pattern", "PRIVATE ALL [LIKE p / EXCEPT p]",
             compile_stmt_private_pattern)
QZ_UNCOMPILED(PROTECTED, 73, "Cmd_Protected", "PROTECTED")
QZ_STATEMENT(PUBLIC, 74, "Cmd_Public", "PUBLIC", compile_stmt_public)
QZ_COMMAND(QUIT, 75, "QUIT", compile_stmt_basic_command, "quit", "", "", cmd_quit)
QZ_COMMAND(RECALL_RECORD, 76, "RECALL", compile_stmt_basic_command, "recall_record", "", "",
           void_stackcall_recall_record)
QZ_COMMAND(REINDEX, 77, "REINDEX", compile_stmt_basic_command, "reindex", "", "", void_stackcall_reindex)
QZ_COMMAND(RENAME_TABLE, 78, "RENAME TABLE", compile_stmt_basic_command, "rename_table", "from,to", "CC",
           void_stackcall_rename_table)
QZ_COMMAND(REPLACE, 79, "REPLACE", compile_stmt_basic_command, "replace", "field,value,in", "C.?.?",
           void_stackcall_replace)
QZ_STATEMENT(RETURN, 80, "Cmd_Return", "RETURN [e]", compile_stmt_return)
QZ_COMMAND(ROLLBACK, 81, "ROLLBACK", compile_stmt_basic_command, "rollback", "", "", void_stackcall_rollback)
QZ_COMMAND(RUN, 82, "RUN cmd, ! cmd", compile_stmt_basic_command, "run", "cmd", "C", void_stackcall_run)
QZ_STATEMENT(SCAN, 83, "BasicCommand", "SCAN", compile_stmt_scan)
QZ_COMMAND(SCATTER_MEMVAR, 84, "SCATTER MEMVAR", compile_stmt_basic_command, "scatter_memvar", "(memo,blank,memvar)",
           "I", void_stackcall_scatter_memvar)
QZ_COMMAND(SCATTER_NAME, 85, "SCATTER NAME", compile_stmt_basic_command, "scatter_name", "(memo,blank,additive),name",
           "I.@*", void_scatter_name)
QZ_COMMAND(SCATTER_TO, 86, "SCATTER TO", compile_stmt_basic_command, "scatter_to", "(memo,blank),to", "I.@*",
           void_stackcall_scatter_to)
QZ_COMMAND(SEEK, 87, "SEEK", compile_stmt_basic_command, "seek",
           "(ascending,descending,prefix,exact,same,after),expression,in,record,near", "I.?.?I?L?", void_stackcall_seek)
QZ_COMMAND(SELECT, 88, "SELECT", compile_stmt_basic_command, "select", "alias", ".", void_stackcall_select)
QZ_COMMAND(SET, 89, "SET option", compile_stmt_basic_command, "set",
           "(step,exact,exclusive,deleted,space,decimals,blocksize,asserts,near),to", "I.", void_stackcall_set)
QZ_COMMAND(SET_CENTURY_TO, 90, "SET CENTURY", compile_stmt_basic_command, "set_century_to", "to", "L", set_century_to)
QZ_COMMAND(SET_DATASESSION_TO, 91, "SET DATASESSION TO", compile_stmt_basic_command, "set_datasession_to", "to", "I?",
           void_stackcall_set_datasession_to)
QZ_COMMAND(SET_DATE_TO, 92, "SET DATE", compile_stmt_basic_command, "set_date_to", "to", "C", set_date_to)
QZ_COMMAND(SET_FDOW_TO, 93, "SET FDOW TO", compile_stmt_basic_command, "set_fdow_to", "to", "I", set_fdow_to)
QZ_COMMAND(SET_FILTER_TO, 94, "SET FILTER TO", compile_stmt_basic_command, "set_filter_to", "to,in", "C?.?",
           void_stackcall_set_filter_to)
QZ_COMMAND(SET_HOURS_TO, 95, "SET HOURS TO", compile_stmt_basic_command, "set_hours_to", "to", "I", set_hours_to)
QZ_COMMAND(SET_LIBRARY_TO, 96, "SET LIBRARY TO", compile_stmt_basic_command, "set_library_to", "(additive),path+",
           "I|C+", void_stackcall_set_library_to)
QZ_COMMAND(SET_ORDER_TO, 97, "SET ORDER TO", compile_stmt_basic_command, "set_order_to",
           "tag,in,(ascending,descending)", ".?.?I", void_stackcall_set_order_to)
QZ_COMMAND(SET_PATH_TO, 98, "SET PATH TO", compile_stmt_basic_command, "set_path_to", "(additive),path+", "I|C+",
           void_stackcall_set_path_to)
QZ_COMMAND(SET_POINT_TO, 99, "SET POINT TO", compile_stmt_basic_command, "set_point_to", "to", "C", set_point_to)
QZ_COMMAND(SET_PROCEDURE_TO, 100, "SET PROCEDURE TO", compile_stmt_basic_command, "set_procedure_to",
           "(additive),path+", "I|C+", void_stackcall_set_procedure_to)
QZ_COMMAND(SET_SECONDS_TO, 101, "SET SECONDS", compile_stmt_basic_command, "set_seconds_to", "to", "L", set_seconds_to)
QZ_COMMAND(SET_SEPARATOR_TO, 102, "SET SEPARATOR TO", compile_stmt_basic_command, "set_separator_to", "to", "C",
           set_separator_to)
QZ_COMMAND(SET_SYSFORMATS_TO, 103, "SET SYSFORMATS", compile_stmt_basic_command, "set_sysformats_to", "to", "L",
           cmd_set_sysformats_to)
QZ_COMMAND(SET_TEXTMERGE_TO, 104, "SET TEXTMERGE", compile_stmt_basic_command, "set_textmerge_to",
           "(on,off,show,noshow,additive,to),to_memvar,window", "IC?.?", cmd_set_textmerge_to)
QZ_COMMAND(SKIP, 105, "SKIP", compile_stmt_basic_command, "skip", "records,in", "I?.?", void_stackcall_skip)
QZ_STATEMENT(STORE, 106, "Cmd_Store", "STORE e TO list", compile_stmt_store)
QZ_STATEMENT(SUSPEND, 107, "Statement", "SUSPEND", compile_stmt_dummy)
QZ_STATEMENT(TEXT, 108, "BasicCommand", "TEXT", compile_stmt_textmerge_block)
QZ_STATEMENT(TEXT_LINE, 109, "Cmd_Text", "a line inside TEXT ... ENDTEXT; \\ and \\\\ lines",
             compile_stmt_textmerge_operator)
QZ_COMMAND(THROW, 110, "THROW e", compile_stmt_basic_command, "throw", "expression", ".", cmd_throw)
QZ_STATEMENT(TRY, 111, "Cmd_Try", "TRY", compile_stmt_try)
QZ_COMMAND(UNLOCK, 112, "UNLOCK", compile_stmt_basic_command, "unlock", "(all),record,in", "II?.?",
           void_stackcall_unlock)
QZ_COMMAND(USE, 113, "USE", compile_stmt_basic_command, "use",
           "(online,admin,again,nodata,exclusive,shared,noupdate),filename,in,alias,engine", "IC?.?C?C?",
           void_stackcall_use)
QZ_COMMAND(WAIT, 114, "WAIT", compile_stmt_basic_command, "wait", "(window,nowait,clear,noclear),message,timeout",
           "IC?I?", void_stackcall_wait)
QZ_STATEMENT(WITH, 115, "Cmd_With", "WITH e", compile_stmt_with)
QZ_COMMAND(ZAP, 116, "ZAP", compile_stmt_basic_command, "zap", "", "", void_stackcall_zap)
