// tables.h - the built-in library's five tables (each ends with a row whose name is null), and the
// order of each table's rows by name, worked out at compile time (row_order in vm/library.h).
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>

namespace qzbase {

extern const module_function_st builtin_functions[];
extern const size_t builtin_function_count;
extern const uint32_t* const builtin_function_order;
extern const module_command_st builtin_commands[];
extern const size_t builtin_command_count;
extern const uint32_t* const builtin_command_order;
extern const module_result_width_st builtin_result_widths[];
extern const size_t builtin_result_width_count;
extern const uint32_t* const builtin_result_width_order;
extern const module_sysvar_st builtin_sysvars[];
extern const size_t builtin_sysvar_count;
extern const uint32_t* const builtin_sysvar_order;
extern const module_class_st builtin_classes[];
extern const size_t builtin_class_count;

}  // namespace qzbase
