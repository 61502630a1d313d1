/*
 * Passes tagged records from a child process to the runner through a fixed-size memory file.
 * ResultChannel creates the file and later reads it by descriptor; the child maps it with
 * attach_result_channel, which must succeed before send_child_record can store anything. Senders
 * claim space by advancing a shared counter, fill it, and set the tag last. The bytes live in the
 * shared file, so records already sent outlast a child that ends abruptly.
 */
#include "runtime/process/result_channel.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "runtime/process/high_descriptor.hpp"

namespace vesk::runtime {
namespace {

// The whole file: a header of two counters, then the records. Pages the child never touches cost
// nothing, so the size bounds what the runner reads rather than what every child uses.
constexpr std::size_t channel_size = std::size_t{8} << 20;
constexpr std::size_t header_size = 8;
constexpr std::size_t area_size = channel_size - header_size;
// One tag byte, then the payload length as eight hex digits.
constexpr std::size_t record_header = 9;

// In the child: the mapped channel; null when there is none.
std::byte* mapped = nullptr;

std::atomic_ref<std::uint32_t> used_bytes(std::byte* base) noexcept {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base));
}

std::atomic_ref<std::uint32_t> lost_records(std::byte* base) noexcept {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base + 4));
}

// Room for `size` bytes of records, or none (and a lost record counted) when they do not fit.
std::byte* reserve(std::size_t size) noexcept {
  std::atomic_ref<std::uint32_t> used = used_bytes(mapped);
  std::uint32_t at = used.load(std::memory_order_relaxed);
  do {
    // The first test keeps the subtraction from wrapping if the counter already holds more than
    // the area.
    if (at > area_size || size > area_size - at) {
      lost_records(mapped).fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
  } while (!used.compare_exchange_weak(at, static_cast<std::uint32_t>(at + size),
                                       std::memory_order_relaxed));
  return mapped + header_size + at;
}

bool read_exact(int fd, char* to, std::size_t size, off_t offset) {
  while (size != 0) {
    const ssize_t count = ::pread(fd, to, size, offset);
    if (count < 0 && errno == EINTR) continue;
    // End of file counts as failure too, so a short file never yields a partly filled buffer.
    if (count <= 0) return false;
    to += count;
    size -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

std::uint32_t header_value(const char* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

ChannelContents read_records(std::string_view bytes) {
  ChannelContents contents;
  // A zero tag marks space claimed but never completed; reading stops there, and records behind it
  // are dropped too.
  while (bytes.size() >= record_header && bytes.front() != 0) {
    std::uint32_t length = 0;
    const char* const digits = bytes.data() + 1;
    const auto [end, error] = std::from_chars(digits, digits + 8, length, 16);
    // Requiring all eight digits rejects a shorter number: "R00000003abc" is tag R, length 3 and
    // payload "abc", 12 bytes in all.
    if (error != std::errc() || end != digits + 8 || bytes.size() - record_header < length) {
      contents.fault = "left bytes that are not a record in its result channel";
      break;
    }
    contents.records.push_back({bytes.front(), std::string(bytes.substr(record_header, length))});
    bytes.remove_prefix(record_header + length);
  }
  return contents;
}

ResultChannel::ResultChannel() noexcept {
  const int fd = ::memfd_create("vesk-results", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, channel_size) != 0) {
    // Saved before close, which may change errno.
    error_ = errno;
    if (fd >= 0) ::close(fd);
    return;
  }
  fd_ = move_high(fd);
}

ResultChannel::~ResultChannel() {
  if (fd_ >= 0) ::close(fd_);
}

ChannelContents ResultChannel::read() const {
  std::string header(header_size, '\0');
  if (fd_ < 0 || !read_exact(fd_, header.data(), header.size(), 0)) return {};
  const std::uint32_t used = header_value(header.data());
  // The child can write to the header, so its count is capped before it sizes a buffer.
  std::string area(std::min<std::size_t>(used, area_size), '\0');
  if (!read_exact(fd_, area.data(), area.size(), header_size)) return {};
  ChannelContents contents = read_records(area);
  // A malformed record's fault takes precedence over the lost count.
  if (contents.fault.empty() && header_value(header.data() + 4) != 0) {
    contents.fault = "it sent more than its result channel holds (" +
                     std::to_string(channel_size >> 20) + " MiB), and a record was lost";
  }
  return contents;
}

bool attach_result_channel(int fd) noexcept {
  struct stat status {};
  bool attached = false;
  if (::fstat(fd, &status) == 0 && static_cast<std::size_t>(status.st_size) == channel_size) {
    void* const base = ::mmap(nullptr, channel_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) {
      mapped = static_cast<std::byte*>(base);
      attached = true;
    }
  }
  ::close(fd);
  return attached;
}

bool send_child_record(char tag, std::string_view payload) noexcept {
  // Tag 0 is refused because read_records takes it for the end of the records.
  if (mapped == nullptr || tag == 0) return false;
  std::byte* const room = reserve(record_header + payload.size());
  if (room == nullptr) return false;
  auto length = static_cast<std::uint32_t>(payload.size());
  // Fills the digits from the last to the first: length 26 becomes "0000001a".
  for (int i = 8; i >= 1; --i) {
    room[i] = static_cast<std::byte>("0123456789abcdef"[length & 0xfU]);
    length >>= 4U;
  }
  if (!payload.empty()) std::memcpy(room + record_header, payload.data(), payload.size());
  // The tag last: until it is set the runner reads the record as not sent.
  std::atomic_ref<std::byte>(room[0]).store(static_cast<std::byte>(tag), std::memory_order_release);
  return true;
}

std::size_t largest_record_payload() noexcept {
  // Fits only while the area is still empty; after an earlier record, a payload this long is
  // counted as lost.
  return area_size - record_header;
}

}  // namespace vesk::runtime
