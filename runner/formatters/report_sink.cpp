// Report sinks that write to descriptors or to memory, and the shared colour logic.
#include "runner/formatters/report_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runner/formatters/held_descriptor.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/process/high_descriptor.hpp"

namespace vesk::runner {
namespace {

/// Plain output to a descriptor it may own; no colour. Writes only while the descriptor still
/// refers to the file it had at the start.
class DescriptorSink final : public ReportSink {
 public:
  DescriptorSink(int fd, bool owned) : held_(fd), owned_(owned) {}
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;
  ~DescriptorSink() override {
    // A number a test took over is the test's file now.
    if (owned_ && held_.still_held()) ::close(held_.fd());
  }
  [[nodiscard]] RawTarget raw_target() const noexcept override {
    return {held_.fd_if_held(), {}, {}};
  }

 private:
  Status write_impl(std::string_view bytes) override {
    VESK_TRY(held_.check());
    return write_all(held_.fd(), bytes);
  }

  HeldDescriptor held_;
  bool owned_;
};

/// The error of a file that cannot be opened: a FIFO without a reader is told as such.
IoError open_error(const std::string& path, int error_number) {
  struct stat status {};
  if (error_number == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
    return IoError{"a FIFO that no process reads (os error " + std::to_string(ENXIO) + ")"};
  }
  return IoError::from_errno(error_number);
}

}  // namespace

Status ReportSink::put_colored(std::string_view word, TermColor color, bool colored) {
  if (!colored || !is_terminal()) return emit(word);
  const std::optional<std::string> escape = color_escape(color);
  if (!escape) return emit(word);
  // One write, so that a word is never left in colour by a partial failure of later pieces.
  std::string piece = *escape;
  piece += word;
  piece += reset_escape();
  return emit(piece);
}

void SinkWriter::append(std::string_view text) {
  if (!status_.ok() || text.empty()) return;
  if (buffer_.size() + text.size() <= buffer_bytes) {
    buffer_.append(text);
    return;
  }
  status_ = finish();
  if (!status_.ok()) return;
  if (text.size() >= buffer_bytes) {
    status_ = sink_.put_plain(text);
  } else {
    buffer_.append(text);
  }
}

Status SinkWriter::finish() {
  if (status_.ok() && !buffer_.empty()) status_ = sink_.put_plain(buffer_);
  buffer_.clear();
  return status_;
}

Status ReportSink::emit(std::string_view piece) {
  if (!grouping_) return write_impl(piece);
  if (group_.size() + piece.size() > group_limit) {
    // A long text (a captured output shown) goes out now, after what the group holds, so the
    // group never holds a copy of it.
    if (!group_.empty()) VESK_TRY(write_impl(group_));
    group_.clear();
    if (piece.size() > group_limit) return write_impl(piece);
  }
  group_.append(piece);
  return ok_status();
}

Status ReportSink::end_group() {
  grouping_ = false;
  if (group_.empty()) return ok_status();
  const Status written = write_impl(group_);
  group_.clear();
  return written;
}

namespace {
std::atomic<int> standard_output{STDOUT_FILENO};
}  // namespace

int standard_output_descriptor() noexcept {
  return standard_output.load(std::memory_order_relaxed);
}

void set_standard_output_descriptor(int fd) noexcept {
  standard_output.store(fd, std::memory_order_relaxed);
}

Status write_all(int fd, std::string_view bytes) {
  // The standard descriptors are shared with uncaptured test output and the terminate rule, which
  // keeps their lock for good once the process is ending.
  const bool standard =
      fd == STDOUT_FILENO || fd == STDERR_FILENO || fd == standard_output_descriptor();
  const int error =
      standard ? runtime::detail::write_locked(fd, bytes) : runtime::detail::write_all(fd, bytes);
  if (error != 0) return IoError::from_errno(error);
  return ok_status();
}

IoResult<std::unique_ptr<ReportSink>> make_file_sink(const std::string& path) {
  // Never blocks: a FIFO without a reader fails at once (ENXIO) instead of holding the run.
  int fd =
      ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return open_error(path, errno);
  // Up where a test's stray writes to descriptors it never opened do not reach it.
  fd = runtime::move_high(fd);
  // Writes wait for room again: a FIFO with a reader is read at its reader's pace.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return IoError::from_errno(error);
  }
  return std::unique_ptr<ReportSink>(std::make_unique<DescriptorSink>(fd, true));
}

std::unique_ptr<ReportSink> make_plain_sink(int fd) {
  return std::make_unique<DescriptorSink>(fd, false);
}

void StringSink::fail_after(std::size_t writes, IoError error) {
  writes_left_ = writes;
  error_ = std::move(error);
}

Status StringSink::write_impl(std::string_view bytes) {
  if (writes_left_) {
    if (*writes_left_ == 0) return error_;
    --*writes_left_;
  }
  text_.append(bytes);
  return ok_status();
}

std::optional<std::string> StringSink::color_escape(TermColor color) const {
  if (!fake_terminal_) return {};
  return "<c " + std::to_string(static_cast<int>(color)) + ">";
}

std::string StringSink::reset_escape() const {
  return fake_terminal_ ? "</c>" : "";
}

}  // namespace vesk::runner
