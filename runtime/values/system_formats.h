// system_formats.h - the formats of the system's locale that SET SYSFORMATS ON gives a data session.
//
// One per runtime, in its VM state. The runtime host sets the date style at start-up; the point,
// separator and first day of the week are read from the locale on the first read_locale (opening
// ICU's calendar and number formats costs a start-up that SET SYSFORMATS alone needs), and never
// change after that.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qzbase {

struct SystemFormats {
  char point_text[5] = ".";  // the decimal point as UTF-8
  uint32_t point = U'.';     // its code point
  bool point_ascii = true;
  uint32_t separator = U',';
  uint32_t decimals = 2;
  DateTimeFormat date_format = DATE_AMERICAN;  // the host sets SHORT
  char mark[5] = "/";
  bool century = false;
  uint32_t hours = 12;
  bool seconds = true;
  uint32_t fdow = 1;  // Sunday

  // Reads point, separator and fdow from the default locale once, on the first call from any
  // thread; ICU failures keep the defaults.
  void read_locale();

 private:
  std::mutex read_lock_;
  std::atomic<bool> read_{false};
};

}  // namespace qzbase
