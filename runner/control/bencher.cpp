// A small adaptive benchmark loop: calibrate a batch size, then time batches within a budget.
#include "vesk/bencher.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// A batch long enough that clock resolution and loop overhead do not matter.
constexpr std::chrono::nanoseconds min_batch_time = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds total_budget = std::chrono::seconds(1);
constexpr std::size_t wanted_samples = 50;
constexpr std::uint64_t max_batch = std::uint64_t{1} << 40;

/// One iteration of the body a benchmark hands to iter().
struct Iteration {
  void (*call)(void*);
  void* body;
  void operator()() const { call(body); }
};

std::chrono::nanoseconds time_batch(const Iteration& body, std::uint64_t count) {
  const Clock::time_point start = Clock::now();
  for (std::uint64_t i = 0; i < count; ++i) body();
  return Clock::now() - start;
}

double ns_per_iteration(std::chrono::nanoseconds elapsed, std::uint64_t count) {
  return static_cast<double>(elapsed.count()) / static_cast<double>(count);
}

SampleSummary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  SampleSummary summary;
  summary.sum = std::accumulate(samples.begin(), samples.end(), 0.0);
  summary.min = samples.front();
  summary.max = samples.back();
  summary.mean = summary.sum / static_cast<double>(samples.size());
  const std::size_t middle = samples.size() / 2;
  summary.median =
      samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  return summary;
}

std::uint64_t throughput_mb(std::uint64_t bytes, double median_ns) {
  if (bytes == 0 || median_ns <= 0) return 0;
  // bytes / (median_ns * 1e-9) / 1e6 MB/s
  return static_cast<std::uint64_t>(static_cast<double>(bytes) * 1e3 / median_ns);
}

}  // namespace

void Bencher::iter_calls(void (*call)(void*), void* context) {
  const Iteration body{call, context};
  if (mode_ == Mode::Single) {
    body();
    return;
  }
  std::uint64_t batch = 1;
  std::chrono::nanoseconds elapsed = time_batch(body, batch);
  std::chrono::nanoseconds spent = elapsed;
  while (elapsed < min_batch_time && batch < max_batch && spent < total_budget) {
    batch *= 2;
    elapsed = time_batch(body, batch);
    spent += elapsed;
  }
  // The last calibration batch has the final size, so it already counts as a sample.
  std::vector<double> samples{ns_per_iteration(elapsed, batch)};
  while (samples.size() < wanted_samples && spent < total_budget) {
    elapsed = time_batch(body, batch);
    spent += elapsed;
    samples.push_back(ns_per_iteration(elapsed, batch));
  }
  BenchmarkSamples result;
  result.ns_iter_summ = summarise(std::move(samples));
  result.throughput_mb = throughput_mb(bytes, result.ns_iter_summ.median);
  samples_ = result;
}

}  // namespace vesk
