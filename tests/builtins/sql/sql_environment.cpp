// sql_environment.cpp - points the driver manager at the private ODBC configuration that the
// tests' setup fixture writes (its directory is fixed when the tests are built), before anything
// runs; and keeps the ODBC installer library loaded for the life of the process.
#include <dlfcn.h>
#include <stdlib.h>

namespace {

const bool g_configured = [] {
  setenv("ODBCSYSINI", QZ_SQL_STATE_DIR, 1);
  setenv("ODBCINI", QZ_SQL_STATE_DIR "/odbc.ini", 1);
  setenv("QZ_SQL_STATE", QZ_SQL_STATE_DIR, 1);
  // The SQLite driver loads the driver manager's installer library for each connection and unloads
  // it after, and what that library keeps for the process (its configuration reads) would then hang
  // from no mapped code and read as leaks. Held loaded here, it stays reachable: the leak checker
  // needs no suppressions and no slow unwinding to find the frames of the drivers.
  dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_GLOBAL);
  return true;
}();

}  // namespace
