// Threads started by the runtime: names, how their body ended, and refusals.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vesk/test.hpp>
#include <vesk/thread.hpp>

#include "runtime/failure/thread_identity.hpp"

namespace spawned_threads {
namespace {

using namespace vesk;

// Both names as read from inside the spawned thread; they stay empty if the body never ran.
struct Names {
  std::string report;
  std::string os;
};

// The body writes into this frame by reference, so the join has to come before the return. When
// the spawn is refused, the expectation fails and empty names go back to the caller.
Names names_on_thread(const std::string& name) {
  Names seen;
  auto spawned = spawn_thread(name, [&seen] {
    seen.report = std::string(vesk::runtime::current_thread_name());
    // Linux needs at least 16 bytes here, 15 for the name and one for its terminator.
    char os_name[32] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    seen.os = os_name;
  });
  VESK_EXPECT(spawned.thread.has_value());
  if (spawned.thread) spawned.thread->join();
  return seen;
}

VESK_TEST(keep_their_full_name_and_give_the_os_a_valid_prefix) {
  struct Case {
    std::string name;
    std::string os;
  };
  // The limit counts bytes: after the 13 of "tests::amp_bl" a three-byte character would end at 16
  // and is dropped, while after the 12 of "tests::amp_b" it ends at exactly 15 and stays.
  const std::vector<Case> cases = {
      {"short", "short"},
      {"exactly_15_byte", "exactly_15_byte"},
      {"tests::amp_block_layouts_are_bijections", "tests::amp_bloc"},
      // A character the 15-byte limit would cut in half is left out whole.
      {"tests::amp_blo\xC3\xA9_rest", "tests::amp_blo"},
      {"tests::amp_bl\xE2\x82\xAC_rest", "tests::amp_bl"},
      {"tests::amp_b\xE2\x82\xAC_rest", "tests::amp_b\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    const auto note = context(c.name);
    const Names seen = names_on_thread(c.name);
    expect_eq(seen.report, c.name);
    expect_eq(seen.os, c.os);
  }
}

VESK_TEST(threads_not_named_by_the_runtime_are_unnamed) {
  std::string seen;
  // Started without spawn_thread, so no name is given; the join orders the write to seen before
  // the read below.
  std::thread([&seen] { seen = vesk::runtime::current_thread_name(); }).join();
  expect_eq(seen, "<unnamed>");
}

VESK_TEST(join_tells_whether_the_body_ended_by_a_failure) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as none of the lambdas captures anything.
    void (*body)();
    bool failed;
  };
  const std::vector<Case> cases = {
      {"returns", [] {}, false},
      {"raises a failure", [] { vesk::raise_failure("broken"); }, true},
      {"throws std::exception", [] { throw std::runtime_error("thrown"); }, true},
      {"throws a non-exception", [] { throw 7; }, true},
  };
  for (const Case& c : cases) {
    const auto note = context(c.what);
    auto spawned = spawn_thread("joined", c.body);
    VESK_CHECK(spawned.thread.has_value());
    expect_eq(spawned.error, 0);
    expect_eq(spawned.thread->join(), c.failed);
    VESK_EXPECT(!spawned.thread->join());  // Already joined: nothing left to wait for.
  }
}

VESK_TEST(runs_on_its_own_os_thread) {
  // Zero stands for a body that never stored its id, which the first expectation below rules out.
  std::uint64_t id = 0;
  auto spawned = spawn_thread("id", [&id] { id = vesk::runtime::current_os_thread_id(); });
  VESK_CHECK(spawned.thread.has_value());
  spawned.thread->join();
  expect_ne(id, 0U);
  expect_ne(id, vesk::runtime::current_os_thread_id());
}

VESK_TEST(dropped_or_detached_threads_run_on) {
  // Declared outside the inner block because the bodies may still count after both handles are
  // gone.
  std::atomic<int> finished{0};
  {
    auto dropped = spawn_thread("dropped", [&finished] { ++finished; });
    VESK_CHECK(dropped.thread.has_value());
    auto detached = spawn_thread("detached", [&finished] { ++finished; });
    VESK_CHECK(detached.thread.has_value());
    detached.thread->detach();
    // After detach() the handle has no thread to wait for, so join() reports no failure, whatever
    // the body does.
    VESK_EXPECT(!detached.thread->join());
  }
  // With no handle left to join, polling is the only way to wait; it ends once both bodies have
  // counted, or after ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  expect_eq(finished.load(), 2);
}

// EAGAIN reports a shortage of resources that may pass, while invalid attributes or missing
// permission would be refused again. The results are filled in by hand, so no thread is started.
VESK_TEST(only_eagain_is_a_temporary_refusal_to_spawn) {
  for (const int error : {EAGAIN, EINVAL, EPERM}) {
    const auto note = context("error ", error);
    SpawnResult result;
    result.error = error;
    expect_eq(result.temporary_refusal(), error == EAGAIN);
  }
}

}  // namespace
}  // namespace spawned_threads
