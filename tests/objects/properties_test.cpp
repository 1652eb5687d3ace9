// Added properties, the end of an object's life, and threads sharing one object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/build_input.h"
#include "frontend/operands.h"
#include "objects_support.h"

namespace qzbase {
namespace {

using namespace testing_objects;

Object* plain_factory(VmStack*, Class* cls) { return new Object(cls); }

// Member names of an object in enumeration order, with their indexes.
std::vector<std::string> member_list(Object* obj) {
  std::vector<std::string> out;
  obj->enum_properties(
      [](void* ctx, Object*, symbol_id_type, const ClassMember& m) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(m.name.u8str() + "@" + std::to_string(m.index));
        return 0;
      },
      &out);
  return out;
}

std::unique_ptr<Operand> parse(VmStack* stack, const char* text) {
  BuildInput input(stack);
  return std::unique_ptr<Operand>(input.parse_expression(String(text)));
}

TEST(AddedProperties, AddReadWriteRemoveAndRenumber) {
  RuntimeFixture f;
  Variant v;
  ObjectPointer p = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Object* obj = p.get();
  EXPECT_FALSE(obj->has_own_members());
  Variant one = integer(1);
  obj->addproperty(f.stack, String("alpha"), &one);
  obj->addproperty(f.stack, String("beta"), nullptr);
  obj->addproperty(f.stack, f.sym("gamma"), &one);
  EXPECT_TRUE(obj->has_own_members());
  EXPECT_EQ(member_list(obj), (std::vector<std::string>{"ALPHA@0", "BETA@1", "GAMMA@2"}));
  EXPECT_EQ(show(read(f.stack, obj, f.sym("alpha"))), "1");
  EXPECT_EQ(show(read(f.stack, obj, f.sym("beta"))), ".F.");
  assign(f.stack, obj, f.sym("beta"), text("b"));
  EXPECT_EQ(show(read(f.stack, obj, f.sym("BETA"))), "b");
  // Adding a name again assigns it through its setter.
  Variant two = integer(2);
  obj->addproperty(f.stack, String("Alpha"), &two);
  EXPECT_EQ(show(read(f.stack, obj, f.sym("alpha"))), "2");
  EXPECT_EQ(member_list(obj).size(), 3u);

  obj->removeproperty(f.stack, String("alpha"));
  EXPECT_EQ(member_list(obj), (std::vector<std::string>{"BETA@0", "GAMMA@1"}));
  EXPECT_EQ(error_of([&] { Variant r = read(f.stack, obj, f.sym("alpha")); }),
            std::make_pair(1734, std::string("ALPHA")));
  EXPECT_EQ(error_of([&] { obj->removeproperty(f.stack, String("alpha")); }),
            std::make_pair(1760, std::string("alpha")));
  EXPECT_EQ(error_of([&] { obj->removeproperty(f.stack, String("never_named_anywhere")); }),
            std::make_pair(1760, std::string("never_named_anywhere")));
  // A reference to an added property gives nothing, which the interpreter refuses.
  Variant r;
  obj->virtual_access_ref(f.stack, f.sym("beta"), 0, &r);
  EXPECT_EQ(r.tag, VT_FALSE);
  p.release(f.stack);
}

// Objects with the same property names share the member records (made once per name and
// position), yet removing a property renumbers only its own object; the records go with their
// last user.
TEST(AddedProperties, ObjectsWithTheSameNamesShareRecordsAndRenumberAlone) {
  RuntimeFixture f;
  ObjectPointer p1 = CreateObject(f.stack, String("Empty"), nullptr, 0);
  ObjectPointer p2 = CreateObject(f.stack, String("Empty"), nullptr, 0);
  ObjectPointer p3 = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Class* cls = p1->get_class();
  ASSERT_EQ(cls, p2->get_class());
  const size_t before = cls->added_member_count();
  const char* names[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i) {
    Variant v = integer(i + 1);
    p1->addproperty(f.stack, String(names[i]), &v);
    p2->addproperty(f.stack, String(names[i]), &v);
  }
  // The third gets them at once, as Json.Decode adds them, in another order.
  std::vector<Object::new_property_st> batch;
  for (int i : {2, 0, 1})
    batch.push_back({f.sym(names[i]), f.stack->symtable->resolve(f.sym(names[i])), integer(10 + i)});
  p3->add_new_properties(f.stack, batch);
  const std::vector<std::string> all{"ALPHA@0", "BETA@1", "GAMMA@2"};
  EXPECT_EQ(member_list(p1.get()), all);
  EXPECT_EQ(member_list(p2.get()), all);
  EXPECT_EQ(member_list(p3.get()), (std::vector<std::string>{"GAMMA@0", "ALPHA@1", "BETA@2"}));
  const ClassMember* m1 = nullptr;
  const ClassMember* m2 = nullptr;
  Object* owner = nullptr;
  ASSERT_TRUE(p1->get_member(f.sym("beta"), &m1, &owner));
  ASSERT_TRUE(p2->get_member(f.sym("BETA"), &m2, &owner));
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(owner, p2.get());
  EXPECT_EQ(cls->added_member_count(), before + 6);

  p1->removeproperty(f.stack, String("alpha"));
  EXPECT_EQ(member_list(p1.get()), (std::vector<std::string>{"BETA@0", "GAMMA@1"}));
  EXPECT_EQ(member_list(p2.get()), all);
  EXPECT_EQ(show(read(f.stack, p1.get(), f.sym("gamma"))), "3");
  EXPECT_EQ(show(read(f.stack, p2.get(), f.sym("alpha"))), "1");
  EXPECT_EQ(show(read(f.stack, p3.get(), f.sym("beta"))), "11");
  // The record p2 holds for beta stays what it was.
  EXPECT_EQ(m2->index, 1u);
  EXPECT_EQ(m2->name.u8str(), "BETA");

  p2.release(f.stack);
  p3.release(f.stack);
  EXPECT_EQ(cls->added_member_count(), before + 2);
  p1.release(f.stack);
  EXPECT_EQ(cls->added_member_count(), before);
}

// The slots of one object against a plain list, with symbols that collide in the index, through
// appends past the bound of the linear search and removals from the front, the middle and the end
// back below it.
TEST(AddedProperties, FoundByTheIndexPastTheFewAndAfterRemovals) {
  std::vector<std::unique_ptr<added_member_st>> records;
  std::vector<symbol_id_type> model;
  AddedProperties added;
  auto check = [&](const char* when) {
    ASSERT_EQ(added.size(), model.size()) << when;
    for (size_t i = 0; i < model.size(); ++i) {
      added_slot_st* slot = added.find(model[i]);
      ASSERT_NE(slot, nullptr) << when << " symbol " << model[i];
      EXPECT_EQ(slot - added.begin(), static_cast<std::ptrdiff_t>(i)) << when;
      EXPECT_EQ(slot->value.integer.value, static_cast<int64_t>(model[i])) << when;
    }
    for (const auto& r : records) {
      bool present = std::find(model.begin(), model.end(), r->member.symbol) != model.end();
      if (!present) {
        EXPECT_EQ(added.find(r->member.symbol), nullptr) << when << " symbol " << r->member.symbol;
      }
    }
    EXPECT_EQ(added.find(99999), nullptr) << when;
  };
  for (symbol_id_type n = 0; n < 40; ++n) {
    // Every other symbol lands on the slot of the previous one in a table of 16, 32 or 64.
    symbol_id_type symbol = n % 2 == 0 ? 5 + 64 * n : 6 + n;
    records.push_back(std::make_unique<added_member_st>(0, String("x")));
    records.back()->member.symbol = symbol;
    Variant v = integer(static_cast<int>(symbol));
    added.append(records.back().get(), &v);
    EXPECT_EQ(v.tag, VT_FALSE);
    model.push_back(symbol);
    check(("after append " + std::to_string(n)).c_str());
  }
  for (size_t position : {size_t{0}, size_t{20}, size_t{37}, size_t{5}, size_t{0}}) {
    added.erase(position);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
    check(("after erase at " + std::to_string(position)).c_str());
  }
  while (!model.empty()) {
    size_t position = model.size() / 2;
    added.erase(position);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
    check(("down to " + std::to_string(model.size())).c_str());
  }
}

TEST(AddedProperties, OverAClassMemberWithASetterTheValueIsAssigned) {
  RuntimeFixture f;
  ObjectPointer p = CreateObject(f.stack, String("Custom"), nullptr, 0);
  Object* obj = p.get();
  Variant five = integer(5);
  obj->addproperty(f.stack, String("Height"), &five);
  EXPECT_FALSE(obj->has_own_members());
  EXPECT_EQ(show(read(f.stack, obj, f.sym("height"))), "5");
  // A read-only member has no setter: the added property is recorded, the class member keeps
  // its name in the map.
  EXPECT_EQ(error_of([&] { obj->removeproperty(f.stack, String("Width")); }),
            std::make_pair(1760, std::string("Width")));
  p.release(f.stack);
}

TEST(AddedProperties, ByOperand) {
  RuntimeFixture f;
  ObjectPointer p = CreateObject(f.stack, String("Custom"), nullptr, 0);
  Object* obj = p.get();
  Variant ignored = integer(9);
  struct Case {
    const char* text;
    int error;
    const char* shape;  // rows x columns of the new array, or the plain value
  } cases[] = {
      {"plain", 0, "9"},      {"grid(2, 3)", 0, "2x3"}, {"row(4)", 0, "4x0"}, {"Height(2)", 1001, nullptr},
      {"1 + 2", 11, nullptr}, {"'text'", 11, nullptr},  {"a.b", 11, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Operand> op = parse(f.stack, c.text);
    auto e = error_of([&] { obj->addproperty(f.stack, op.get(), &ignored); });
    EXPECT_EQ(e.first, c.error) << c.text << " kind " << op->kind;
    if (c.error != 0) continue;
    std::string name(c.text);
    name = name.substr(0, name.find('('));
    Variant value = read(f.stack, obj, f.sym(name.c_str()));
    if (value.tag == VT_ARRAY) {
      EXPECT_EQ(std::to_string(value.array.rows()) + "x" + std::to_string(value.array.columns()), c.shape) << c.text;
    } else {
      EXPECT_EQ(show(value), c.shape) << c.text;
    }
    value.release(f.stack);
  }
  p.release(f.stack);
}

TEST(AddedProperties, ArrayElementsReadAndWriteThroughIndexes) {
  RuntimeFixture f;
  ObjectPointer p = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Object* obj = p.get();
  std::unique_ptr<Operand> op = parse(f.stack, "cells(2, 2)");
  obj->addproperty(f.stack, op.get(), nullptr);
  symbol_id_type cells = f.sym("cells");
  // cells(2, 1) = 21: the object, the value, then the indexes.
  Memvar* mark = f.stack->sp;
  f.stack->push()->value.set(obj);
  integer(21).copy(&f.stack->push()->value);
  integer(2).copy(&f.stack->push()->value);
  integer(1).copy(&f.stack->push()->value);
  obj->virtual_assign(f.stack, cells, 3);
  f.stack->release_stack_to(mark);
  // A copy taken before keeps its own elements.
  f.stack->push()->value.set(obj);
  integer(2).copy(&f.stack->push()->value);
  integer(1).copy(&f.stack->push()->value);
  Variant r;
  obj->virtual_access(f.stack, cells, 2, &r);
  f.stack->release_stack_to(mark);
  EXPECT_EQ(show(r), "21");
  r.release(f.stack);
  p.release(f.stack);
}

// DESTROY members of the tests: count runs, store THIS, raise.
std::atomic<int> destroy_runs{0};
Variant* kept_this = nullptr;
bool destroy_raises = false;
void destroy_member(VmStack* stack, size_t nargs, Variant*) {
  ++destroy_runs;
  EXPECT_EQ(nargs, 0u);
  EXPECT_EQ(stack->method_context.mode, static_cast<uint32_t>(ACCESS_CALL));
  EXPECT_EQ(stack->method_context.member, symbol_DESTROY);
  if (kept_this != nullptr) kept_this->set(stack->method_context.object);
  if (destroy_raises) throw RuntimeError(1098, String("from DESTROY"));
}
void probe_getter(VmStack*, size_t, Variant* result) { result->set_integer(1); }

TEST(EndOfLife, DestroyRunsOnceAndAReferenceTakenThereReadsAsNoObject) {
  for (bool raises : {false, true}) {
    RuntimeFixture f;
    Class* cls = f.make_class(
        "Mortal", {{"destroy", 1, nullptr, nullptr, destroy_member}, {"probe", 1, probe_getter, nullptr, nullptr}},
        plain_factory);
    destroy_runs = 0;
    destroy_raises = raises;
    Variant kept;  // a PUBLIC that DESTROY stores THIS in
    kept_this = &kept;
    Variant v;
    Object* obj = new_value(f.stack, cls, &v);
    cls->add_instance(obj);
    Variant dummy = integer(3);
    obj->addproperty(f.stack, String("extra"), &dummy);
    Memvar* sp = f.stack->sp;
    auto e = error_of([&] { v.release(f.stack); });
    EXPECT_EQ(e.first, raises ? 1098 : 0);
    EXPECT_EQ(f.stack->sp, sp);
    EXPECT_EQ(destroy_runs.load(), 1);
    EXPECT_EQ(kept.tag, VT_OBJECT);
    if (!raises) {
      // The object is gone: the value reads as no object and member access is 1924.
      EXPECT_TRUE(kept.is_empty_object_reference());
      EXPECT_EQ(kept.vartype().u8str(), "X");
      EXPECT_EQ(error_of([&] { (void)static_cast<Object*>(kept); }).first, 1924);
      EXPECT_EQ(cls->instance_count(), 0u);
    } else {
      // The failed teardown left the object to the value DESTROY stored; releasing that ends it
      // without a second DESTROY.
      EXPECT_FALSE(kept.is_empty_object_reference());
    }
    kept_this = nullptr;
    kept.release(f.stack);
    EXPECT_EQ(destroy_runs.load(), 1);
    EXPECT_EQ(cls->instance_count(), 0u);
  }
  destroy_raises = false;
}

// With nothing left holding it, an object whose DESTROY raised ends at once (no second DESTROY)
// rather than staying behind with no one to end it.
TEST(EndOfLife, AFailedDestroyWithNothingHeldEndsTheObjectAtOnce) {
  RuntimeFixture f;
  Class* cls = f.make_class("Failing", {{"destroy", 1, nullptr, nullptr, destroy_member}}, plain_factory);
  destroy_runs = 0;
  destroy_raises = true;
  kept_this = nullptr;
  Variant v;
  Object* obj = new_value(f.stack, cls, &v);
  cls->add_instance(obj);
  Variant dummy = integer(3);
  obj->addproperty(f.stack, String("extra"), &dummy);
  EXPECT_EQ(error_of([&] { v.release(f.stack); }).first, 1098);
  EXPECT_EQ(destroy_runs.load(), 1);
  EXPECT_EQ(cls->instance_count(), 0u);
  destroy_raises = false;
}

TEST(EndOfLife, ReleasingWithoutAStackSkipsDestroy) {
  RuntimeFixture f;
  Class* cls = f.make_class("Quiet", {{"destroy", 1, nullptr, nullptr, destroy_member}}, plain_factory);
  destroy_runs = 0;
  Variant v;
  new_value(f.stack, cls, &v);
  v.release(nullptr);
  EXPECT_EQ(destroy_runs.load(), 0);
}

TEST(Threads, FourThreadsAddAndReadPropertiesOfOneSharedObject) {
  RuntimeFixture f;
  ObjectPointer shared = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Object* obj = shared.get();
  Variant zero = integer(0);
  obj->addproperty(f.stack, String("common"), &zero);
  constexpr int kThreads = 4;
  constexpr int kProperties = 150;
  std::atomic<int> failures{0};
  auto work = [&](int t) {
    VmStack stack(f.runtime, 256, 32);
    for (int i = 0; i < kProperties; ++i) {
      std::string name = "p" + std::to_string(t) + "_" + std::to_string(i);
      Variant value = integer(t * 1000 + i);
      obj->addproperty(&stack, String(name.c_str()), &value);
      Variant mine = read(&stack, obj, stack.symtable->symbolize(name.c_str()));
      if (show(mine) != std::to_string(t * 1000 + i)) ++failures;
      mine.release(&stack);
      // Someone else's property, possibly not added yet.
      std::string other = "p" + std::to_string((t + 1) % kThreads) + "_" + std::to_string(i);
      Variant theirs;
      try {
        obj->virtual_access(&stack, stack.symtable->symbolize(other.c_str()), 0, &theirs);
      } catch (const RuntimeError& e) {
        if (e.code != 1734) ++failures;
      }
      theirs.release(&stack);
      assign(&stack, obj, stack.symtable->symbolize("common"), integer(i));
      Variant c = read(&stack, obj, stack.symtable->symbolize("common"));
      c.release(&stack);
      if (i % 10 == 9) obj->removeproperty(&stack, String(name.c_str()));
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(member_list(obj).size(), 1u + kThreads * (kProperties - kProperties / 10));
  shared.release(f.stack);
}

// Objects with the same names made, read, changed and freed on several threads at once: the
// shared records are taken up and let go concurrently, each object reads its own values, and no
// record is left once every object is gone.
TEST(Threads, ObjectsOfTheSameNamesMadeAndFreedOnFourThreads) {
  RuntimeFixture f;
  ObjectPointer probe = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Class* cls = probe->get_class();
  probe.release(f.stack);
  const size_t before = cls->added_member_count();
  constexpr int kThreads = 4, kRounds = 200, kNames = 12;
  std::atomic<int> failures{0};
  auto work = [&](int t) {
    VmStack stack(f.runtime, 256, 32);
    std::vector<symbol_id_type> symbols;
    for (int i = 0; i < kNames; ++i) symbols.push_back(stack.symtable->symbolize(("n" + std::to_string(i)).c_str()));
    for (int round = 0; round < kRounds; ++round) {
      ObjectPointer obj = CreateObject(&stack, String("Empty"), nullptr, 0);
      const int count = round % 2 == 0 ? 3 : kNames;  // below and past the linear search
      if (round % 3 == 0) {
        for (int i = 0; i < count; ++i) {
          Variant v = integer(t * 1000 + i);
          obj->addproperty(&stack, symbols[static_cast<size_t>(i)], &v);
        }
      } else {
        std::vector<Object::new_property_st> batch;
        for (int i = 0; i < count; ++i) {
          symbol_id_type s = symbols[static_cast<size_t>(i)];
          batch.push_back({s, stack.symtable->resolve(s), integer(t * 1000 + i)});
        }
        obj->add_new_properties(&stack, batch);
      }
      obj->removeproperty(&stack, String("n1"));
      for (int i = 0; i < count; ++i) {
        if (i == 1) continue;
        Variant v = read(&stack, obj.get(), symbols[static_cast<size_t>(i)]);
        if (show(v) != std::to_string(t * 1000 + i)) ++failures;
        v.release(&stack);
      }
      if (member_list(obj.get()).size() != static_cast<size_t>(count - 1)) ++failures;
      obj.release(&stack);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cls->added_member_count(), before);
}

// The property lock under threads: writers that read, change and write back a pair of counters
// lose no update, and readers never see a writer's half-done pair.
TEST(Threads, PropertyMutexKeepsEveryWriteAndShowsReadersWholeStates) {
  PropertyMutex lock;
  uint64_t first = 0, second = 0;  // guarded: always equal outside the lock
  constexpr int kWriters = 4, kReaders = 3, kRounds = 20000;
  std::atomic<int> torn{0};
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0) {
          std::unique_lock<PropertyMutex> hold(lock);
          uint64_t v = first;
          first = v + 1;
          second = v + 1;
        } else {
          while (!lock.try_lock()) std::this_thread::yield();
          first += 1;
          second += 1;
          lock.unlock();
        }
      }
      --writers_left;
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      int round = 0;
      while (writers_left.load() > 0) {
        if (++round % 2 == 0) {
          std::shared_lock<PropertyMutex> hold(lock);
          if (first != second) ++torn;
        } else if (lock.try_lock_shared()) {
          if (first != second) ++torn;
          lock.unlock_shared();
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(first, uint64_t{kWriters} * kRounds);
  EXPECT_EQ(second, first);
  // Held shared, it refuses a writer and admits another reader; held exclusively, both refused.
  lock.lock_shared();
  EXPECT_FALSE(lock.try_lock());
  EXPECT_TRUE(lock.try_lock_shared());
  lock.unlock_shared();
  lock.unlock_shared();
  lock.lock();
  EXPECT_FALSE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock_shared());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// Property writes of a program class from several threads at once: every write lands, none is
// lost or torn (each thread writes its own property many times and a shared one in between).
TEST(Threads, ConcurrentPropertyWritesOfOneObjectAllLand) {
  RuntimeFixture f;
  ObjectPointer shared = CreateObject(f.stack, String("Empty"), nullptr, 0);
  Object* obj = shared.get();
  constexpr int kThreads = 4, kWrites = 3000;
  for (int t = 0; t < kThreads; ++t) {
    Variant zero = integer(0);
    obj->addproperty(f.stack, String(("own" + std::to_string(t)).c_str()), &zero);
  }
  Variant zero = integer(0);
  obj->addproperty(f.stack, String("common"), &zero);
  std::atomic<int> failures{0};
  auto work = [&](int t) {
    VmStack stack(f.runtime, 256, 32);
    symbol_id_type own = stack.symtable->symbolize(("own" + std::to_string(t)).c_str());
    symbol_id_type common = stack.symtable->symbolize("common");
    for (int i = 1; i <= kWrites; ++i) {
      assign(&stack, obj, own, integer(i));
      assign(&stack, obj, common, integer(t * 100000 + i));
      Variant mine = read(&stack, obj, own);
      if (show(mine) != std::to_string(i)) ++failures;
      mine.release(&stack);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    Variant v = read(f.stack, obj, f.stack->symtable->symbolize(("own" + std::to_string(t)).c_str()));
    EXPECT_EQ(show(v), std::to_string(kWrites));
    v.release(f.stack);
  }
  Variant c = read(f.stack, obj, f.stack->symtable->symbolize("common"));
  EXPECT_EQ(std::stoi(show(c)) % 100000, kWrites);
  c.release(f.stack);
  shared.release(f.stack);
}

}  // namespace
}  // namespace qzbase
