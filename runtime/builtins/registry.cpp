// registry.cpp - the built-in library's description, its hooks and its per-runtime state.
#include "builtins/registry.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "builtins/library.h"
#include "builtins/low_level_files.h"
#include "builtins/sql_layer.h"
#include "builtins/tables.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// Environments allocated by environment_handle and not yet freed by a singleton's destructor,
// counted over every runtime; it is atomic because singletons of different runtimes change it
// under different locks.
std::atomic<int64_t> g_live_environments{0};

// Each map owns the objects its values point to; attach and detach take its lock exclusively,
// while lookups take it shared.
std::shared_mutex g_file_lock;
std::unordered_map<Runtime*, FileHandleRegistry*> g_file_registries;
std::shared_mutex g_sql_lock;
std::unordered_map<Runtime*, SqlSingleton*> g_sql_singletons;

}  // namespace

void* SqlSingleton::environment_handle() {
  QZ_TRACE;
  // Serializes the first allocation, so stacks of one runtime that ask at the same time share one
  // environment; later calls return the stored handle.
  std::lock_guard<std::mutex> guard(environment_lock);
  if (environment != nullptr) return environment;
  SQLHENV env = SQL_NULL_HENV;
  // On failure environment stays null and the count is unchanged, so the next call tries again.
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0);
    environment = env;
    g_live_environments.fetch_add(1);
  }
  return environment;
}

SqlSingleton::~SqlSingleton() {
  QZ_TRACE;
  // The singleton's handles and connections are closed first, so that the environment free below
  // can succeed.
  sql_close_all(this);
  if (environment != nullptr) {
    // The environment refuses to go while a connection is open: it then stays counted.
    if (SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(environment)))) {
      g_live_environments.fetch_sub(1);
    }
  }
}

int64_t live_sql_environments() {
  QZ_TRACE;
  return g_live_environments.load();
}

void attach_runtime(Runtime* runtime) {
  QZ_TRACE;
  {
    // The registry is built before the lock is taken. If the runtime is present already, emplace
    // fails, the map keeps the old registry and the unique_ptr deletes the new one.
    auto files = std::make_unique<FileHandleRegistry>();
    std::unique_lock<std::shared_mutex> lock(g_file_lock);
    if (g_file_registries.emplace(runtime, files.get()).second) files.release();
  }
  // A second attach frees its new singleton (and so its environment) when it loses.
  auto sql = std::make_unique<SqlSingleton>();
  std::unique_lock<std::shared_mutex> lock(g_sql_lock);
  if (g_sql_singletons.emplace(runtime, sql.get()).second) sql.release();
}

void deattach_runtime(Runtime* runtime) {
  QZ_TRACE;
  // Each entry leaves its map under the lock but is deleted after the lock is released, so
  // destructors that close files or ODBC handles never run while a map lock is held. For a runtime
  // that is not attached the pointer stays null and delete does nothing.
  FileHandleRegistry* files = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(g_file_lock);
    auto it = g_file_registries.find(runtime);
    if (it != g_file_registries.end()) {
      files = it->second;
      g_file_registries.erase(it);
    }
  }
  delete files;
  // Deleting the singleton closes its statements and connections.
  SqlSingleton* sql = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(g_sql_lock);
    auto it = g_sql_singletons.find(runtime);
    if (it != g_sql_singletons.end()) {
      sql = it->second;
      g_sql_singletons.erase(it);
    }
  }
  delete sql;
}

FileHandleRegistry* find_file_handle_registry_if_attached(Runtime* runtime) {
  QZ_TRACE;
  // Only the map lookup runs under the shared lock.
  std::shared_lock<std::shared_mutex> lock(g_file_lock);
  auto it = g_file_registries.find(runtime);
  return it == g_file_registries.end() ? nullptr : it->second;
}

FileHandleRegistry* find_file_handle_registry(Runtime* runtime) {
  QZ_TRACE;
  FileHandleRegistry* registry = find_file_handle_registry_if_attached(runtime);
  if (registry == nullptr) throw_assert_failed();
  return registry;
}

SqlSingleton* find_sql_singleton(Runtime* runtime) {
  QZ_TRACE;
  std::shared_lock<std::shared_mutex> lock(g_sql_lock);
  auto it = g_sql_singletons.find(runtime);
  // There is no null-returning variant here, so a runtime that is not attached raises through
  // throw_assert_failed.
  if (it == g_sql_singletons.end()) throw_assert_failed();
  return it->second;
}

void describe_builtin_module(module_description_st* out) {
  QZ_TRACE;
  out->attach = attach_runtime;
  out->detach = deattach_runtime;
  out->functions = builtin_functions;
  out->commands = builtin_commands;
  out->classes = builtin_classes;
  out->result_widths = builtin_result_widths;
  out->sysvars = builtin_sysvars;
}

table_order_st builtin_table_order() {
  QZ_TRACE;
  table_order_st order;
  // Each table is paired with its entry count, narrowed to uint32_t.
  order.functions = {builtin_function_order, static_cast<uint32_t>(builtin_function_count)};
  order.commands = {builtin_command_order, static_cast<uint32_t>(builtin_command_count)};
  order.result_widths = {builtin_result_width_order, static_cast<uint32_t>(builtin_result_width_count)};
  order.sysvars = {builtin_sysvar_order, static_cast<uint32_t>(builtin_sysvar_count)};
  return order;
}

}  // namespace qzbase
