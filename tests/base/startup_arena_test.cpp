// The start-up block: pieces aligned, distinct and inside the block, in order; requests it cannot
// serve answer nullptr for good once it is used up or closed; threads claiming pieces at once never
// get overlapping ones.
#include "base/startup_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace qzbase {
namespace {

using Arena = StartupArena<4096>;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(StartupArena, PiecesAreAlignedDistinctAndInOrder) {
  auto arena = std::make_unique<Arena>();
  // size requested, bytes the piece takes
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {1024, 1024}};
  const void* previous = nullptr;
  std::size_t previous_takes = 0;
  for (const auto& [size, takes] : cases) {
    void* p = arena->allocate(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(address(p) % Arena::kAlign, 0u) << size;
    EXPECT_TRUE(arena->owns(p));
    if (previous != nullptr) {
      EXPECT_EQ(address(p), address(previous) + previous_takes) << size;
    }
    previous = p;
    previous_takes = takes;
  }
  EXPECT_EQ(arena->used(), 16u + 16 + 16 + 16 + 32 + 1024);
}

TEST(StartupArena, RefusesLargeRequestsAndEndsWhenUsedUp) {
  auto arena = std::make_unique<Arena>();
  EXPECT_EQ(arena->allocate(Arena::kLargest + 1), nullptr);
  EXPECT_EQ(arena->used(), 0u);  // a refused large request takes nothing
  std::vector<void*> pieces;
  while (void* p = arena->allocate(1000)) pieces.push_back(p);
  ASSERT_EQ(pieces.size(), 4u);  // 4 x 1008 of 4096
  // The 64 bytes left would hold a small piece, but a block that refused once stays used up: the
  // caller's allocator serves everything after.
  EXPECT_EQ(arena->allocate(16), nullptr);
  EXPECT_EQ(arena->allocate(0), nullptr);
  EXPECT_GE(arena->used(), 4096u);
  const auto begin = address(pieces.front());
  for (void* p : pieces) EXPECT_TRUE(arena->owns(p));
  EXPECT_TRUE(arena->owns(reinterpret_cast<void*>(begin + 4095)));
  EXPECT_FALSE(arena->owns(reinterpret_cast<void*>(begin + 4096)));
  EXPECT_FALSE(arena->owns(reinterpret_cast<void*>(begin - 1)));
  int elsewhere = 0;
  EXPECT_FALSE(arena->owns(&elsewhere));
  EXPECT_FALSE(arena->owns(nullptr));
}

TEST(StartupArena, ClosedServesNothing) {
  auto arena = std::make_unique<Arena>();
  ASSERT_NE(arena->allocate(8), nullptr);
  arena->close();
  EXPECT_EQ(arena->allocate(8), nullptr);
  EXPECT_GE(arena->used(), Arena::size());  // what tells a caller the block is over for good
}

TEST(StartupArena, ThreadsNeverShareBytes) {
  auto arena = std::make_unique<StartupArena<std::size_t{1} << 16>>();
  constexpr int kThreads = 8;
  std::vector<std::vector<std::pair<std::uintptr_t, std::size_t>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0;; ++i) {
        const std::size_t size = (i * 7 + static_cast<std::size_t>(t) * 13) % 200;
        void* p = arena->allocate(size);
        if (p == nullptr) break;
        std::fill_n(static_cast<char*>(p), size, static_cast<char>(t));  // the bytes are usable
        got[static_cast<std::size_t>(t)].emplace_back(address(p), std::max<std::size_t>(size, 1));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::pair<std::uintptr_t, std::size_t>> all;
  for (const auto& pieces : got) all.insert(all.end(), pieces.begin(), pieces.end());
  ASSERT_GT(all.size(), 300u);
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    ASSERT_LE(all[i].first + all[i].second, all[i + 1].first) << "pieces " << i << " and " << i + 1 << " overlap";
  }
  for (const auto& [at, size] : all) ASSERT_TRUE(arena->owns(reinterpret_cast<void*>(at + size - 1)));
}

}  // namespace
}  // namespace qzbase
