// The tests running at this moment, readable from a signal handler: the crash and exit paths
// report them as failed. The runner's thread claims a slot when it starts a test and releases it
// once the test's completion is in the tally; the test's own thread fills in who it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runner/control/test_ref.hpp"
#include "runtime/capture/capture.hpp"

namespace vesk::runner::running_tests {

/// One test between its start and the tally taking its completion.
struct Slot {
  enum State : std::uint8_t { Free, Starting, Running };
  std::atomic<State> state{Free};
  std::uint64_t run_index = 0;
  std::uint64_t start_order = 0;                 ///< Tests are reported in the order they started.
  TestRef desc;                                  ///< Refers to a descriptor that outlives the run.
  std::atomic<std::uintptr_t> thread_handle{0};  ///< The test thread's pthread_self().
  runtime::CaptureHandle capture;                ///< Written before Running, kept until released.
};

/// Makes room for `capacity` tests at once (the runner's thread, before the run).
void open(std::size_t capacity);
/// Forgets every slot (the runner's thread, after the run).
void close() noexcept;

/// Claims a slot for a test about to start; its index, or none when all are taken.
[[nodiscard]] std::size_t claim(std::uint64_t run_index, TestRef desc);
inline constexpr std::size_t no_slot = ~std::size_t{0};

/// Called on the test's thread once its capture is set up (`capture` may be null).
void attach(std::size_t slot, runtime::CaptureHandle capture) noexcept;

/// Releases the slot of `run_index` (the runner's thread, once the completion is tallied).
void release(std::uint64_t run_index) noexcept;

/// Calls `visit` for each claimed slot, in start order. Signal-safe: no lock, no allocation.
void for_each(void (*visit)(void* context, const Slot& slot), void* context) noexcept;

/// How many slots there are (the most tests for_each can show).
[[nodiscard]] std::size_t capacity() noexcept;

}  // namespace vesk::runner::running_tests
