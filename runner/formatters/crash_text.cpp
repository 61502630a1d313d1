/*
 * Puts text, numbers and durations on a descriptor without allocating. Appended pieces gather in
 * the fixed buffer and reach write_out when the next piece does not fit, on flush or on
 * destruction. Numbers and seconds are first formatted into stack arrays with std::to_chars, then
 * appended like other text. After a write error the stored descriptor becomes -1, so later output
 * is dropped and callers are not told.
 */
#include "runner/formatters/crash_text.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace vesk::runner {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

double split_seconds(std::chrono::nanoseconds value) noexcept {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(value);
  const auto nanos = value - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace

void RawWriter::append(std::string_view text) noexcept {
  if (text.empty()) return;  // An empty view may have no data at all, which memcpy may not get.
  // The subtraction cannot wrap, because used_ stays at or below 4096. Flushing first keeps the
  // bytes in order: with 4000 held, a piece of 200 is copied into the emptied buffer, while one of
  // 5000 goes straight to write_out.
  if (text.size() > sizeof buffer_ - used_) {
    flush();
    if (text.size() > sizeof buffer_) {
      write_out(text);
      return;
    }
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void RawWriter::append_decimal(std::uint64_t value) noexcept {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(error);  // 24 digits hold every 64-bit value.
  append({digits, static_cast<std::size_t>(end - digits)});
}

void RawWriter::flush() noexcept {
  write_out({buffer_, used_});
  used_ = 0;
}

void RawWriter::write_out(std::string_view bytes) noexcept {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written >= 0) {
      // write may take only part of the bytes, so the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd_, POLLOUT, 0};
      // Without this wait, a full non-blocking pipe would make the loop spin. The result is
      // ignored because the next write shows what happened.
      static_cast<void>(::poll(&ready, 1, -1));
    } else if (errno != EINTR) {
      fd_ = -1;  // Nothing is left to report the error to.
    }
  }
}

namespace crash_detail {

std::string_view xml_forbidden_form(std::string_view character, std::span<char, 16> room) noexcept {
  unsigned code_point = 0;
  const auto lead = static_cast<unsigned char>(character.front());
  if (character.size() == 1 && lead < 0x20U && lead != '\t' && lead != '\n' && lead != '\r') {
    code_point = lead;
  } else if (character == "\xEF\xBF\xBE") {
    code_point = 0xFFFEU;
  } else if (character == "\xEF\xBF\xBF") {
    code_point = 0xFFFFU;
  } else {
    return {};
  }
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = hex_digits[code_point & 0xFU];
    code_point >>= 4U;
  } while (code_point != 0);
  std::size_t used = 0;
  room[used++] = '\\';
  room[used++] = 'u';
  room[used++] = '{';
  while (count > 0) room[used++] = digits[--count];
  room[used++] = '}';
  return {room.data(), used};
}

}  // namespace crash_detail

void put_seconds(RawWriter& out, std::chrono::nanoseconds value, int decimals) noexcept {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, split_seconds(value),
                                          std::chars_format::fixed, decimals);
  if (error != std::errc{}) return;
  out.append({text, static_cast<std::size_t>(end - text)});
  out.append("s");
}

void put_shortest_seconds(RawWriter& out, std::chrono::nanoseconds value) noexcept {
  char text[400];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, split_seconds(value), std::chars_format::fixed);
  if (error != std::errc{}) return;
  out.append({text, static_cast<std::size_t>(end - text)});
}

}  // namespace vesk::runner
