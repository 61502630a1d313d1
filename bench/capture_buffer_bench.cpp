// The pieces of capture: one routed write into a test's buffer (through std::cout and through
// printf, and straight into the buffer), and the handover of 100 MB to the runner's thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "runtime/capture/capture.hpp"

namespace {

using vesk::runtime::CaptureBuffer;

constexpr std::size_t handover_bytes = 100'000'000;

// A buffer is started afresh every 64 MB, so memory stays bounded however long the run.
template <class Write>
void routed_writes(benchmark::State& state, Write write) {
  vesk::runtime::install_capture_streams();
  const std::string piece(static_cast<std::size_t>(state.range(0)), 'x');
  auto buffer = std::make_shared<CaptureBuffer>();
  vesk::runtime::set_thread_capture(buffer);
  std::size_t held = 0;
  for (auto _ : state) {
    write(*buffer, piece);
    held += piece.size();
    if (held >= (64U << 20)) {
      state.PauseTiming();
      buffer = std::make_shared<CaptureBuffer>();
      vesk::runtime::set_thread_capture(buffer);
      held = 0;
      state.ResumeTiming();
    }
  }
  vesk::runtime::set_thread_capture(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void append_to_buffer(benchmark::State& state) {
  routed_writes(state,
                [](CaptureBuffer& buffer, const std::string& piece) { buffer.append(piece); });
}
BENCHMARK(append_to_buffer)->Arg(40)->Arg(4096);

void write_through_cout(benchmark::State& state) {
  routed_writes(state, [](CaptureBuffer&, const std::string& piece) { std::cout << piece; });
}
BENCHMARK(write_through_cout)->Arg(40)->Arg(4096);

void write_through_printf(benchmark::State& state) {
  routed_writes(state,
                [](CaptureBuffer&, const std::string& piece) { std::printf("%s", piece.c_str()); });
}
BENCHMARK(write_through_printf)->Arg(40)->Arg(4096);

// What the test's thread does once at its end: hands over all it printed (the chunks, no copy).
void take_100_mb(benchmark::State& state) {
  const std::string piece(4096, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    CaptureBuffer buffer;
    for (std::size_t held = 0; held < handover_bytes; held += piece.size()) buffer.append(piece);
    state.ResumeTiming();
    benchmark::DoNotOptimize(buffer.take());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(handover_bytes));
}
BENCHMARK(take_100_mb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
