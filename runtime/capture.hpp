// Per-thread capture of printed output.
//
// Captured: everything written through std::cout, std::cerr and std::clog (and their wide
// counterparts are not used by this project) by a thread whose capture buffer is set, including
// the failure report. Threads started through spawn_thread share their creator's buffer while the
// sharing rule is on. Not captured: direct writes to a file descriptor (write(2)), C stdio
// (printf, fputs to stdout/stderr), and output of child processes.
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

}  // namespace vesk::runtime
