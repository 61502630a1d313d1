// Output held back per thread while a run lets tests' output through (--no-capture).
//
// Without a capture buffer every routed write used to be one write(2). While a HeldOutputScope is
// alive, what a thread the program started writes to standard output is held in a buffer of that
// thread's own (64 KiB, taken from a pool, so threads that come and go allocate nothing) and
// written out in large pieces. One thread's bytes keep the order of its calls across every route:
// standard error is never held (as in a program of its own, it is unbuffered), so a write to it,
// and a raw write(2) to descriptor 1 or 2, first writes out what the thread holds.
//
// What a thread holds is written out:
// - when its buffer is full: up to its last line end, so threads interleave by whole lines
//   (lines up to the buffer's size);
// - at each line end when standard output is a terminal;
// - on fflush of the routed stdout or stderr, std::flush, std::endl (the calling thread's), and on
//   fflush(NULL) (every thread's);
// - before a write to standard error or a raw write to descriptor 1 or 2 (the calling thread's);
// - when the thread ends, before it forks, and when the test whose thread it is ends;
// - before the runner writes a report line, and when the scope ends (every thread's);
// - on the crash path (write_held_output_unlocked), before the reports are completed.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/capture/capture.hpp"

namespace vesk::runtime {

/// While alive, output of threads without a capture buffer is held as above; on its end every
/// thread's held bytes are written out. One at a time, around a run.
class HeldOutputScope {
 public:
  HeldOutputScope() noexcept;
  ~HeldOutputScope();
  HeldOutputScope(const HeldOutputScope&) = delete;
  HeldOutputScope& operator=(const HeldOutputScope&) = delete;
};

/// Writes out what every thread holds, each thread's bytes in order.
void flush_held_output() noexcept;
/// Writes out what the calling thread holds.
void flush_thread_output() noexcept;
/// For the process's end: writes out what every thread holds without taking any lock
/// (async-signal-safe). A thread writing at that moment may lose or repeat a piece.
void write_held_output_unlocked() noexcept;

namespace detail {
/// Holds `bytes` written to standard output by the calling thread; the errno of a write-out that
/// failed, or 0. nullopt when the thread holds nothing now (no scope, no buffer to be had): the
/// caller writes them itself.
std::optional<int> hold_output(std::string_view bytes) noexcept;
/// As hold_output, for the bytes `fill` writes straight into the held buffer
/// (CaptureBuffer::append_filled's contract); false when nothing was held.
bool hold_filled_output(CaptureBuffer::Fill fill, void* context) noexcept;
/// Before the calling thread writes to descriptor 1 or 2 by another way: what it holds goes first.
void write_out_before_direct_write() noexcept;
}  // namespace detail

}  // namespace vesk::runtime
