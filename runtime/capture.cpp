/*
 * Routes text printed through the standard C++ streams, or through write_standard, to the calling
 * thread's capture buffer, or to descriptor 1 or 2 when it has none. The handle is thread-local,
 * so the destination is looked up on each write and can change between two insertions. Buffers
 * guard their bytes with their own mutex, while uncaptured writes share one process-wide lock.
 */
#include "runtime/capture.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <streambuf>
#include <utility>

namespace vesk::runtime {

namespace {

thread_local CaptureHandle current_capture;
std::atomic<bool> sharing_rule{false};

// Shared by every thread writing to one standard stream, so it keeps no put area: each insertion
// reaches overflow or xsputn and is routed by the calling thread's capture at that moment.
class RoutingStreambuf final : public std::streambuf {
 public:
  explicit RoutingStreambuf(int fd) : fd_(fd) {}

 protected:
  // Flushing with eof has nothing to write, so it reports success with a value other than eof.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char byte = traits_type::to_char_type(ch);
    return route({&byte, 1}) ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (count <= 0) return 0;
    // A failed write counts as 0 bytes even if some went out, which makes the stream set badbit.
    return route({bytes, static_cast<std::size_t>(count)}) ? count : 0;
  }

  int sync() override { return 0; }

 private:
  bool route(std::string_view bytes) const {
    if (current_capture) {
      current_capture->append(bytes);
      return true;
    }
    return detail::write_locked(fd_, bytes) == 0;
  }

  int fd_;
};

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

void CaptureBuffer::for_each_chunk_unlocked(void (*visit)(void* context, std::string_view bytes),
                                            void* context) const noexcept {
  // Reads without the mutex, because a dying thread may already hold it.
  if (!bytes_.empty()) visit(context, bytes_);
}

void install_capture_streams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: threads abandoned at exit may still print.
    static auto* const output = new RoutingStreambuf(1);
    static auto* const error = new RoutingStreambuf(2);
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
    std::clog.rdbuf(error);
  });
}

CaptureHandle set_thread_capture(CaptureHandle buffer) {
  return std::exchange(current_capture, std::move(buffer));
}

CaptureHandle thread_capture() {
  return current_capture;
}

void set_capture_sharing(bool on) {
  sharing_rule.store(on, std::memory_order_relaxed);
}

bool capture_sharing() {
  return sharing_rule.load(std::memory_order_relaxed);
}

void write_standard(StandardStream stream, std::string_view bytes) {
  if (current_capture) {
    current_capture->append(bytes);
    return;
  }
  // The enumerators' values are the descriptor numbers, so the cast needs no table.
  detail::write_locked(static_cast<int>(stream), bytes);
}

namespace detail {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write only the rest is retried: if 4 of 10 bytes went out, the next call gets
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int write_locked(int fd, std::string_view bytes) noexcept {
  // The mutex is not recursive, so a caller already holding it must use write_all instead.
  const std::lock_guard lock(standard_streams_lock());
  return write_all(fd, bytes);
}

std::mutex& standard_streams_lock() noexcept {
  // Never destroyed: the terminate rule holds it until the process ends.
  static auto* const lock = new std::mutex;
  return *lock;
}

}  // namespace detail

}  // namespace vesk::runtime
