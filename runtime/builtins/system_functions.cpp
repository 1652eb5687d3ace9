// system_functions.cpp - the host system and the console: OS and version texts, the runtime's
// environment copy, the home directory, sleeping, child processes, command-line splitting,
// message boxes, and the console commands that hand over to the screen.
//
// Child processes go through the process layer (platform/process.h): no shell, the runtime's
// environment copy as the child's environment. Errors of the screen reach the program unchanged.
#include "builtins/system_functions.h"

#include <cerrno>
#include <ctime>
#include <list>

#include "builtins/arguments.h"
#include "builtins/entry_points.h"
#include "frontend/command_clauses.h"
#include "platform/process.h"
#include "values/charset_registry.h"
#include "values/version.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

using Run = CommandClauses<STMT_RUN>;
using ModifyCommand = CommandClauses<STMT_MODIFY_COMMAND>;

// Every function below dereferences this result without checking it, so the assertion is the one
// place that catches a stack with no runtime attached.
RuntimeVmState* runtime_of(VmStack* stack) {
  RuntimeVmState* runtime = runtime_vm(stack);
  QZ_ASSERT(runtime != nullptr);
  return runtime;
}

// An empty text in the runtime's character set.
String empty_text(const RuntimeVmState* runtime) {
  // A runtime without a codepage falls back to UTF-8, so the empty text always carries a character
  // set.
  return String(static_cast<size_t>(0), runtime->codepage != nullptr ? runtime->codepage : Charset::utf8);
}

// n is the byte count without the terminator; callers pass the literal's size minus one, so
// "Linux" is stored as its 5 bytes.
void set_ascii(Variant* result, const char* text, size_t n) { result->set_string(String(text, n, Charset::ascii)); }

// The charset named by argument n when it is given; null (UTF-8) for none or an unknown name.
const Charset* charset_argument(VmStack* stack, size_t argc, size_t n) {
  if (!has_argument(stack, argc, n)) return nullptr;
  // The name is looked up exactly as the caller wrote it, and whatever the registry returns, a
  // null included, goes straight on to the capture call.
  return get_charset_by_name(string_argument(stack, n));
}

// Stores an integer into argument n (a by-reference argument's target).
void store_integer(VmStack* stack, size_t n, long value) {
  // The old value is released before set_integer, so whatever the by-reference variable held is
  // let go first rather than overwritten in place.
  Variant* target = argument_value(stack, n);
  target->release(stack);
  target->set_integer(value);
}

// Makes argument n a one-dimensional array of the texts.
void store_lines(VmStack* stack, size_t n, const std::list<String>& lines) {
  // The argument is redimensioned to as many rows as there are lines, with a second dimension of 0
  // for a one-dimensional array, and filled from index 1; three lines fill elements 1, 2 and 3.
  Array* array = Param(stack, n)->dimension(stack, lines.size(), 0);
  size_t i = 1;
  for (const String& line : lines) array->write(stack, i++)->set_string(line);
}

// The process layer's capture flags.
enum CaptureFlags : int {
  // Bit values meant to be OR-ed: bi_system passes 1 | 2 = 3 and bi_exec passes 4 alone.
  CAPTURE_SKIP_EMPTY = 1,
  CAPTURE_KEEP_LAST = 2,
  CAPTURE_NO_ECHO = 4,
};

}  // namespace

void bi_os(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // OS() with no argument and OS(1) return the same text; any other number raises
  // kErrNotAvailable.
  if (has_argument(stack, argc, 1) && integer_argument(stack, 1) != 1) throw RuntimeError(kErrNotAvailable);
  set_ascii(result, "Linux", 5);
}

void bi_version(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // The full text is joined from literals at compile time, so QZ_VERSION must expand to a string
  // literal.
  static constexpr char kFull[] = "Qz Runtime " QZ_VERSION "(x86_64) for Linux";
  static constexpr char kNumber[] = QZ_VERSION;
  if (!has_argument(stack, argc, 1)) {
    set_ascii(result, kFull, sizeof kFull - 1);
    return;
  }
  // Only VERSION(4) returns the bare number; every other argument raises kErrNotAvailable.
  if (integer_argument(stack, 1) != 4) throw RuntimeError(kErrNotAvailable);
  set_ascii(result, kNumber, sizeof kNumber - 1);
}

void bi_curexe(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // The path is read from what the platform layer holds; nothing is looked up at call time.
  result->set_string(String(runtime_of(stack)->platform.module_file_name));
}

void bi_getenv(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_of(stack);
  String value;
  // The lookup goes to the runtime's own environment copy, so a value set through bi_setenv is
  // seen here; a name that is not set yields empty text, not null.
  if (runtime->platform.environment.getenv(string_argument(stack, 1), &value)) {
    result->set_string(value);
  } else {
    result->set_string(empty_text(runtime));
  }
}

void bi_setenv(VmStack* stack, size_t, Variant*) {
  QZ_TRACE;
  // Only the runtime's copy changes, the same copy bi_getenv reads from.
  runtime_of(stack)->platform.environment.setenv(string_argument(stack, 1), string_argument(stack, 2));
}

void bi_unsetenv(VmStack* stack, size_t, Variant*) {
  QZ_TRACE;
  // After this a bi_getenv of the same name yields empty text.
  runtime_of(stack)->platform.environment.unsetenv(string_argument(stack, 1));
}

void bi_userhomedir(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  String home;
  // create_home_dir fills home and reports success; on failure the result is null, unlike
  // bi_getenv, which returns empty text.
  if (runtime_of(stack)->platform.environment.create_home_dir(home)) {
    result->set_string(home);
  } else {
    result->set_null();
  }
}

void bi_sleep(VmStack* stack, size_t, Variant*) {
  QZ_TRACE;
  const int64_t ms = integer_argument(stack, 1);
  // Zero and negative durations return at once without calling nanosleep.
  if (ms <= 0) return;
  // Milliseconds are split into seconds and nanoseconds: 2500 ms gives 2 s and 500 × 1000000 =
  // 500000000 ns.
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rest{};
  // A signal cuts the sleep short: sleep on for what is left.
  while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

void bi_system(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_of(stack);
  const String command = string_argument(stack, 1);
  // Argument 3 names the charset; argument 2 is the by-reference slot for the exit status.
  const Charset* charset = charset_argument(stack, argc, 3);
  std::list<String> lines;
  // Empty lines are skipped and only the last line is kept, so the result is the final non-empty
  // line of output, or empty text when there was none.
  const int status = run_capture_console_command(&runtime->platform, runtime->platform.get_screen(), command, &lines,
                                                 CAPTURE_SKIP_EMPTY | CAPTURE_KEEP_LAST, charset);
  if (argc >= 2) store_integer(stack, 2, status);
  if (lines.empty()) {
    result->set_string(empty_text(runtime));
  } else {
    result->set_string(lines.back());
  }
}

void bi_exec(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_of(stack);
  const String command = string_argument(stack, 1);
  // For bi_exec the slots are: 2 receives every captured line as an array, 3 the status, 4 the
  // charset; output is captured without echo to the screen.
  const Charset* charset = charset_argument(stack, argc, 4);
  std::list<String> lines;
  const int status = run_capture_console_command(&runtime->platform, runtime->platform.get_screen(), command, &lines,
                                                 CAPTURE_NO_ECHO, charset);
  if (argc >= 2) store_lines(stack, 2, lines);
  if (argc >= 3) store_integer(stack, 3, status);
  if (lines.empty()) {
    result->set_string(empty_text(runtime));
  } else {
    result->set_string(lines.back());
  }
}

void bi_parseargs(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  const String text = string_argument(stack, 1);
  std::list<String> arguments;
  // The text is split into arguments using its own character set; the count is returned and the
  // pieces fill argument 2 from element 1.
  argvify(text, &arguments, text.get_charset());
  store_lines(stack, 2, arguments);
  result->set_integer(static_cast<long>(arguments.size()));
}

void bi_messagebox(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_of(stack);
  const String text = string_argument(stack, 1);
  // Without a type the box offers only OK, with OK as the default.
  const int64_t type = has_argument(stack, argc, 2) ? integer_argument(stack, 2) : 0;
  const String title = has_argument(stack, argc, 3) ? string_argument(stack, 3) : empty_text(runtime);

  // The buttons in screen order.
  static const int kButtons[6][3] = {
      {MSGBOX_OK, 0, 0},
      {MSGBOX_OK, MSGBOX_CANCEL, 0},
      {MSGBOX_ABORT, MSGBOX_RETRY, MSGBOX_IGNORE},
      {MSGBOX_YES, MSGBOX_NO, MSGBOX_CANCEL},
      {MSGBOX_YES, MSGBOX_NO, 0},
      {MSGBOX_RETRY, MSGBOX_CANCEL, 0},
  };
  // The low four bits choose the button row: type 35 gives 35 % 16 = 3, that is Yes, No and
  // Cancel; kinds 6 to 15 and negative types fall back to row 0.
  const int64_t kind = type % 16;
  const int* buttons = kButtons[kind >= 0 && kind < 6 ? kind : 0];
  // Bit 0x200 selects the third button as the default and 0x100 the second, with 0x200 taking
  // precedence when both are set; type 0x103 (259) gives kind 3 and position 1, so No is the
  // default.
  const int position = (type & 0x200) ? 2 : (type & 0x100) ? 1 : 0;
  // The MSGBOX_* values are combined as bits here; the zero padding in shorter rows adds nothing.
  const int offered = buttons[0] | buttons[1] | buttons[2];
  const int default_button = buttons[position];

  const int answer = runtime->platform.get_screen()->msgbox(title, text, offered, default_button, 0);
  // The screen's answer maps to the numbers 1 to 7; any other answer raises kErrNotAvailable.
  switch (answer) {
    case MSGBOX_OK:
      result->set_integer(1);
      return;
    case MSGBOX_CANCEL:
      result->set_integer(2);
      return;
    case MSGBOX_ABORT:
      result->set_integer(3);
      return;
    case MSGBOX_RETRY:
      result->set_integer(4);
      return;
    case MSGBOX_IGNORE:
      result->set_integer(5);
      return;
    case MSGBOX_YES:
      result->set_integer(6);
      return;
    case MSGBOX_NO:
      result->set_integer(7);
      return;
    default:
      throw RuntimeError(kErrNotAvailable);
  }
}

void void_stackcall_run(VmStack* stack, size_t) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_of(stack);
  // Run::at turns the clause name "cmd" into an argument slot; the command runs without capture,
  // unlike bi_system.
  run_console_command(&runtime->platform, runtime->platform.get_screen(), string_argument(stack, Run::at("cmd")));
}

void void_stackcall_clear(VmStack* stack, size_t) {
  QZ_TRACE;
  // Clearing is left entirely to the screen.
  runtime_of(stack)->platform.get_screen()->clear();
}

void void_stackcall_modify_command(VmStack* stack, size_t) {
  QZ_TRACE;
  // ModifyCommand::at maps the "filename" clause to its argument slot; the stack is passed along
  // with the name.
  runtime_of(stack)->platform.get_screen()->modify_command(stack,
                                                           string_argument(stack, ModifyCommand::at("filename")));
}

void void_stackcall_browse(VmStack* stack, size_t) {
  QZ_TRACE;
  // The screen receives the stack and does all of the browsing.
  runtime_of(stack)->platform.get_screen()->browse(stack);
}

void void_stackcall_wait(VmStack* stack, size_t) {
  QZ_TRACE;
  // The stack is handed to the screen, which does all of the waiting.
  runtime_of(stack)->platform.get_screen()->wait(stack);
}

}  // namespace qzbase
