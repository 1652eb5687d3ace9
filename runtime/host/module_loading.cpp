// module_loading.cpp - loading a program file and its imports from source into a ModuleDomain:
// read, compiled and linked here, above the compiler; IMPORT reaches it through the compiler's
// import_loader hook.
#include "host/module_loading.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "builtins/file_text.h"
#include "compiler/build_input.h"
#include "compiler/linker.h"
#include "platform/paths.h"
#include "vm/module.h"
#include "vm/runtime_vm.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// Loads the file of a canonical path, whose time of last write was taken as time before it is
// read, into a domain's map, or finds it there.
void load_canonical_module_file(const String& key, int64_t time, const Module** out, VmStack* stack,
                                string_key_map<Module*>* modules) {
  auto found = modules->find(key);
  if (found != modules->end()) {
    *out = found->second;
    return;
  }
  Runtime* runtime = stack->get_runtime();
  RuntimeVmState* vm = runtime_vm(stack);
  // The path is resolved already: the file is read by it, not looked for again.
  String text = read_file_text(key, vm->codepage, true, kMaxProgramFileSize);
  Module* module = nullptr;
  {
    BuildInput input(stack);
    try {
      module = input.build_module(key, text, modules);
    } catch (const RuntimeError& error) {
      format_build_error(input, text, vm->platform.get_screen());
      throw RuntimeError(error);
    }
  }
  module->source_time = time;
  LinkerInfo linker(runtime);
  link_module(linker, module);
  *out = module;
}

}  // namespace

ModuleDomain* load_module_domain(const String& path, VmStack* stack) {
  QZ_TRACE;
  auto domain = std::make_unique<ModuleDomain>();
  domain->name = path;
  // Taken before reading: an edit made while the file compiles makes the domain outdated.
  if (!file_time(domain->name, &domain->last_write_time)) throw RuntimeError(kErrFileNotFound, path);
  load_canonical_module_file(path, domain->last_write_time, &domain->module, stack, &domain->modules);
  return domain.release();
}

void load_module_file(const String& path, const Module** out, VmStack* stack, string_key_map<Module*>* modules) {
  QZ_TRACE;
  String key = canonical_path(path);
  int64_t time = 0;
  // Taken before reading: an edit made while the file compiles makes the domain outdated.
  if (modules->find(key) == modules->end() && !file_time(key, &time)) throw RuntimeError(kErrFileNotFound, path);
  load_canonical_module_file(key, time, out, stack, modules);
}

}  // namespace qzbase
