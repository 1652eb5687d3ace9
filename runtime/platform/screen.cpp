// screen.cpp - Screen, NullScreen, ConsoleScreen and the exported screen functions.
#include "platform/screen.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/file_io.h"
#include "platform/file_handle.h"
#include "values/charset_registry.h"
#include "values/string_internal.h"

namespace qzbase {

// The table order sets the order of buttons in the console prompt. key is the character typed to
// choose a row, and msgbox returns that row's bit.
const msgbox_button_st msgbox_buttons[7] = {
    {MSGBOX_OK, "Ok", 'o'},         {MSGBOX_YES, "Yes", 'y'},     {MSGBOX_NO, "No", 'n'},
    {MSGBOX_CANCEL, "Cancel", 'c'}, {MSGBOX_ABORT, "Abort", 'a'}, {MSGBOX_IGNORE, "Ignore", 'i'},
    {MSGBOX_RETRY, "Retry", 'r'},
};

// The Screen's private state. `io` guards the buffer and every stream write (threads share
// the screen); it is recursive so that a host's
// internal_out may call back into the Screen. `output` is the coarser POSIX mutex of
// lock_for_output, taken before `io` where both are held. Starting, reading and ending a capture
// take it too, so that the writes made under it (a `?` line) go whole to the capture or whole past
// it; it is recursive so that a writer holding it may start or end a capture itself.
struct ScreenPrivate {
  std::recursive_mutex io;
  std::unique_ptr<Concat> buffer;
  bool interactive = false;
  pthread_mutex_t output;

  // A recursive POSIX mutex can only be requested through an attribute object. The attribute
  // object may be destroyed right after init, because the mutex keeps its own settings.
  ScreenPrivate() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&output, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~ScreenPrivate() { pthread_mutex_destroy(&output); }
  ScreenPrivate(const ScreenPrivate&) = delete;
  ScreenPrivate& operator=(const ScreenPrivate&) = delete;
};

namespace {

// The calling thread's chain of screen overrides (innermost first).
thread_local screen_redirect_st* redirect_head = nullptr;

// A function-local static is built on first use, and that one String serves every newline written
// by every screen.
const String& newline() {
  static const String text("\n", 1, Charset::ascii);
  return text;
}

// The output mutex for the scope of a capture's start, reading or end (no flush on leaving).
class OutputHold {
 public:
  // A failed lock throws std::system_error, so the capture operation never runs unguarded. The
  // destructor only unlocks; unlike unlock_output, it does not flush.
  explicit OutputHold(pthread_mutex_t* output) : output_(output) {
    const int rc = pthread_mutex_lock(output_);
    if (rc != 0) throw std::system_error(rc, std::generic_category());
  }
  ~OutputHold() { pthread_mutex_unlock(output_); }
  OutputHold(const OutputHold&) = delete;
  OutputHold& operator=(const OutputHold&) = delete;

 private:
  pthread_mutex_t* output_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Per-thread override
// ---------------------------------------------------------------------------------------------

void redirect_screen(screen_redirect_st* scope, const RuntimePlatform* runtime, Screen* replacement) {
  // scope is pushed onto this thread's chain by address. The caller owns it and must keep it alive
  // until restore_screen unlinks it.
  QZ_TRACE;
  scope->runtime = runtime;
  scope->screen = replacement;
  scope->prev = redirect_head;
  redirect_head = scope;
}

void restore_screen(screen_redirect_st* scope) {
  QZ_TRACE;
  // The loop walks links rather than nodes, so scope is unlinked wherever it sits in the chain and
  // scopes may end out of order. An unknown scope changes nothing.
  for (screen_redirect_st** link = &redirect_head; *link; link = &(*link)->prev) {
    if (*link == scope) {
      *link = scope->prev;
      return;
    }
  }
}

Screen* screen_override(const RuntimePlatform* runtime) {
  QZ_TRACE;
  // The innermost override for this runtime wins, and entries for other runtimes are passed over.
  // Example: with chain A(runtime 1), B(runtime 2), C(runtime 1), runtime 1 gets A's screen.
  for (screen_redirect_st* s = redirect_head; s; s = s->prev) {
    if (s->runtime == runtime) return s->screen;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Screen
// ---------------------------------------------------------------------------------------------

Screen::Screen() : priv_(new ScreenPrivate) { QZ_TRACE; }

Screen::~Screen() {
  QZ_TRACE;
  // Text still held by an active capture is discarded with priv_ and never shown.
  delete priv_;
}

size_t Screen::read(char*, size_t, size_t, const Charset**) {
  QZ_TRACE;
  // The base screen has no input: it reports 0 bytes and leaves *charset as given.
  return 0;
}

void Screen::errendl() {
  QZ_TRACE;
  err(newline());
}

void Screen::set_output_charset(const Charset*) { QZ_TRACE; }

void Screen::set_input_charset(const Charset*) { QZ_TRACE; }

int Screen::msgbox(const String&, const String&, int, int default_button, int) {
  QZ_TRACE;
  // With no user to ask, the default button is the answer.
  return default_button;
}

void Screen::clear() { QZ_TRACE; }

void Screen::header(ScrHeaderTypes, const String&, bool) { QZ_TRACE; }

void Screen::on_load_module(VmStack*, const String&) { QZ_TRACE; }

void Screen::modify_command(VmStack*, const String&) {
  QZ_TRACE;
  // Screens without this ability raise kErrNotAvailable naming the operation; browse and wait
  // below do the same.
  throw RuntimeError(kErrNotAvailable, String("modify command"));
}

void Screen::browse(VmStack*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("browse"));
}

void Screen::wait(VmStack*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("wait"));
}

void Screen::flush() { QZ_TRACE; }

void Screen::out(const String& text) {
  QZ_TRACE;
  // While a capture is active, text goes to the buffer and is not shown; otherwise it goes
  // straight to the subclass. io keeps appends and writes from several threads from interleaving.
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  if (priv_->buffer) {
    priv_->buffer->append(text);
  } else {
    internal_out(text);
  }
}

void Screen::outendl(const String& text) {
  QZ_TRACE;
  // io is held across both calls and relocked by each nested out, so text and its newline arrive
  // together with nothing from another thread between them.
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  out(text);
  out(newline());
}

void Screen::outendl() {
  QZ_TRACE;
  out(newline());
}

void Screen::err(const String& text) {
  QZ_TRACE;
  // Error output bypasses any capture and always reaches internal_err.
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  internal_err(text);
}

void Screen::errendl(const String& text) {
  QZ_TRACE;
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  err(text);
  err(newline());
}

void Screen::ob_start() {
  QZ_TRACE;
  // output is taken before io, the order used everywhere both are held. A start during a capture
  // keeps the existing buffer, so captures do not nest: one end finishes them all.
  OutputHold hold(&priv_->output);
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  if (!priv_->buffer) priv_->buffer = std::make_unique<Concat>();
}

void Screen::ob_get(String* out) {
  QZ_TRACE;
  OutputHold hold(&priv_->output);
  // This reads the buffer without ending the capture. With no capture, *out becomes an empty
  // String.
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  *out = priv_->buffer ? priv_->buffer->to_string(false) : String();
}

void Screen::ob_end_flush() {
  QZ_TRACE;
  OutputHold hold(&priv_->output);
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  if (!priv_->buffer) return;
  // The buffer is moved out before writing, so a host internal_out that calls back into out writes
  // directly. If internal_out throws, the capture is still over and the buffer is freed.
  std::unique_ptr<Concat> buffer = std::move(priv_->buffer);
  internal_out(buffer->to_string(false));
}

void Screen::ob_end_clean() {
  QZ_TRACE;
  OutputHold hold(&priv_->output);
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  // Captured text is dropped without being shown. With no capture this does nothing.
  priv_->buffer.reset();
}

bool Screen::ob_active() const {
  QZ_TRACE;
  // Only io is taken, not output, so the answer may already be stale when another thread starts or
  // ends a capture.
  std::lock_guard<std::recursive_mutex> guard(priv_->io);
  return priv_->buffer != nullptr;
}

void Screen::lock_for_output() {
  QZ_TRACE;
  // The mutex is recursive, so each lock_for_output needs its own unlock_output. On failure
  // std::system_error is thrown and nothing is held.
  int rc = pthread_mutex_lock(&priv_->output);
  if (rc != 0) throw std::system_error(rc, std::generic_category());
}

void Screen::unlock_output() {
  QZ_TRACE;
  // The flush runs while the lock is still held, so what was written under it reaches the stream
  // before the next writer starts.
  flush();
  pthread_mutex_unlock(&priv_->output);
}

void Screen::set_interactive(bool value) {
  QZ_TRACE;
  priv_->interactive = value;
}

bool Screen::is_interactive() const {
  QZ_TRACE;
  return priv_->interactive;
}

// ---------------------------------------------------------------------------------------------
// NullScreen
// ---------------------------------------------------------------------------------------------

NullScreen::NullScreen() = default;
NullScreen::~NullScreen() = default;
// Writes vanish here, but out still buffers during a capture, so ob_get on a NullScreen returns
// the captured text.
void NullScreen::internal_out(const String&) { QZ_TRACE; }
void NullScreen::internal_err(const String&) { QZ_TRACE; }

// ---------------------------------------------------------------------------------------------
// ConsoleScreen
// ---------------------------------------------------------------------------------------------

namespace {

// The text in the output charset (characters it cannot represent become its substitute).
String to_output(const String& text, const Charset* target) {
  // Text already in the target charset is returned as it is, with no conversion.
  if (text.get_charset() == target) return text;
  String converted = text;
  converted.convert(target, CON_NONE, 0);
  return converted;
}

String hex_form(const String& text) {
  static const char digits[] = "0123456789ABCDEF";
  // Binary text is shown as 0h followed by two uppercase hex digits per byte; for example, bytes
  // 0x0A 0xFF give 0h0AFF. The String is sized 2 + 2n up front and filled in place.
  String hex(2 + 2 * text.size(), Charset::ascii);
  char* p = hex.write();
  *p++ = '0';
  *p++ = 'h';
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text.read());
  for (size_t i = 0; i < text.size(); ++i) {
    *p++ = digits[b[i] >> 4];
    *p++ = digits[b[i] & 15];
  }
  return hex;
}

}  // namespace

// Both directions use UTF-8 until set_output_charset or set_input_charset changes them.
ConsoleScreen::ConsoleScreen() : output_charset_(Charset::utf8), input_charset_(Charset::utf8) { QZ_TRACE; }

ConsoleScreen::~ConsoleScreen() = default;

namespace {

// Standard input may start with a byte-order mark: the first read takes it off when the text is
// read in a character set with a mark, or the console's input set (--cstdin) has one. Every
// reader of standard input comes here, so the test is made once per process, at its start.
void skip_stdin_byte_order_mark(const Charset* read_in, const Charset* console) {
  static std::atomic<bool> checked{false};
  // exchange lets exactly one caller run the test. Later callers return at once, even while the
  // first is still taking the mark off.
  if (checked.exchange(true)) return;
  // A reader's charset with a mark wins over the console's. With neither, nothing is taken.
  const Charset* marked = read_in != nullptr && read_in->bom_length() != 0   ? read_in
                          : console != nullptr && console->bom_length() != 0 ? console
                                                                             : nullptr;
  if (marked == nullptr) return;
  const auto* mark = reinterpret_cast<const unsigned char*>(marked->bom());
  const size_t length = marked->bom_length();
  std::istream& in = console_input();
  unsigned char taken[16];
  size_t n = 0;
  while (n < length && n < sizeof taken && in.peek() == mark[n]) taken[n++] = static_cast<unsigned char>(in.get());
  if (n == length) return;
  in.clear();  // a peek at the end set eof: the bytes still go back
  while (n > 0) in.putback(static_cast<char>(taken[--n]));
}

}  // namespace

size_t ConsoleScreen::read(char* buffer, size_t size, size_t count, const Charset** charset) {
  QZ_TRACE;
  // *charset is in and out: null selects the console's input charset, and the caller learns which
  // one was used.
  skip_stdin_byte_order_mark(*charset, input_charset_);
  if (*charset == nullptr) *charset = input_charset_;
  size_t chars = 0;
  return ReadCharsFromStream(console_input(), buffer, size, count, &chars, *charset);
}

void ConsoleScreen::set_output_charset(const Charset* cs) {
  QZ_TRACE;
  output_charset_ = cs;
}

void ConsoleScreen::set_input_charset(const Charset* cs) {
  QZ_TRACE;
  input_charset_ = cs;
}

int ConsoleScreen::msgbox(const String& title, const String& text, int buttons, int default_button, int) {
  QZ_TRACE;
  StringBuilder message;
  // Title and text each end with a newline, and a blank line follows when either is present. A
  // non-interactive screen shows them and returns the default without asking.
  if (title.size()) message << title << "\n";
  if (text.size()) message << text << "\n";
  if (title.size() || text.size()) message << "\n";
  if (message.count()) out(message.to_string(false));

  if (!is_interactive()) return default_button;

  std::string prompt;
  char default_key = 0;
  for (const msgbox_button_st& row : msgbox_buttons) {
    if (!(buttons & row.bit)) continue;
    if (!prompt.empty()) prompt += ", ";
    prompt += row.label;
    // The default button's key is bracketed and the others are in parentheses. Example: Ok and
    // Cancel with Cancel as default give "Ok(o), Cancel[c]: ".
    if (row.bit == default_button) {
      prompt += '[';
      prompt += row.key;
      prompt += ']';
      default_key = row.key;
    } else {
      prompt += '(';
      prompt += row.key;
      prompt += ')';
    }
  }
  prompt += ": ";
  const String prompt_text(prompt.data(), prompt.size(), Charset::ascii);

  char answer = 0;
  for (;;) {
    out(prompt_text);
    FileHandle* handle = nullptr;
    __fopen(String("qz://stdin"), this, 0, nullptr, &handle);
    String line;
    if (handle) {
      try {
        handle->fgets(&line);
      } catch (...) {
        __fclose(handle);
        throw;
      }
      __fclose(handle);
    }
    // In UTF-32LE the first character is one 4-byte unit, and an empty line (under 4 bytes) picks
    // the default key.
    line.convert(Charset::utf32le, CON_NONE, 0);
    if (line.size() < 4) {
      answer = default_key;
      break;
    }
    char32_t first;
    std::memcpy(&first, line.read(), 4);
    bool matched = false;
    for (const msgbox_button_st& row : msgbox_buttons) {
      // Only the first character counts and matching is case-sensitive, so "yes" answers y while
      // "Y" gets "invalid input" and the prompt again.
      if ((buttons & row.bit) && first == static_cast<char32_t>(row.key)) {
        answer = row.key;
        matched = true;
        break;
      }
    }
    if (matched) break;
    out(String("invalid input\n"));
  }
  out(newline());
  for (const msgbox_button_st& row : msgbox_buttons) {
    // answer stays 0 when an empty line meets a default that is not among the offered buttons, and
    // the result is then -1.
    if (answer != 0 && row.key == answer) return row.bit;
  }
  return -1;
}

void ConsoleScreen::clear() {
  QZ_TRACE;
  // This runs the shell's clear command; its exit status is ignored.
  int rc = std::system("clear");
  (void)rc;
}

void ConsoleScreen::flush() {
  QZ_TRACE;
  std::fflush(stdout);
  std::fflush(stderr);
}

void ConsoleScreen::internal_out(const String& text) {
  QZ_TRACE;
  // Binary-charset text is shown in hex rather than as raw bytes. stdout is not flushed here;
  // flush and unlock_output do that.
  String shown = is_binary_charset(text.get_charset()) ? hex_form(text) : text;
  String bytes = to_output(shown, output_charset_);
  std::fwrite(bytes.read(), 1, bytes.size(), stdout);
}

void ConsoleScreen::internal_err(const String& text) {
  QZ_TRACE;
  String bytes = to_output(text, output_charset_);
  // Standard error comes after what standard output holds, and is not held itself.
  std::fflush(stdout);
  std::fwrite(bytes.read(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------
// Exported functions
// ---------------------------------------------------------------------------------------------

Screen* CreateScreen(int flags) {
  QZ_TRACE;
  Screen* screen = new ConsoleScreen();
  // Bit 0x100 of flags makes the screen interactive, which lets msgbox prompt. No other bit is
  // read here.
  screen->set_interactive((flags & 0x100) != 0);
  return screen;
}

void ReleaseScreen(Screen* screen) {
  QZ_TRACE;
  delete screen;
}

int SetOutputCharset(Screen* screen, const char* name) {
  QZ_TRACE;
  const Charset* cs = get_charset_by_name(name);
  // An unknown name returns 1 and leaves the charset unchanged; success returns 0. SetInputCharset
  // below works the same way.
  if (!cs) return 1;
  screen->set_output_charset(cs);
  return 0;
}

int SetInputCharset(Screen* screen, const char* name) {
  QZ_TRACE;
  const Charset* cs = get_charset_by_name(name);
  if (!cs) return 1;
  screen->set_input_charset(cs);
  return 0;
}

void PrintScreenUtf8(Screen* screen, const char* text) {
  QZ_TRACE;
  // The text must be NUL-terminated. It goes through out, so it lands in the buffer while a
  // capture is active.
  screen->out(String(text));
}

}  // namespace qzbase
