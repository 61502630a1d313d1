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
// stdout) are routed the same way by their stand-ins (capture/stdio_capture.cpp), since the
// routed stdout is byte-oriented and the C library would refuse them.
//
// Not captured (goes to the process's descriptors as usual): direct write(2) calls on descriptors
// 1 and 2, output of child processes (a forked child drops its copy of the buffer, so its stdio
// reaches the descriptors too), the stack-overflow line and the terminate rule's report (both
// written straight to descriptor 2, since they come from a dying process), and what a test's
// threads print once the test has been reported (the buffer is handed over for good).
//
// The stream objects belong to the process: a test that breaks one's state (badbit, flags) affects
// the tests running beside it; every test starts with clean states (reset_standard_stream_states).
//
// A thread without a buffer writes through the routed streams straight to its descriptor, one
// write(2) per call and nothing buffered, under one process-wide lock.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::runtime {

class CaptureBuffer;

/// What a test printed, handed over from its buffer without copying: the buffer's chunks, shared
/// by every copy of this value and released with the last one, then text appended to this copy.
class CapturedOutput {
 public:
  CapturedOutput() = default;
  /// A copy of `text`, as if it had been printed.
  CapturedOutput(std::string_view text) : tail_(text) {}        // NOLINT: as a string is.
  CapturedOutput(const char* text) : tail_(text) {}             // NOLINT
  CapturedOutput(std::string text) : tail_(std::move(text)) {}  // NOLINT

  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  /// Number of bytes held.
  [[nodiscard]] std::size_t size() const noexcept;
  /// Adds `text` at the end of this copy only.
  CapturedOutput& operator+=(std::string_view text) {
    tail_ += text;
    return *this;
  }
  /// Calls `visit(std::string_view)` with the bytes in order, piece by piece (no piece empty).
  template <typename Visit>
  void for_each_piece(Visit&& visit) const {
    visit_pieces(
        [](void* context, std::string_view piece) { (*static_cast<Visit*>(context))(piece); },
        &visit);
  }
  /// All the bytes in one string.
  [[nodiscard]] std::string to_string() const;
  explicit operator std::string() const { return to_string(); }

  friend bool operator==(const CapturedOutput& a, const CapturedOutput& b) {
    return a.to_string() == b.to_string();
  }
  template <typename Text>
  requires std::convertible_to<const Text&, std::string_view>
  friend bool operator==(const CapturedOutput& a, const Text& b) {
    return a.to_string() == std::string_view(b);
  }

 private:
  friend class CaptureBuffer;
  struct Chunks;
  void visit_pieces(void (*visit)(void* context, std::string_view piece), void* context) const;

  std::shared_ptr<const Chunks> chunks_;
  std::string tail_;
};

/// Bytes one test printed; shared by the test's thread and the threads it starts. Grows by
/// chunks (64 KiB doubling to 64 MiB) and never moves what it holds.
///
/// The thread that first sets it as its capture buffer owns it: while no other thread has it
/// (thread_capture hands it out for sharing, and a set_thread_capture on another thread shares
/// it), the owner's appends take no lock. contents, size and take run on the owner's thread,
/// while the buffer is shared, or once the writers are done.
class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  ~CaptureBuffer();
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;

  /// Appends `bytes`; any thread may call it. False once the buffer has been handed over: the
  /// caller writes them elsewhere. Throws std::bad_alloc when no chunk can be had.
  bool append(std::string_view bytes);
  /// Writes what it has into the room `fill(context, room, size)` is given.
  using Fill = std::ptrdiff_t (*)(void* context, char* room, std::size_t size);
  /// Appends in one piece the bytes `fill` writes straight into the buffer: it returns their
  /// count and writes them when the count is below `size` (else it is called once more, with room
  /// enough), or returns a negative count for none; false then, and once the buffer has been
  /// handed over, without calling `fill`. Any thread may call it. Throws
  /// std::bad_alloc when no chunk can be had; nothing is appended then.
  bool append_filled(Fill fill, void* context);
  /// A copy of everything appended so far.
  [[nodiscard]] std::string contents() const;
  /// Everything appended so far, handed over without a copy; the buffer is left empty.
  [[nodiscard]] CapturedOutput take();
  /// As take, for the report of the test whose buffer this is: from now on appends are refused,
  /// so what threads the test left behind print goes to the descriptors, not into a buffer no one
  /// reads (write_standard, detail::route_standard).
  [[nodiscard]] CapturedOutput hand_over();
  /// Number of bytes held.
  [[nodiscard]] std::size_t size() const;
  /// Visits the bytes appended so far, in order, chunk by chunk: no lock, no allocation, so a
  /// signal handler may call it. A concurrent append may or may not be seen; must not run
  /// concurrently with take() or the destructor.
  void for_each_chunk_unlocked(void (*visit)(void* context, std::string_view bytes),
                               void* context) const noexcept;

  /// From now on every append takes the lock: another thread may write too.
  void share() noexcept { shared_.store(true, std::memory_order_relaxed); }
  /// Makes the calling thread the owner unless the buffer has one; shares it when the owner is
  /// another thread.
  void adopt() noexcept;

 private:
  friend class CapturedOutput;
  struct Chunk;
  void add_chunk(std::size_t at_least);
  bool append_unlocked(std::string_view bytes);
  bool append_filled_unlocked(Fill fill, void* context);
  // Asks for the pages ahead of `used` bytes of the last chunk to be faulted in off this thread.
  void prefault_from(std::size_t used) noexcept;
  [[nodiscard]] bool owned_here() const noexcept;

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
  std::atomic<const void*> owner_{nullptr};
  std::atomic<bool> shared_{false};
  std::atomic<bool> handed_over_{false};
  std::atomic<Chunk*> head_{nullptr};
  Chunk* tail_ = nullptr;
  std::size_t size_ = 0;
  // Where in the last chunk the next prefault request is due; never, for small chunks.
  std::size_t prefault_mark_ = static_cast<std::size_t>(-1);
  // How far into the last chunk faulting in has been asked for.
  std::size_t prefault_end_ = 0;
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

/// Sets the calling thread's capture buffer (null switches capture off) and adopts it; returns the
/// previous one.
CaptureHandle set_thread_capture(CaptureHandle buffer);

/// The calling thread's capture buffer, or null; it is shared from now on, as the handle may
/// reach another thread.
[[nodiscard]] CaptureHandle thread_capture();

/// Turns on or off the rule that threads a capturing thread creates share its capture buffer.
void set_capture_sharing(bool on);
[[nodiscard]] bool capture_sharing();

enum class StandardStream { Output = 1, Error = 2 };

/// Writes to the calling thread's capture buffer when it has one that still takes bytes, else to
/// the process stream.
void write_standard(StandardStream stream, std::string_view bytes);

/// For the rest of the process, output no running test takes (that of a test already reported,
/// and of threads the C library started for itself, such as a SIGEV_THREAD timer's callback)
/// goes to standard error: standard output holds a machine-readable document.
void keep_stray_output_off_standard_output() noexcept;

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
/// Marks the calling thread as one the program started (through the pthread_create stand-in or
/// the runtime's own threads), as opposed to one the C library started for itself.
void note_thread_started_by_program() noexcept;
/// Writes `bytes` that no capture buffer takes, under the standard streams' lock: to `stream`'s
/// descriptor, or to standard error for stray output (keep_stray_output_off_standard_output).
/// 0, or the errno of the write that failed.
/// A program's thread's bytes for standard output are held while a HeldOutputScope is alive
/// (held_output.hpp).
int write_uncaptured(StandardStream stream, std::string_view bytes) noexcept;
/// Holds the bytes `fill` writes (CaptureBuffer::append_filled's contract) as output a thread
/// without a capture buffer wrote to standard output; false when they are not held.
bool hold_uncaptured_output(CaptureBuffer::Fill fill, void* context) noexcept;
/// Routes `bytes` written to `stream` by the calling thread: its buffer, else the descriptor.
/// False when the bytes could not be written.
bool route_standard(StandardStream stream, std::string_view bytes) noexcept;
/// As route_standard, for wide text, written as UTF-8 whatever the locale (U+FFFD for what is no
/// Unicode scalar value).
bool route_wide_standard(StandardStream stream, std::wstring_view text) noexcept;
/// Tells the C stdio output functions which streams are the routed stdout and stderr, so that a
/// capturing thread's calls on them format straight into its buffer.
void set_routed_files(std::FILE* output, std::FILE* error) noexcept;
}  // namespace detail

}  // namespace vesk::runtime
