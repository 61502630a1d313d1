#include "runtime/process/sent_addresses.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/return_addresses.hpp"

namespace vesk::runtime {
namespace {

// Text in a fixed room, for a signal handler; the caller asks first whether a line fits.
class Room {
 public:
  explicit Room(std::span<char> room) noexcept : room_(room) {}
  [[nodiscard]] bool fits(std::size_t size) const noexcept { return size <= room_.size() - used_; }
  void add(std::string_view text) noexcept {
    std::memcpy(room_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  [[nodiscard]] std::size_t used() const noexcept { return used_; }

 private:
  std::span<char> room_;
  std::size_t used_ = 0;
};

// One line per address, the interrupted one first: "x OFFSET" in the executable, "o OFFSET PATH"
// in another loaded object, "- ADDRESS" in none; hexadecimal. False when the line does not fit.
bool add_address(Room& room, std::uintptr_t address) noexcept {
  const ObjectAddress place = object_address(address);
  const char kind = place.object == nullptr ? '-' : *place.object == '\0' ? 'x' : 'o';
  char digits[2 * sizeof(std::uintptr_t)];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), place.offset, 16);
  const std::string_view offset(digits, static_cast<std::size_t>(end - digits));
  const std::string_view object = kind == 'o' ? place.object : "";
  if (!room.fits(2 + offset.size() + (object.empty() ? 0 : 1 + object.size()) + 1)) return false;
  const char head[2] = {kind, ' '};
  room.add({head, 2});
  room.add(offset);
  if (!object.empty()) {
    room.add(" ");
    room.add(object);
  }
  room.add("\n");
  return true;
}

std::uintptr_t address_here(std::string_view line) {
  if (line.size() < 3) return 0;
  const std::size_t space = line.find(' ', 2);
  const std::string_view digits = line.substr(2, space - 2);
  std::uintptr_t offset = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), offset, 16);
  switch (line[0]) {
    case 'x':
      return address_in_this_process("", offset);
    case 'o':
      if (space == std::string_view::npos) return 0;
      return address_in_this_process(line.substr(space + 1), offset);
    default:
      return 0;  // Nothing of this process lies there.
  }
}

}  // namespace

std::size_t encode_return_addresses(const ThreadAddresses& taken, std::span<char> into) noexcept {
  Room room(into);
  if (taken.addresses.empty()) return 0;
  if (!add_address(room, taken.interrupted)) return 0;
  for (const std::uintptr_t address : taken.addresses) {
    if (!add_address(room, address)) break;  // The outer frames are the ones left out.
  }
  return room.used();
}

std::string name_return_addresses(std::string_view payload) {
  std::vector<std::uintptr_t> addresses;
  std::uintptr_t interrupted = 0;
  bool first = true;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    const std::uintptr_t address = address_here(payload.substr(0, end));
    if (first) {
      interrupted = address;
    } else {
      addresses.push_back(address);
    }
    first = false;
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
  }
  if (addresses.empty()) return {};
  return symbolise_backtrace(addresses, hang_backtrace_style(), interrupted);
}

}  // namespace vesk::runtime
