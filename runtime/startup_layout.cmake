# qz_add_startup_layout(TARGET PROBE_LIBRARY lib SHELL shell [DEPENDS targets...] VALGRIND valgrind
#                       PYTHON python SCRIPT startup_layout.py OUT fragment.ld)
#
# Links TARGET with the start-up layout: the script runs the probe programs through SHELL (which
# runs PROBE_LIBRARY, a first link of the same objects) under callgrind and writes the linker script
# fragment OUT, which TARGET's link adds. A probe that fails stops the build with the script's
# error; a valgrind that does not start leaves OUT empty (the plain layout) with a notice.
function(qz_add_startup_layout target)
  cmake_parse_arguments(arg "" "PROBE_LIBRARY;SHELL;VALGRIND;PYTHON;SCRIPT;OUT" "DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${arg_OUT}
    COMMAND ${arg_PYTHON} ${arg_SCRIPT} --valgrind ${arg_VALGRIND} --shell ${arg_SHELL}
            --probe-library $<TARGET_FILE:${arg_PROBE_LIBRARY}> --out ${arg_OUT}
    DEPENDS ${arg_DEPENDS} ${arg_PROBE_LIBRARY} ${arg_SCRIPT}
    COMMENT "Measuring the functions start-up runs (callgrind on the probe shell)"
    VERBATIM)
  add_custom_target(${target}_startup_layout DEPENDS ${arg_OUT})
  add_dependencies(${target} ${target}_startup_layout)
  target_link_options(${target} PRIVATE "LINKER:-T,${arg_OUT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_OUT})
endfunction()
