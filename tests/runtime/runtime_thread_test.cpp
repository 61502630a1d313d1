// Threads started by the runtime: names, how their body ended, and refusals.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/failure/thread_identity.hpp"
#include "vesk/failure.hpp"
#include "vesk/thread.hpp"

namespace {

using vesk::spawn_thread;

struct Names {
  std::string report;
  std::string os;
};

Names names_on_thread(const std::string& name) {
  Names seen;
  auto spawned = spawn_thread(name, [&seen] {
    seen.report = std::string(vesk::runtime::current_thread_name());
    char os_name[32] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    seen.os = os_name;
  });
  EXPECT_TRUE(spawned.thread);
  if (spawned.thread) spawned.thread->join();
  return seen;
}

TEST(SpawnedThread, KeepsItsFullNameAndGivesTheOsAValidPrefix) {
  struct Case {
    std::string name;
    std::string os;
  };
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
    SCOPED_TRACE(c.name);
    const Names seen = names_on_thread(c.name);
    EXPECT_EQ(seen.report, c.name);
    EXPECT_EQ(seen.os, c.os);
  }
}

TEST(SpawnedThread, ThreadsNotNamedByTheRuntimeAreUnnamed) {
  std::string seen;
  std::thread([&seen] { seen = vesk::runtime::current_thread_name(); }).join();
  EXPECT_EQ(seen, "<unnamed>");
}

TEST(SpawnedThread, JoinTellsWhetherTheBodyEndedByAFailure) {
  struct Case {
    const char* what;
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
    SCOPED_TRACE(c.what);
    auto spawned = spawn_thread("joined", c.body);
    ASSERT_TRUE(spawned.thread);
    EXPECT_EQ(spawned.error, 0);
    EXPECT_EQ(spawned.thread->join(), c.failed);
    EXPECT_FALSE(spawned.thread->join());  // Already joined: nothing left to wait for.
  }
}

TEST(SpawnedThread, RunsOnItsOwnOsThread) {
  std::uint64_t id = 0;
  auto spawned = spawn_thread("id", [&id] { id = vesk::runtime::current_os_thread_id(); });
  ASSERT_TRUE(spawned.thread);
  spawned.thread->join();
  EXPECT_NE(id, 0U);
  EXPECT_NE(id, vesk::runtime::current_os_thread_id());
}

TEST(SpawnedThread, DroppedOrDetachedThreadsRunOn) {
  std::atomic<int> finished{0};
  {
    auto dropped = spawn_thread("dropped", [&finished] { ++finished; });
    ASSERT_TRUE(dropped.thread);
    auto detached = spawn_thread("detached", [&finished] { ++finished; });
    ASSERT_TRUE(detached.thread);
    detached.thread->detach();
    EXPECT_FALSE(detached.thread->join());
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(finished.load(), 2);
}

TEST(SpawnResult, OnlyEagainIsATemporaryRefusal) {
  for (const int error : {EAGAIN, EINVAL, EPERM}) {
    vesk::SpawnResult result;
    result.error = error;
    EXPECT_EQ(result.temporary_refusal(), error == EAGAIN) << error;
  }
}

}  // namespace
