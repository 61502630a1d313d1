// The tag lists of the process's descriptors, each kept once for the rest of the process: a
// descriptor holds only a list's number.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/descriptor.hpp"
#include "vesk/failure.hpp"

namespace vesk {
namespace {

// Never destroyed: a descriptor may be read by a test still running at an exit.
struct KeptLists {
  std::mutex lock;
  std::deque<std::vector<std::string>> lists;  ///< Stable addresses; list N is lists[N - 1].
  std::map<std::vector<std::string>, std::uint32_t> numbers;
};

KeptLists& kept_lists() {
  static KeptLists* const instance = new KeptLists;
  return *instance;
}

// Three bytes of alignment 1 fill the room the descriptor had after its flags.
static_assert(sizeof(TagList) == 3 && alignof(TagList) == 1);

constexpr std::uint32_t most_lists = (1U << 24U) - 1;

// Each tag once, at its first place.
std::vector<std::string> without_repeats(std::vector<std::string> tags) {
  std::vector<std::string> once;
  once.reserve(tags.size());
  for (std::string& tag : tags) {
    if (std::find(once.begin(), once.end(), tag) == once.end()) once.push_back(std::move(tag));
  }
  return once;
}

const std::vector<std::string>& list_of(std::uint32_t number) {
  KeptLists& kept = kept_lists();
  const std::scoped_lock guard(kept.lock);
  return kept.lists[number - 1];
}

}  // namespace

TagList::TagList(std::initializer_list<std::string_view> tags) {
  if (tags.size() != 0) keep(std::vector<std::string>(tags.begin(), tags.end()));
}

TagList::TagList(const std::vector<std::string>& tags) {
  if (!tags.empty()) keep(tags);
}

void TagList::keep(std::vector<std::string> tags) {
  std::vector<std::string> once = without_repeats(std::move(tags));
  KeptLists& kept = kept_lists();
  const std::scoped_lock guard(kept.lock);
  auto [at, added] = kept.numbers.try_emplace(std::move(once), 0);
  if (added) {
    if (kept.lists.size() == most_lists) {
      kept.numbers.erase(at);
      raise_failure("more than " + std::to_string(most_lists) + " different lists of tags");
    }
    kept.lists.push_back(at->first);
    at->second = static_cast<std::uint32_t>(kept.lists.size());
  }
  const std::uint32_t number = at->second;
  index_[0] = static_cast<unsigned char>(number & 0xFFU);
  index_[1] = static_cast<unsigned char>((number >> 8U) & 0xFFU);
  index_[2] = static_cast<unsigned char>((number >> 16U) & 0xFFU);
}

const std::string* TagList::begin() const noexcept {
  return empty() ? nullptr : list_of(index()).data();
}

const std::string* TagList::end() const noexcept {
  if (empty()) return nullptr;
  const std::vector<std::string>& list = list_of(index());
  return list.data() + list.size();
}

}  // namespace vesk
