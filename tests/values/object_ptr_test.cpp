// object_ptr: attach, copy_from, add_ref, release and get, sharing one control block
// with Variants.
#include <qzbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "fake_object.h"
#include "objects/object.h"
#include "values/object_ptr.h"
#include "vm/vm_stack.h"

using namespace qzbase;
using qzbase::testing_fakes::FakeObject;
using qzbase::testing_fakes::FakeObjectTest;

namespace {

class ObjectPtr : public FakeObjectTest {};

TEST_F(ObjectPtr, AttachMakesOrSharesTheControlBlock) {
  auto* obj = new FakeObject(&log, "a");
  ObjectPointer first;
  first.attach(obj);
  object_control_st* c = obj->control;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(first.control, c);
  EXPECT_EQ(c->refs.load(), 1u);
  EXPECT_EQ(c->strong.load(), 1u);
  ObjectPointer second;
  second.attach(obj);
  EXPECT_EQ(second.control, c);
  EXPECT_EQ(c->refs.load(), 2u);
  EXPECT_EQ(c->strong.load(), 2u);
  EXPECT_EQ(first.get(), obj);
  EXPECT_THROW(first.attach(obj), assert_failed_exception);  // not an empty handle
  second.release(&stack);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(second.get(), nullptr);
  first.release(&stack);
  EXPECT_EQ(log.count("delete a"), 1u);
}

TEST_F(ObjectPtr, LastReleaseDestroysOnTheGivenStack) {
  VmStack* seen = nullptr;
  auto* obj = new FakeObject(&log, "b");
  obj->destroy_member = [&](FakeObject*, VmStack* s) { seen = s; };
  ObjectPointer p(obj);
  p.release(&stack);
  EXPECT_EQ(seen, &stack);
  std::vector<std::string> expected = {"DESTROY b", "destroy b", "delete b"};
  EXPECT_EQ(log.events, expected);
}

TEST_F(ObjectPtr, HandlesAndVariantsShareTheCounts) {
  auto* obj = new FakeObject(&log, "c");
  ObjectPointer p(obj);
  Variant v;
  v.set(p);
  EXPECT_EQ(p.control->strong.load(), 2u);
  Variant w;
  w.set(static_cast<Object*>(obj));
  EXPECT_EQ(p.control->refs.load(), 3u);
  p.release(&stack);
  v.release(&stack);
  EXPECT_EQ(log.count("delete c"), 0u);
  w.release(&stack);
  EXPECT_EQ(log.count("delete c"), 1u);
}

// A reference taken during DESTROY keeps the ended object's memory (not its life): handles copied
// from it find it ended, and the last of them deletes it. Once deleted, its count stays 0.
TEST_F(ObjectPtr, CopyAfterDeathStaysDeadAndGetIsABrokenInvariant) {
  Variant keeper;
  auto* obj = new FakeObject(&log, "d");
  obj->destroy_member = [&](FakeObject* self, VmStack*) { keeper.set(static_cast<Object*>(self)); };
  ObjectPointer p(obj);
  p.release(&stack);
  ASSERT_EQ(log.count("destroy d"), 1u);
  EXPECT_EQ(log.count("delete d"), 0u);
  object_control_st* c = keeper.object.control;
  ObjectPointer dead;
  dead.copy_from(keeper.object);
  EXPECT_FALSE(control_is_live(c));
  EXPECT_EQ(strong_holders(c->strong.load()), 2u);
  EXPECT_EQ(c->refs.load(), 2u);
  EXPECT_THROW(dead.get(), assert_failed_exception);
  c->refs.fetch_add(1);  // the test keeps the block to look at it after the deletion
  keeper.release(&stack);
  EXPECT_EQ(log.count("delete d"), 0u);
  dead.release(&stack);
  EXPECT_EQ(log.count("delete d"), 1u);
  EXPECT_EQ(log.count("DESTROY d"), 1u);
  EXPECT_EQ(c->strong.load(), 0u);
  // A handle on the deleted object's block gains no strong reference.
  ObjectPointer late;
  late.copy_from(object_ptr_st{c, nullptr});
  late.add_ref();
  EXPECT_EQ(c->strong.load(), 0u);
  EXPECT_EQ(c->refs.load(), 3u);
  EXPECT_THROW(late.get(), assert_failed_exception);
  c->refs.fetch_sub(1);  // the add_ref's share
  late.release(&stack);  // releasing still drops refs
  EXPECT_EQ(c->refs.load(), 1u);
  object_ptr_base::release_control(c);
}

TEST_F(ObjectPtr, CopyFromIntoANonEmptyHandleIsABrokenInvariant) {
  auto* obj = new FakeObject(&log, "e");
  ObjectPointer p(obj);
  ObjectPointer q(p);
  EXPECT_EQ(p.control->strong.load(), 2u);
  EXPECT_THROW(q.copy_from(p), assert_failed_exception);
  ObjectPointer r;
  r.copy_from(p);
  EXPECT_EQ(p.control->strong.load(), 3u);
  ObjectPointer empty;
  ObjectPointer also_empty;
  also_empty.copy_from(empty);
  EXPECT_TRUE(also_empty.empty());
}

TEST_F(ObjectPtr, RaiiCopiesMovesAndAssignments) {
  auto* obj = new FakeObject(&log, "f");
  {
    ObjectPointer p(obj);
    ObjectPointer q = p;
    ObjectPointer r = std::move(q);
    EXPECT_TRUE(q.empty());
    ObjectPointer s;
    s = r;
    s = s;
    EXPECT_EQ(p.control->strong.load(), 3u);
    EXPECT_EQ(static_cast<FakeObject*>(r.get())->name(), "f");
  }
  EXPECT_EQ(log.count("delete f"), 1u);
}

TEST_F(ObjectPtr, TypedHandle) {
  auto* obj = new FakeObject(&log, "g");
  object_ptr<FakeObject> p(obj);
  EXPECT_EQ(p->name(), "g");
  EXPECT_EQ(p.get(), obj);
}

TEST_F(ObjectPtr, ConcurrentHandlesKeepExactCounts) {
  auto* obj = new FakeObject(&log, "h");
  ObjectPointer p(obj);
  // Each thread reaches the object through a stack of its own, as language threads do: with more
  // than one stack alive the counts change by locked operations.
  auto work = [&] {
    VmStack own;
    for (int i = 0; i < 200000; ++i) {
      ObjectPointer q(p);
      ObjectPointer r;
      r.copy_from(q);
      r.release(nullptr);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(p.control->strong.load(), 1u);
  EXPECT_EQ(p.control->refs.load(), 1u);
}

// The counts change by plain loads and stores while one stack is alive and by locked operations
// while more are: a worker's stack, made by the main thread before the worker starts and ended
// after it is joined (as a language thread's is), switches the main thread between both ways,
// round after round, and no count is lost either way.
TEST_F(ObjectPtr, CountsStayExactAsAWorkersStackComesAndGoes) {
  auto* obj = new FakeObject(&log, "w");
  ObjectPointer p(obj);
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      ObjectPointer q(p);
      Variant v;
      v.set(static_cast<Object*>(obj));
      v.release(nullptr);
    }
  };
  for (int round = 0; round < 20; ++round) {
    auto theirs = std::make_unique<VmStack>();
    std::thread worker(work);
    work();
    worker.join();
    theirs.reset();
    work();
    EXPECT_EQ(p.control->strong.load(), 1u);
    EXPECT_EQ(p.control->refs.load(), 1u);
  }
  p.release(&stack);
  EXPECT_EQ(log.count("delete w"), 1u);
}

// DESTROY hands THIS to another thread, which reads the object while the first thread goes on
// ending it (round after round): the reader finds the object whole, or finds it ended, and
// whichever of the two lets go last deletes it, once.
TEST_F(ObjectPtr, AReaderOnAnotherThreadKeepsAnEndingObjectWhole) {
  constexpr int kRounds = 3000;
  Variant handed;  // written by DESTROY, taken by the reader
  std::atomic<int> ready{0};
  std::atomic<int> done{0};
  std::atomic<int> torn{0};
  auto theirs = std::make_unique<VmStack>();  // two stacks: the counts change by locked operations
  std::thread reader([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (ready.load(std::memory_order_acquire) != round) {
      }
      Variant mine(std::move(handed));
      const std::string expected = "r" + std::to_string(round);
      for (int i = 0; i < 200; ++i) {
        if (!control_is_live(mine.object.control)) break;
        if (static_cast<FakeObject*>(mine.object.object)->name() != expected) torn.fetch_add(1);
      }
      mine.release(theirs.get());
      done.store(round, std::memory_order_release);
    }
  });
  for (int round = 1; round <= kRounds; ++round) {
    auto* obj = new FakeObject(&log, "r" + std::to_string(round));
    obj->destroy_member = [&, round](FakeObject* self, VmStack*) {
      handed.set(static_cast<Object*>(self));
      ready.store(round, std::memory_order_release);
    };
    ObjectPointer p(obj);
    p.release(&stack);
    while (done.load(std::memory_order_acquire) != round) {
    }
  }
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  for (int round = 1; round <= kRounds; round += 997) {
    EXPECT_EQ(log.count("delete r" + std::to_string(round)), 1u);
  }
  EXPECT_EQ(log.events.size(), 3u * kRounds);  // DESTROY, destroy and delete of each
}

}  // namespace
