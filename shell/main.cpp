// qzsh: the Qz shell. Sets up a console screen and a runtime, then hands over to RunQzsh. It uses
// the C library and libqzbase0 only, so that a process maps one C++ standard library at most: the
// library's own where it carries one.
#include <qzbase.h>

#include <unistd.h>

#include <signal.h>
#include <cstdio>
#include <cstdlib>

#include "exit_status.h"

extern char** environ;

namespace {

// Installs one crash handler unless a handler taking siginfo is already there (a sanitizer's):
// ours chains to the previous handler with the signal number only, so it can follow a plain
// handler but must leave a siginfo one in place.
void install_signal_handler(int signal, void (*handler)(int), void (**old)(int)) {
  struct sigaction previous = {};
  if (sigaction(signal, nullptr, &previous) != 0) return;
  if (previous.sa_flags & SA_SIGINFO) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) return;
  bool plain = previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
  *old = plain ? previous.sa_handler : nullptr;
}

// A stack overflow leaves the handler no stack of its own: it runs on this one instead.
void install_alternate_signal_stack() {
  static char stack_memory[256 * 1024];
  stack_t alternate = {};
  alternate.ss_sp = stack_memory;
  alternate.ss_size = sizeof stack_memory;
  sigaltstack(&alternate, nullptr);
}

void install_crash_handlers() {
  install_alternate_signal_stack();
  install_signal_handler(SIGSEGV, qzbase::sig_SEGV_handler, &qzbase::old_sig_SEGV_handler);
  install_signal_handler(SIGABRT, qzbase::sig_ABRT_handler, &qzbase::old_sig_ABRT_handler);
  qzbase::install_terminate_handler();
}

// The shell's own file, as the link /proc/self/exe names it (malloc'd), or null.
char* read_own_path() {
  size_t size = 256;
  for (;;) {
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) return nullptr;
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n >= 0 && static_cast<size_t>(n) < size) {
      buffer[n] = '\0';
      return buffer;
    }
    std::free(buffer);
    if (n < 0) return nullptr;
    size *= 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  install_crash_handlers();
  // Past a file-size limit a write fails with EFBIG and the program gets the error naming the
  // file; the default action would end the process in the middle of its writes.
  signal(SIGXFSZ, SIG_IGN);

  qzbase::ConsoleScreen screen;
  qzbase::Runtime* runtime = qzbase::CreateRuntime(&screen);
  runtime->pass_arguments(argc, argv);
  runtime->pass_environment(environ);
  if (char* self = read_own_path()) {
    runtime->set_module_file_name(self);
    std::free(self);
  }

  int result = qzbase::RunQzsh(runtime);
  screen.flush();
  qzbase::ReleaseRuntime(runtime);
  // Output that could not be written (a full device, a closed pipe) is a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Error writing to file 'qz://stdout'.\n", stderr);
    if (result == 0) result = qzbase::kErrWritingFile;
  }
  return qzsh::exit_status(result);
}
