// Starting and joining one thread, the part of a test's cost the runner adds to the system's:
// a bare pthread_create and join, the runner's test thread (a pooled stack, the overflow guard,
// the thread's name), and spawn_thread, which users' own helper threads take.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "runtime/threads/raw_thread.hpp"
#include "vesk/thread.hpp"

namespace {

void BM_PthreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    pthread_t thread;
    pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_join(thread, nullptr);
  }
}
BENCHMARK(BM_PthreadCreateJoin)->UseRealTime();

void BM_TestThreadStartJoin(benchmark::State& state) {
  vesk::runtime::RawThread thread;
  for (auto _ : state) {
    if (thread.start(
            "bench::thread", [](void*) {}, nullptr) != 0) {
      state.SkipWithError("thread refused");
      break;
    }
    benchmark::DoNotOptimize(thread.join());
  }
}
BENCHMARK(BM_TestThreadStartJoin)->UseRealTime();

void BM_SpawnThreadJoin(benchmark::State& state) {
  for (auto _ : state) {
    auto spawned = vesk::spawn_thread("bench::spawned", [] {});
    if (!spawned.thread) {
      state.SkipWithError("thread refused");
      break;
    }
    benchmark::DoNotOptimize(spawned.thread->join());
  }
}
BENCHMARK(BM_SpawnThreadJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
