// Per-thread capture of printed output.
//
// While the standard streams are routed (install_capture_streams or a StandardStreamRouting),
// everything a thread writes through std::cout, std::cerr, std::clog, std::wcout, std::wcerr,
// std::wclog, C stdio's stdout and stderr (printf, puts, fputs, fwrite, putchar, ...) and
// write_standard (the failure report) lands in that thread's capture buffer when it has one. No
// routed stream keeps a buffer of its own, so one thread's output keeps the order of its calls
// across all streams, and every piece is routed by the thread that wrote it.
//
// A thread a capturing thread creates (spawn_thread, std::thread, std::jthread, std::async,
// pthread_create) starts with its creator's buffer while the sharing rule is on.
//
// Wide text is encoded as UTF-8 whatever the stream's locale: wchar_t holds Unicode code points
// here, reports decode captured bytes as UTF-8, and the default "C" locale could encode nothing
// beyond ASCII. A code point that is not a Unicode scalar value becomes U+FFFD. The locale still
// governs formatting (numbers, widening) as usual. The wide C stdio functions (wprintf, fputws on
// stdout) are not routed: the routed stdout is byte-oriented, so they fail.
//
// Not captured (goes to the process's descriptors as usual): direct write(2) calls on descriptors
// 1 and 2, output of child processes, the stack-overflow line and the terminate rule's report
// (both written straight to descriptor 2, since they come from a dying process).
//
// The stream objects belong to the process: a test that breaks one's state (badbit, flags) affects
// the tests running beside it; every test starts with clean states (reset_standard_stream_states).
//
// A thread without a buffer writes through the routed streams straight to its descriptor, one
// write(2) per call and nothing buffered, under one process-wide lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// Bytes one test printed; shared by the test's thread and the threads it starts. Grows by
/// chunks (64 KiB doubling to 1 MiB) and never moves what it holds.
class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  ~CaptureBuffer();
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;

  /// Appends `bytes`; any thread may call it. Throws std::bad_alloc when no chunk can be had.
  void append(std::string_view bytes);
  /// A copy of everything appended so far.
  [[nodiscard]] std::string contents() const;
  /// Everything appended so far in one string; the buffer is left empty, each chunk released as
  /// soon as it is copied, so the bytes are held about once throughout.
  [[nodiscard]] std::string take();
  /// Number of bytes held.
  [[nodiscard]] std::size_t size() const;
  /// Visits the bytes appended so far, in order, chunk by chunk: no lock, no allocation, so a
  /// signal handler may call it. A concurrent append may or may not be seen; must not run
  /// concurrently with take() or the destructor.
  void for_each_chunk_unlocked(void (*visit)(void* context, std::string_view bytes),
                               void* context) const noexcept;

 private:
  struct Chunk;
  void add_chunk(std::size_t at_least);

  // Held for a copy of a few bytes at a time, so a spin costs less than a mutex's calls; a
  // waiter yields its processor.
  class SpinLock {
   public:
    void lock() noexcept;
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> locked_{false};
  };

  mutable SpinLock mutex_;
  std::atomic<Chunk*> head_{nullptr};
  Chunk* tail_ = nullptr;
  std::size_t size_ = 0;
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

/// Routes every standard stream through the per-thread capture for the rest of the process.
/// Idempotent; call before any thread captures.
void install_capture_streams();

/// Routes every standard stream through the per-thread capture while alive, then puts the
/// original streams back (unless install_capture_streams made the routing permanent).
class StandardStreamRouting {
 public:
  StandardStreamRouting();
  ~StandardStreamRouting();
  StandardStreamRouting(const StandardStreamRouting&) = delete;
  StandardStreamRouting& operator=(const StandardStreamRouting&) = delete;
};

/// Gives the routed streams the state they started with: no error flags, no exceptions asked
/// for, default flags, width, precision and fill, and no error or end-of-file flag on stdio.
void reset_standard_stream_states();

/// Sets the calling thread's capture buffer (null switches capture off); returns the previous one.
CaptureHandle set_thread_capture(CaptureHandle buffer);

/// The calling thread's capture buffer, or null.
[[nodiscard]] CaptureHandle thread_capture();

/// Turns on or off the rule that threads a capturing thread creates share its capture buffer.
void set_capture_sharing(bool on);
[[nodiscard]] bool capture_sharing();

enum class StandardStream { Output = 1, Error = 2 };

/// Writes to the calling thread's capture buffer when it has one, else to the process stream.
void write_standard(StandardStream stream, std::string_view bytes);

namespace detail {
/// Writes all of `bytes` to descriptor `fd`, retrying short writes and EINTR, and waiting for a
/// descriptor that would block (a non-blocking descriptor and a slow reader) to become writable;
/// 0, or the errno of the write that failed. Async-signal-safe.
int write_all(int fd, std::string_view bytes) noexcept;
/// As write_all, under the standard streams' lock.
int write_locked(int fd, std::string_view bytes) noexcept;
/// The lock every uncaptured write to descriptors 1 and 2 takes; the terminate rule keeps it.
std::mutex& standard_streams_lock() noexcept;
/// The calling thread's buffer without touching its ownership; the routed streams' one lookup.
[[nodiscard]] CaptureBuffer* current_capture_buffer() noexcept;
/// Routes `bytes` written to `stream` by the calling thread: its buffer, else the descriptor.
/// False when the bytes could not be written.
bool route_standard(StandardStream stream, std::string_view bytes) noexcept;
}  // namespace detail

}  // namespace vesk::runtime
