// Per-thread capture of printed output.
//
// Captured, once install_capture_streams() has run, into the buffer of the thread that writes:
// everything written through std::cout, std::cerr and std::clog, and everything the runtime
// writes through write_standard (the failure report and the uncaught-exception report). A thread
// started through spawn_thread while the sharing rule is on starts with its creator's buffer.
//
// Not captured (goes to the process's descriptors as usual): the wide streams (std::wcout and
// friends), C stdio (printf, puts, fprintf to stdout or stderr), direct write(2) calls on
// descriptors 1 and 2, output of child processes, threads started by other means (std::thread,
// pthread_create), the stack-overflow line and the terminate rule's report (both written straight
// to descriptor 2, since they come from a dying process).
//
// A thread without a buffer writes through the standard C++ streams straight to its descriptor,
// one write(2) per insertion and nothing buffered, under one process-wide lock. That output no
// longer passes through C stdio's buffer, so its order relative to printf output is not kept.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// Bytes one test printed; shared by the test's thread and the threads it starts.
class CaptureBuffer {
 public:
  void append(std::string_view bytes);
  /// A copy of everything appended so far.
  [[nodiscard]] std::string contents() const;
  /// Hands the bytes to `visit` without locking or allocating, for a dying process's last report.
  void for_each_chunk_unlocked(void (*visit)(void* context, std::string_view bytes),
                               void* context) const noexcept;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

/// Routes the three standard C++ streams through the per-thread capture. Idempotent; call before
/// any thread captures. Uncaptured threads write straight to descriptors 1 and 2, unbuffered.
void install_capture_streams();

/// Sets the calling thread's capture buffer (null switches capture off); returns the previous one.
CaptureHandle set_thread_capture(CaptureHandle buffer);

/// The calling thread's capture buffer, or null.
[[nodiscard]] CaptureHandle thread_capture();

/// Turns on or off the rule that threads started through spawn_thread share their creator's
/// capture buffer.
void set_capture_sharing(bool on);
[[nodiscard]] bool capture_sharing();

enum class StandardStream { Output = 1, Error = 2 };

/// Writes to the calling thread's capture buffer when it has one, else to the process stream.
void write_standard(StandardStream stream, std::string_view bytes);

namespace detail {
/// Writes all of `bytes` to descriptor `fd`, retrying short writes and EINTR; 0, or the errno of
/// the write that failed.
int write_all(int fd, std::string_view bytes) noexcept;
/// As write_all, under the standard streams' lock.
int write_locked(int fd, std::string_view bytes) noexcept;
/// The lock every uncaptured write to descriptors 1 and 2 takes; the terminate rule keeps it.
std::mutex& standard_streams_lock() noexcept;
}  // namespace detail

}  // namespace vesk::runtime
