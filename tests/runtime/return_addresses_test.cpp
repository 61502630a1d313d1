// Return addresses taken as a signal handler takes them and named afterwards, and the form they
// travel in to another process of the same executable (object and offset), moved back to this
// process's loads.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/return_addresses.hpp"

namespace return_addresses {

// Not inlined and not in an anonymous namespace: its frame has this name with or without debug
// information.
std::vector<std::uintptr_t> taken_here();

[[gnu::noinline]] std::vector<std::uintptr_t> taken_here() {
  vesk::runtime::prepare_return_addresses();
  std::vector<std::uintptr_t> addresses(64);
  addresses.resize(vesk::runtime::take_return_addresses(addresses));
  return addresses;
}

namespace {

using namespace vesk::runtime;

VESK_TEST(taken_addresses_are_named_later_innermost_first) {
  const std::vector<std::uintptr_t> addresses = taken_here();
  vesk::check_ge(addresses.size(), std::size_t{2});
  const std::string text = symbolise_backtrace(addresses, BacktraceStyle::Full);
  vesk::check_starts_with(text, "stack backtrace:\n   0: 0x");
  vesk::expect_contains(text, " - return_addresses::taken_here()\n");
  // The taking function's own frame is left out: the first frame is its caller.
  vesk::expect_lacks(text, "take_return_addresses");
}

enum class Holder { Executable, Library, Nothing };

struct TravelCase {
  const char* label;
  std::uintptr_t address;
  Holder holder;
};

VESK_TEST(an_address_travels_as_its_object_and_offset) {
  const TravelCase cases[] = {
      {"the executable's code", reinterpret_cast<std::uintptr_t>(&taken_here), Holder::Executable},
      {"the C library's code", reinterpret_cast<std::uintptr_t>(&::getpid), Holder::Library},
      {"no object", 16, Holder::Nothing},
  };
  for (const TravelCase& c : cases) {
    const auto note = vesk::context(c.label);
    const ObjectAddress moved = object_address(c.address);
    if (c.holder == Holder::Nothing) {
      VESK_EXPECT(moved.object == nullptr);
      vesk::expect_eq(moved.offset, c.address);
      continue;
    }
    VESK_CHECK(moved.object != nullptr);
    vesk::expect_eq(std::string_view(moved.object).empty(), c.holder == Holder::Executable,
                    moved.object);
    vesk::expect_eq(address_in_this_process(moved.object, moved.offset), c.address);
  }
  vesk::expect_eq(address_in_this_process("no such object", 0), std::uintptr_t{0});
}

}  // namespace
}  // namespace return_addresses
