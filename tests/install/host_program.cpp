// host_program.cpp - a host and plug-in user of the library that sees nothing but the installed
// public header: it must compile against qzbase.h alone, link against the installed library and
// run.
#include <qzbase.h>

#include <cstdio>
#include <cstring>
#include <sstream>

using namespace qzbase;

namespace {

// The host and plug-in interface, taken by address: each is declared by the header and exported
// by the library, or this program does not build.
const void* const interface_functions[] = {
    reinterpret_cast<const void*>(&CreateScreen),
    reinterpret_cast<const void*>(&ReleaseScreen),
    reinterpret_cast<const void*>(&SetOutputCharset),
    reinterpret_cast<const void*>(&SetInputCharset),
    reinterpret_cast<const void*>(&PrintScreenUtf8),
    reinterpret_cast<const void*>(&CreateRuntime),
    reinterpret_cast<const void*>(&ReleaseRuntime),
    reinterpret_cast<const void*>(&RunProgram),
    reinterpret_cast<const void*>(&RunCommand),
    reinterpret_cast<const void*>(&RunScript),
    reinterpret_cast<const void*>(&RunQzsh),
    reinterpret_cast<const void*>(&GetMainStack),
    reinterpret_cast<const void*>(&CreateStack),
    reinterpret_cast<const void*>(&ReleaseStack),
    reinterpret_cast<const void*>(&GetRuntime),
    reinterpret_cast<const void*>(&AllocArgsW),
    reinterpret_cast<const void*>(&FreeArgsW),
    reinterpret_cast<const void*>(&SetRuntimeAsserts),
    reinterpret_cast<const void*>(&CollectPrintSysinfo),
    reinterpret_cast<const void*>(&FindFile),
    reinterpret_cast<const void*>(&GetClass),
    reinterpret_cast<const void*>(&CreateObject),
    reinterpret_cast<const void*>(&SyntaxClassifyString),
    reinterpret_cast<const void*>(&SyntaxFetchClassifications),
    reinterpret_cast<const void*>(&field_type_name),
    reinterpret_cast<const void*>(&GetLastError),
    reinterpret_cast<const void*>(&GetLastErrorMessage),
    reinterpret_cast<const void*>(&TranslateError),
    reinterpret_cast<const void*>(&TranslateErrorEx),
    reinterpret_cast<const void*>(&GetCharsetByCSID),
    reinterpret_cast<const void*>(&GetCharsetByWindowsCodepage),
    reinterpret_cast<const void*>(&GetCharsetCSID),
    reinterpret_cast<const void*>(&GetCharsetCPID),
    reinterpret_cast<const void*>(&list_supported_charset),
    reinterpret_cast<const void*>(&HashSHA1),
    reinterpret_cast<const void*>(&HashSHA256),
    reinterpret_cast<const void*>(&trunc_insignificant_digits),
    reinterpret_cast<const void*>(&calculate_crc16),
    reinterpret_cast<const void*>(&calculate_crc32),
    reinterpret_cast<const void*>(&calculate_crc32c),
    reinterpret_cast<const void*>(&ecvt_cross),
    reinterpret_cast<const void*>(&fcvt_cross),
    reinterpret_cast<const void*>(&ReadCharsFromStream),
    reinterpret_cast<const void*>(&sig_SEGV_handler),
    reinterpret_cast<const void*>(&sig_ABRT_handler),
    reinterpret_cast<const void*>(&terminate_handler),
    reinterpret_cast<const void*>(&install_terminate_handler),
    reinterpret_cast<const void*>(&Param),
    reinterpret_cast<const void*>(&Pointer),
    reinterpret_cast<const void*>(&VarSetVariant),
    reinterpret_cast<const void*>(&VarSetTrue),
    reinterpret_cast<const void*>(&VarSetFalse),
    reinterpret_cast<const void*>(&VarSetBool),
    reinterpret_cast<const void*>(&VarSetNull),
    reinterpret_cast<const void*>(&VarSetInt),
    reinterpret_cast<const void*>(&VarSetDouble),
    reinterpret_cast<const void*>(&VarSetString),
    reinterpret_cast<const void*>(&VarSetUtf8),
    reinterpret_cast<const void*>(&VarSetUtf8Len),
    reinterpret_cast<const void*>(&VarGetInt),
    reinterpret_cast<const void*>(&VarGetInt32),
    reinterpret_cast<const void*>(&VarGetInt64),
    reinterpret_cast<const void*>(&VarGetString),
    reinterpret_cast<const void*>(&VarReadString),
    reinterpret_cast<const void*>(&VarWriteString),
    reinterpret_cast<const void*>(&ReleaseVar),
    reinterpret_cast<const void*>(static_cast<const Variant* (*)(VmStack*, const Array*, size_t)>(&ReadArrayItem)),
    reinterpret_cast<const void*>(static_cast<const Variant* (*)(const Array*, size_t, size_t)>(&ReadArrayItem)),
    reinterpret_cast<const void*>(&WriteArrayItem),
    reinterpret_cast<const void*>(static_cast<Array* (*)(VmStack*, Variant*, size_t)>(&VarDimArray)),
    reinterpret_cast<const void*>(static_cast<Array* (*)(VmStack*, Variant*, size_t, size_t)>(&VarDimArray)),
    reinterpret_cast<const void*>(static_cast<const Array* (*)(const Variant*)>(&VarGetArray)),
    reinterpret_cast<const void*>(static_cast<Array* (*)(Variant*)>(&VarGetArray)),
    reinterpret_cast<const void*>(&ArrayNumElements),
    reinterpret_cast<const void*>(&ArrayNumRows),
    reinterpret_cast<const void*>(&ArrayNumColumns),
};

// Callback for list_supported_charset: ctx is the int counter passed by main, and null or empty
// names are skipped, so only charsets that report a name are counted.
void count_charset(void* ctx, const char* name) {
  if (name != nullptr && name[0] != 0) ++*static_cast<int*>(ctx);
}

}  // namespace

int main() {
  size_t missing = 0;
  // Function addresses are never null, so missing stays 0 whenever the program builds; the entry
  // count below comes from sizeof and follows any change to the list.
  for (const void* f : interface_functions) missing += f == nullptr;
  std::printf("interface functions: %zu, missing %zu\n", sizeof interface_functions / sizeof *interface_functions,
              missing);

  int charsets = 0;
  // The counter is handed in as the opaque context, so the callback needs no global state.
  list_supported_charset(&charsets, &count_charset);
  std::printf("supported charsets: %d\n", charsets);
  const Charset* cp1252 = GetCharsetByWindowsCodepage(1252);
  // Round trip: the charset found by Windows codepage yields a CSID, and looking that CSID up
  // again must return the very same Charset pointer for "yes".
  std::printf("cp1252 found by its CSID: %s\n", GetCharsetByCSID(GetCharsetCSID(cp1252)) == cp1252 ? "yes" : "no");

  char message[128];
  // TranslateError writes into message bounded by the size passed, so the 128-byte buffer is
  // reused for both codes.
  TranslateError(kErrFileNotFound, message, sizeof message);
  std::printf("error 1: %s\n", message);
  TranslateError(kErrWritingFile, message, sizeof message);
  std::printf("error %d: %s\n", kErrWritingFile, message);

  unsigned char digest[32];
  // The 32-byte digest buffer is the full SHA-256 output size; only its first four bytes are
  // printed.
  HashSHA256(reinterpret_cast<const unsigned char*>("abc"), 3, digest, sizeof digest);
  std::printf("sha256(abc) starts %02x%02x%02x%02x\n", digest[0], digest[1], digest[2], digest[3]);
  std::printf("field type 2: %s\n", field_type_name(2));

  // The checksums and the float-to-text conversions of plug-ins, with their published values.
  const auto* digits = reinterpret_cast<const unsigned char*>("123456789");
  // crc16 and crc32 start from 0, while crc32c is given the all-ones start value and its result is
  // inverted here, so this caller supplies that conditioning itself.
  std::printf("crc16 %04x, crc32 %08x, crc32c %08x\n", calculate_crc16(0, digits, 9), calculate_crc32(0, digits, 9),
              calculate_crc32c(0xFFFFFFFFu, digits, 9) ^ 0xFFFFFFFFu);
  char number[32];
  int decpt = 0, sign = 0;
  size_t len = 0;
  // ecvt_cross fills number and returns the digit text with its length, decimal-point position and
  // sign through the out parameters; %.*s prints only len bytes of it.
  const char* e = ecvt_cross(number, sizeof number, -2.5, 2, &decpt, &sign, &len);
  std::printf("ecvt_cross(-2.5, 2): %.*s, point %d, sign %d\n", static_cast<int>(len), e, decpt, sign);
  // Rounding to 3 decimals carries 0.99999 up into a new leading digit, which shows in the
  // reported point position.
  const char* f = fcvt_cross(number, sizeof number, 0.99999, 3, &decpt, &sign, &len);
  std::printf("fcvt_cross(0.99999, 3): %.*s, point %d\n", static_cast<int>(len), f, decpt);
  // Whole characters from a stream: two characters of UTF-8 text are three bytes here.
  std::istringstream text("Z\xC3\xBCrich");
  char read[16];
  size_t chars = 0;
  // Two characters are requested from a 16-byte buffer: the return value is the byte count and
  // chars the character count; read is not terminated, so it is printed by byte count.
  size_t bytes = ReadCharsFromStream(text, read, sizeof read, 2, &chars, Charset::utf8);
  std::printf("read %zu characters in %zu bytes: %.*s\n", chars, bytes, static_cast<int>(bytes), read);

  // The runtime is bound to this screen, so the screen must outlive it; both are released at the
  // end in reverse order.
  Screen* screen = CreateScreen(0);
  Runtime* runtime = CreateRuntime(screen);
  PrintScreenUtf8(screen, "printed through the screen\n");
  RunCommand(runtime, String("? 6 * 7"));
  // A NOTE line sits between two prints; the third command shows whether commands after it still
  // run and print.
  RunCommand(runtime, String("NOTE typed at the prompt"));
  RunCommand(runtime, String("? \"after the note\""));

  // The runtime's setters are the host's only way in: the language reads back what they gave.
  const char* const arguments[] = {"host", "first argument"};
  // The count 2 matches the two entries of arguments.
  runtime->pass_arguments(2, arguments);
  // The list ends with nullptr; both entries use the QZ_HOST name, so the GETENV output shows
  // which of them the runtime keeps.
  const char* const environment[] = {"QZ_HOST=from the host", "QZ_HOST=second entry loses", nullptr};
  runtime->pass_environment(environment);
  runtime->set_module_file_name("/opt/host/bin/host");
  // HOME is not in the passed list, so comparing it with "" shows whether the language sees the
  // host's list rather than the process environment.
  RunCommand(runtime, String("? GETENV(\"QZ_HOST\"), GETENV(\"HOME\") == \"\""));
  // CUREXE reads back the module file name set just above.
  RunCommand(runtime, String("? CUREXE()"));

  VmStack* stack = nullptr;
  // GetMainStack returns the stack through the out parameter; every array call below needs it.
  GetMainStack(runtime, &stack);
  Variant v;
  // Dimensions a three-element array inside v and returns a pointer to it; the array's storage
  // belongs to v.
  Array* array = VarDimArray(stack, &v, 3);
  // WriteArrayItem returns a writable element slot that VarSetInt fills; the same element is read
  // back through ReadArrayItem with index 2.
  VarSetInt(WriteArrayItem(stack, array, 2, 0), 42);
  std::printf("array of %zu, element 2 = %d\n", ArrayNumElements(VarGetArray(&v)),
              VarGetInt(ReadArrayItem(stack, array, 2)));
  // Releasing v through the stack frees the array it holds, so array must not be used after this.
  ReleaseVar(stack, &v);

  ReleaseRuntime(runtime);
  ReleaseScreen(screen);
  return 0;
}
