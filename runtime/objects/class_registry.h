// class_registry.h - the classes a stack can create before any built-in library serves it, and
// the native classes of a library's rows.
//
// A stack whose runtime has no built-in library (a bare value stack, a virtual machine without the
// library) still needs its default data session and the exception objects of its handlers. The
// built-in library's class rows are installed here with the other hooks (install_runtime_hooks).
// On a stack with a runtime a row becomes, on first use, a class of that runtime with its members
// (kept in the runtime's VM state); on a stack without one, a process-wide class without members
// (there is no symbol table to resolve them).
#pragma once

#include <qzbase.h>

namespace qzbase {

// Lets a Library build and delete the native classes of its rows (native_class_hooks of
// vm/library.h).
void install_native_class_hooks();

// Installs the rows (ended by a row with a null name); the table must live for the process.
void set_bare_class_rows(const module_class_st* rows);
// The class of that name (case-insensitive) among the installed rows for the stack; null when none.
Class* find_bare_class(VmStack* stack, const String& name);

}  // namespace qzbase
