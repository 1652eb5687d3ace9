// error_handlers.h - the handler search: VmStack::handle_exception and VmStack::find_handler
// (vm/error_handlers.cpp), THROW, and the runtime-error report.
//
// An error raised below a running frame is offered, once, to the TRY handlers of that frame and
// its callers (newest record first, each only while the frame's position lies in its protected
// range); a clause takes it when it has no WHEN condition or its condition yields .T.. A WHEN
// the compiler made is a test in the TRY's own code that the search runs with the TRY frame's
// variables, the error object in the CATCH TO variable for the length of the test only. A handler
// in the failing frame is a jump; one in an outer frame is reached by a RuntimeThrow that unwinds
// the frames between. A TRY with FINALLY met on the way is reached first: its FINALLY runs and
// the error is raised again. Errors no clause takes are, for module programs, reported on the
// screen's error stream where they were raised, and the user chooses Cancel, Retry or Ignore
// there; an error that goes on passes through the FINALLY statements around it, once each, and
// is not reported again.
//
// Guarantees (tests/vm/error_handlers_test.cpp):
// - Retry and Ignore drop the failed statement's temporaries (release_stack_to the frame local
//   base) before the frame goes on: the frame-end check requires a balanced operand stack.
// - A WHEN condition naming the error object gets it in the slot below the stack pointer only when
//   that slot exists; on a full stack (error 9010) the search ends and the error goes on.
// - An error raised inside a WHEN condition is offered only to handlers inside the condition's own
//   frames (a search never goes back through the frames it is searching, which would recurse up
//   to kErrNestingTooDeep), gets no report or question, and ends the search: it goes on as itself (from the
//   TRY's code after its protected block, for a test the compiler made; a THROW no handler inside
//   the test takes goes on there with its value).
// - Ignore on the last statement of a program has no statement to go on with (the frame would run
//   into the end of the code): the error propagates.
// - A msgbox answer other than Cancel, Retry and Ignore (a screen without dialogs answers 0)
//   propagates the error without the stack trace; the runtime entry reports it.
#pragma once

#include <qzbase.h>

#include "vm/execute.h"

namespace qzbase {

// The name of a module as the report and the debugger show it; the module subsystem installs it.
// Null (or a null module) shows an empty name.
extern String (*vm_module_name)(const Module* module);

// The handler search execute_program calls for every error a frame catches (see the route of an
// error at the top of error_handlers.cpp).
RuntimeErrorRecovery vm_handle_exception(VmStack* stack, how_to_handle_st& how);

// The report of an error raised while a module program's frame was entered with no frame of the
// stack running (the main program of a run, whose locals do not fit: 9010): the lines of an
// unhandled error at the program's start and its trace. Nothing for other programs or stacks.
void vm_report_unentered(VmStack* stack, const Program* program, const RuntimeError& error);

// The THROW command: an exception object with value as its UserValue goes to the handler that
// takes it as a RuntimeThrow (also in the running frame); RuntimeError 2059 when none does.
// Returns only when the interrupt was handed back to the interpreter (vm_defer_throw,
// vm_defer_error): the command must then return at once.
void vm_throw(VmStack* stack, const Variant& value);

}  // namespace qzbase
