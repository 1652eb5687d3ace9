// runtime_hooks.cpp - every hook by which a lower layer calls a higher one, filled in layer order.
#include "host/runtime_hooks.h"

#include <qzbase.h>

#include <mutex>

#include "builtins/low_level_files.h"
#include "builtins/object_functions.h"
#include "builtins/tables.h"
#include "builtins/text_functions.h"
#include "builtins/workarea.h"
#include "indexes/dbf_index_hooks.h"
#include "compiler/build_input.h"
#include "host/module_loading.h"
#include "host/runtime.h"
#include "objects/class_registry.h"
#include "objects/exception_object.h"
#include "objects/object.h"
#include "objects/user_class.h"
#include "tables/data_session.h"
#include "tables/table_dbf.h"
#include "tables/table_object.h"
#include "vm/error_handlers.h"
#include "vm/execute.h"
#include "vm/module.h"
#include "vm/vm_stack.h"

namespace qzbase {

void install_runtime_hooks() {
  QZ_TRACE;
  static std::once_flag once;
  std::call_once(once, [] {
    // vm: a stack's SET values and runtime for the values; a module's name for error reports and
    // the debugger.
    install_value_hooks();
    install_module_name_hook();
    // compiler: & macro lines for the interpreter, #if and #include for the preprocessor, operands
    // evaluated while the VM runs.
    install_front_door_hooks();
    install_operand_evaluator();
    // objects: tearing objects down for the values and their members for the VM; the exception
    // objects of the handler search, THROW and TRY; the classes the compiler builds from source;
    // the native classes of a library's rows.
    install_object_hooks();
    install_exception_hooks();
    install_class_factory();
    install_native_class_hooks();
    // tables: the data session's state for the stack and the interpreter; field reads by name
    // and the fields of a bound table for the VM and the compiler; the DBF kind that USE and
    // CREATE TABLE open.
    install_data_session_hooks();
    init_table_objects();
    init_dbf_tables();
    // indexes: the CDX tags a DBF table keeps current.
    install_dbf_index_hooks();
    // builtins: the native classes of stacks without the built-in library (their sessions and
    // exceptions); a released stack's last low-level file error forgotten; REPLACE of a constant
    // field name and CREATEOBJECT of a constant class name for the interpreter's fused operations.
    set_bare_class_rows(builtin_classes);
    set_stack_release_hook(forget_stack_file_error);
    install_replace_hooks();
    install_create_hooks();
    // builtins: the text functions that run no program code, for the interpreter's method calls
    // on a LOCAL's object without its count.
    install_plain_function_hook();
    // host: the records of language threads; IMPORT's loader of module files for the compiler.
    install_thread_factory();
    import_loader = &load_module_file;
  });
}

}  // namespace qzbase
