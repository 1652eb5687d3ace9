# A clause or flag name that the command's option grammar lacks stops the compilation of the code
# that reads it (frontend/command_clauses.h); names the grammar has compile.
# Run as: cmake -DCXX=<compiler> -DRUNTIME=<runtime folder> -DPROBE_SOURCE=<probe.cpp> -P clause_names_test.cmake
cmake_minimum_required(VERSION 3.20)
set(failures 0)

# Compiles the probe with PROBE=n; sets rc and output (the compiler's messages) in the caller.
function(compile_probe n)
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${RUNTIME} -DPROBE=${n} ${PROBE_SOURCE}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${code} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

compile_probe(0)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "names the grammars have do not compile:\n${output}")
endif()

# Each refused probe and what the compiler's message must name.
set(refused
  "1|clause_not_in_grammar"
  "2|clause_not_in_grammar"
  "3|clause_not_in_grammar"
  "4|clause_not_in_grammar"
  "5|clause_not_in_grammar"
  "6|no plain command")
foreach(entry IN LISTS refused)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} n)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 reason)
  compile_probe(${n})
  string(FIND "${output}" "${reason}" found)
  if(rc EQUAL 0 OR found EQUAL -1)
    message(SEND_ERROR "probe ${n}: rc ${rc}, expected a refusal naming '${reason}':\n${output}")
  endif()
endforeach()
