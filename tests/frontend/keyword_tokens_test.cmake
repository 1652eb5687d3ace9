# The grammar's keyword tokens written from a keyword list (runtime/frontend/keyword_tokens.cmake):
# a list with a gap writes every code in order with a placeholder for the gap and leaves the rest
# of the grammar as it was; a list the generator cannot trust stops the build with its reason.
# Run as: cmake -DSCRIPT=keyword_tokens.cmake -DWORK=<scratch folder> -P keyword_tokens_test.cmake
cmake_minimum_required(VERSION 3.20)
set(marker "/* The keyword tokens (frontend/keyword_list.h) are written here by the build. */")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/grammar.y "%token T_START 263 \"START\"\n${marker}\n%token T_NUMBER 499 \"number\"\n%%\n")
set(failures 0)

# Runs the generator on a list; sets rc and output (its messages) in the caller.
function(generate list_text grammar)
  file(WRITE ${WORK}/list.h "// a comment line\n${list_text}")
  file(REMOVE ${WORK}/out.y)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKEYWORDS=${WORK}/list.h -DGRAMMAR=${grammar} -DOUTPUT=${WORK}/out.y
                          -P ${SCRIPT}
                  RESULT_VARIABLE code ERROR_VARIABLE messages OUTPUT_QUIET)
  # CMake wraps long messages: compare with the line breaks and indents folded into one blank.
  string(REGEX REPLACE "[ \n]+" " " messages "${messages}")
  set(rc ${code} PARENT_SCOPE)
  set(output "${messages}" PARENT_SCOPE)
endfunction()

generate("QZ_KEYWORD(ADD, 264, 0)\nQZ_KEYWORD(AND, 267, 4)\nQZ_KEYWORD(X_2, 268, 0)\n" ${WORK}/grammar.y)
file(READ ${WORK}/out.y written)
set(want "%token T_START 263 \"START\"\n%token KW_ADD 264 \"ADD\"\n%token KW_UNUSED_265 265 \"keyword 265\"\n"
         "%token KW_UNUSED_266 266 \"keyword 266\"\n%token KW_AND 267 \"AND\"\n%token KW_X_2 268 \"X_2\"\n"
         "%token T_NUMBER 499 \"number\"\n%%\n")
string(CONCAT want ${want})
if(NOT rc EQUAL 0 OR NOT written STREQUAL want)
  message(SEND_ERROR "gap list: rc ${rc}, wrote:\n${written}\n${output}")
endif()

# Each refused list and the reason the build gives.
set(refused
  "QZ_KEYWORD(ADD,264,0)\n|not a keyword row"
  "QZ_KEYWORD(add, 264, 0)\n|not a keyword row"
  "QZ_KEYWORD(ADD, 264)\n|not a keyword row"
  "QZ_KEYWORD(AND, 267, 0)\nQZ_KEYWORD(ADD, 264, 0)\n|does not follow code 267"
  "QZ_KEYWORD(ADD, 264, 0)\nQZ_KEYWORD(AND, 264, 0)\n|does not follow code 264"
  "QZ_KEYWORD(ADD, 264, 0)\nQZ_KEYWORD(ADD, 265, 0)\n|ADD twice"
  "// no rows\n|no keyword rows")
foreach(entry IN LISTS refused)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 list_text)
  list(GET parts 1 reason)
  generate("${list_text}" ${WORK}/grammar.y)
  string(FIND "${output}" "${reason}" at)
  if(rc EQUAL 0 OR at EQUAL -1 OR EXISTS ${WORK}/out.y)
    message(SEND_ERROR "list ${list_text}: rc ${rc}, wanted \"${reason}\", got:\n${output}")
  endif()
endforeach()

# A grammar without the marker line.
file(WRITE ${WORK}/plain.y "%token T_START 263 \"START\"\n%%\n")
generate("QZ_KEYWORD(ADD, 264, 0)\n" ${WORK}/plain.y)
string(FIND "${output}" "marker line is missing" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "grammar without marker: rc ${rc}:\n${output}")
endif()
