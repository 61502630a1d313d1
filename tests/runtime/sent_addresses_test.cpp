// Return addresses sent to another process as their objects and offsets, the way a timed-out
// isolated test's process sends its test thread's: the receiver names the same frames as the
// sender would have, and a room too small for them all leaves out the outermost frames.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/return_addresses.hpp"
#include "runtime/process/sent_addresses.hpp"

namespace sent_addresses {

// Not inlined and not in an anonymous namespace: its frame has this name with or without debug
// information.
std::vector<std::uintptr_t> taken_here();

[[gnu::noinline]] std::vector<std::uintptr_t> taken_here() {
  vesk::runtime::prepare_return_addresses();
  std::vector<std::uintptr_t> addresses(64);
  addresses.resize(vesk::runtime::take_return_addresses(addresses));
  // One in the C library and one in no object, beside the executable's.
  addresses.push_back(reinterpret_cast<std::uintptr_t>(&::getpid) + 1);
  addresses.push_back(16);
  return addresses;
}

namespace {

using namespace vesk::runtime;

VESK_TEST(receiver_names_the_frames_the_sender_took) {
  const std::vector<std::uintptr_t> addresses = taken_here();
  const std::uintptr_t interrupted = addresses.front();
  std::vector<char> room(64 * 1024);
  const std::size_t used = encode_return_addresses({addresses, interrupted}, room);
  const std::string named = name_return_addresses({room.data(), used});
  // Nothing of this process lies at 16: it travels as no address, which names as 0.
  std::vector<std::uintptr_t> expected = addresses;
  expected.back() = 0;
  vesk::expect_eq(named, symbolise_backtrace(expected, hang_backtrace_style(), interrupted));
  vesk::expect_contains(named, ": sent_addresses::taken_here()\n");
}

VESK_TEST(a_small_room_keeps_the_innermost_frames) {
  const std::vector<std::uintptr_t> addresses = taken_here();
  std::vector<char> whole(64 * 1024);
  const std::size_t all = encode_return_addresses({addresses, addresses.front()}, whole);
  // Room for the interrupted address and the first two frames: the first three lines.
  std::size_t three = 0;
  for (int line = 0; line < 3; ++line)
    three = std::string_view(whole.data(), all).find('\n', three) + 1;
  std::vector<char> room(three + 1);
  const std::size_t used = encode_return_addresses({addresses, addresses.front()}, room);
  vesk::expect_eq(std::string(room.data(), used), std::string(whole.data(), three));
  vesk::expect_eq(
      name_return_addresses({room.data(), used}),
      symbolise_backtrace({addresses.data(), 2}, hang_backtrace_style(), addresses.front()));
}

VESK_TEST(nothing_taken_sends_nothing) {
  std::vector<char> room(64);
  vesk::expect_eq(encode_return_addresses({}, room), std::size_t{0});
  vesk::expect_eq(name_return_addresses(""), "");
}

}  // namespace
}  // namespace sent_addresses
