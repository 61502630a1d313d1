// The runner's test threads: the stack each runs on, and how those stacks are handed on.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/failure/thread_identity.hpp"
#include "runtime/threads/processor_hold.hpp"
#include "runtime/threads/raw_thread.hpp"
#include "runtime/threads/stack_pool.hpp"

namespace raw_threads {
namespace {

using namespace vesk;
using vesk::runtime::RawThread;

struct Seen {
  std::uintptr_t deep_page = 0;  // A page of the deep frame, far below the top of the stack.
  std::uintptr_t stack_low = 0;
  std::size_t stack_size = 0;
  std::string name;
  std::atomic<bool>* release = nullptr;  // Holds the thread until set, when given.
};

void record_stack(void* argument) {
  auto& seen = *static_cast<Seen*>(argument);
  pthread_attr_t attributes;
  check_eq(pthread_getattr_np(pthread_self(), &attributes), 0);
  void* low = nullptr;
  pthread_attr_getstack(&attributes, &low, &seen.stack_size);
  pthread_attr_destroy(&attributes);
  seen.stack_low = reinterpret_cast<std::uintptr_t>(low);
  seen.name = std::string(vesk::runtime::current_thread_name());
  // Deep use of the stack must fit: half the platform default, touched.
  volatile char deep[2 * 1024 * 1024];
  std::memset(const_cast<char*>(deep), 1, sizeof deep);
  seen.deep_page = (reinterpret_cast<std::uintptr_t>(&deep[0]) + 8191) & ~std::uintptr_t{4095};
  while (seen.release != nullptr && !seen.release->load()) {
  }
}

std::size_t default_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_default_np(&attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

VESK_TEST(runs_on_a_stack_of_the_platform_default_size_and_carries_its_name) {
  RawThread thread;
  Seen seen;
  check_eq(thread.start("raw::named", &record_stack, &seen), 0);
  VESK_EXPECT(!thread.join());
  expect_eq(seen.name, "raw::named");
  // The C library keeps its thread record at the top of the stack it is given.
  expect_ge(seen.stack_size + 64 * 1024, default_stack_size());
}

// The runner's test threads take their stacks from the same pool: alone in its process, no other
// test's thread takes a stack these hand back.
VESK_TEST(threads_alive_together_never_share_a_stack_and_joined_ones_hand_theirs_on,
          vesk::isolated()) {
  std::atomic<bool> release{false};
  RawThread first;
  RawThread second;
  Seen first_seen;
  Seen second_seen;
  first_seen.release = &release;
  second_seen.release = &release;
  check_eq(first.start("raw::first", &record_stack, &first_seen), 0);
  check_eq(second.start("raw::second", &record_stack, &second_seen), 0);
  release = true;
  first.join();
  second.join();
  expect_ne(first_seen.stack_low, second_seen.stack_low);

  // The same records again, after both joins: no stack is mapped beyond the two.
  std::set<std::uintptr_t> stacks;
  for (int round = 0; round < 4; ++round) {
    Seen seen;
    check_eq(first.start("raw::again", &record_stack, &seen), 0);
    first.join();
    stacks.insert(seen.stack_low);
  }
  // The sanitizers' builds leave stacks to the C library, which may cache several.
  if (vesk::runtime::pooled_stacks_enabled()) {
    expect_eq(stacks.size(), 1U);
  }
}

bool resident(std::uintptr_t page) {
  unsigned char state = 0;
  return mincore(reinterpret_cast<void*>(page), 4096, &state) == 0 && (state & 1U) != 0;
}

// Alone in its process, as the stacks the pool hands out here are the ones this test counts on.
VESK_TEST(pages_a_deep_test_touched_go_back_to_the_system_within_a_few_threads, vesk::isolated()) {
  if (!vesk::runtime::pooled_stacks_enabled()) return;  // The C library's stacks do so at once.
  RawThread thread;
  Seen deep;
  check_eq(thread.start("raw::deep", &record_stack, &deep), 0);
  thread.join();
  VESK_CHECK(resident(deep.deep_page));
  for (int i = 0; i < 32; ++i) {
    check_eq(thread.start(
                 "raw::shallow", [](void*) {}, nullptr),
             0);
    thread.join();
  }
  VESK_EXPECT(!resident(deep.deep_page));
}

VESK_TEST(join_tells_whether_the_body_ended_by_a_failure) {
  RawThread thread;
  check_eq(thread.start(
               "raw::fails", [](void*) { vesk::raise_failure("no"); }, nullptr),
           0);
  VESK_EXPECT(thread.join());
  check_eq(thread.start(
               "raw::passes", [](void*) {}, nullptr),
           0);
  VESK_EXPECT(!thread.join());
}

cpu_set_t own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  expect_eq(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

// However a thread starts, what it runs sees the set of processors it inherits from its
// creator; a held creator is on one processor until its hold ends, then has its own set back. A
// creator narrowed to two processors (when it has two) checks that the set is taken back whole,
// not merely widened to every processor.
VESK_TEST(starts_with_its_creators_processors_held_or_not) {
  const cpu_set_t original = own_processors();
  std::vector<std::size_t> allowed;
  for (std::size_t processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &original)) allowed.push_back(processor);
  }
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  for (std::size_t i = 0; i < std::min<std::size_t>(allowed.size(), 2); ++i) {
    CPU_SET(allowed[i], &narrowed);
  }
  auto record = [](void* argument) { *static_cast<cpu_set_t*>(argument) = own_processors(); };
  for (const cpu_set_t& creators : {original, narrowed}) {
    check_eq(sched_setaffinity(0, sizeof creators, &creators), 0);
    for (const bool held : {false, true}) {
      auto note = vesk::context(held ? "held" : "not held", ", creator on ", CPU_COUNT(&creators),
                                " processors");
      RawThread thread;
      cpu_set_t seen;
      CPU_ZERO(&seen);
      {
        std::optional<vesk::runtime::ProcessorHold> hold;
        if (held) {
          hold.emplace();
          VESK_CHECK(hold->held());
          const cpu_set_t during = own_processors();
          expect_eq(CPU_COUNT(&during), 1);
        }
        check_eq(thread.start("raw::placed", record, &seen, held ? &*hold : nullptr), 0);
        VESK_EXPECT(!thread.join());
      }
      VESK_EXPECT(CPU_EQUAL(&seen, &creators));
      const cpu_set_t after = own_processors();
      VESK_EXPECT(CPU_EQUAL(&after, &creators));
    }
  }
  check_eq(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
}  // namespace raw_threads
