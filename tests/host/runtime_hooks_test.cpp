// Installing the hooks of the lower layers from one place: every slot is filled, a second call
// (from any thread) changes nothing, and a stack without a Runtime works on what it installed.
#include <qzbase.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "compiler/build_input.h"
#include "host/runtime_hooks.h"
#include "objects/thread_object.h"
#include "platform/screen.h"
#include "values/object_ptr.h"
#include "values/session_settings.h"
#include "vm/class_definition.h"
#include "vm/data_session_state.h"
#include "vm/error_handlers.h"
#include "vm/exception_objects.h"
#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/object_members.h"
#include "vm/vm_stack.h"
#include "host/runtime.h"

using namespace qzbase;

namespace {

// The test main has installed them; nothing else fills these slots.
TEST(RuntimeHooks, EverySlotIsFilled) {
  install_runtime_hooks();
  VmStack probe;
  const struct {
    const char* slot;
    bool filled;
  } cases[] = {
      {"stack_settings_hook", stack_settings_hook(&probe) != nullptr},
      {"vm_module_name", vm_module_name != nullptr},
      {"vm_macro_compiler", vm_macro_compiler != nullptr},
      {"vm_operand_evaluator", vm_operand_evaluator != nullptr},
      {"object_hooks", object_hooks.control_field && object_hooks.tear_down && object_hooks.free},
      {"object_member_hooks", object_member_hooks.call && object_member_hooks.access &&
                                  object_member_hooks.access_ref && object_member_hooks.assign &&
                                  object_member_hooks.access_stored && object_member_hooks.assign_stored},
      {"exception_hooks", exception_hooks.for_error && exception_hooks.for_value && exception_hooks.content},
      {"make_class_definition", make_class_definition != nullptr},
      {"data_session_hooks",
       data_session_hooks.state_of && data_session_hooks.session_of && data_session_hooks.new_session},
      {"language_thread_factory", language_thread_factory.load() != nullptr},
      {"import_loader", import_loader != nullptr},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.filled) << c.slot;
}

// Tests replace a hook and then make a Runtime, whose construction calls install_runtime_hooks
// again: the replacement must stay.
TEST(RuntimeHooks, LaterCallsChangeNothing) {
  String (*const saved)(const Module*) = vm_module_name;
  vm_module_name = [](const Module*) { return String("replaced"); };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { install_runtime_hooks(); });
  for (auto& t : threads) t.join();
  {
    NullScreen screen;
    RuntimeState runtime(&screen);
    EXPECT_EQ(vm_module_name(nullptr).u8str(), "replaced");
  }
  vm_module_name = saved;
}

// A stack without a Runtime makes its default data session from the bare class rows and reads
// its SET values through the value hooks.
TEST(RuntimeHooks, StackWithoutRuntimeHasItsSession) {
  VmStack stack;
  ASSERT_NE(stack.get_default_data_session(), nullptr);
  EXPECT_EQ(&current_settings(&stack), stack_settings_hook(&stack));
}

}  // namespace
