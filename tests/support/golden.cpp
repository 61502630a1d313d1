/*
 * Compares a test's output with an expected text stored in the repository, translating between the
 * file's placeholders and their values in the current run. Reading fills in source locations first
 * and the pairs given to with() after them. Regenerating goes the other way: values found in the
 * actual text become placeholders again, and the file is replaced if that changes it. It is then
 * read back and filled as usual, so both modes end in the same comparison.
 */
#include "tests/support/golden.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

#include "tests/support/text.hpp"
#include "vesk/expect.hpp"

namespace vesk::test_support {
namespace {

const std::filesystem::path source_root = VESK_SOURCE_DIR;

// The cast matters: isdigit is undefined for negative arguments, which bytes above 127 become
// where char is signed.
bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A value that starts or ends with a digit matches only where no digit continues it, so that a
// location ending in ":5" does not match the start of ":57".
bool whole_match(std::string_view text, std::size_t at, std::string_view value) {
  const std::size_t end = at + value.size();
  // `value` must not be empty, as front() and back() read it; placeholders_in skips empty values.
  const bool digit_before = at > 0 && is_digit(value.front()) && is_digit(text[at - 1]);
  const bool digit_after = end < text.size() && is_digit(value.back()) && is_digit(text[end]);
  return !digit_before && !digit_after;
}

std::string replace_whole(std::string_view text, std::string_view value,
                          std::string_view placeholder) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t hit = text.find(value); hit != std::string_view::npos;
       hit = text.find(value, hit + 1)) {
    // A rejected hit moves the search on by one character, and a hit overlapping text already
    // replaced is dropped. With value "x:5", "x:57 x:5" becomes "x:57 <P>": a 7 continues the
    // first hit, nothing continues the second.
    if (hit < start || !whole_match(text, hit, value)) continue;
    result.append(text.substr(start, hit - start)).append(placeholder);
    start = hit + value.size();
  }
  return result.append(text.substr(start));
}

// Written beside the file and renamed over it: cases that share a golden file may rewrite it at
// the same time, and none of them must read a half-written one.
void replace_file(const std::filesystem::path& path, std::string_view contents) {
  // The process id keeps concurrent processes off each other's temporary file. Staying in the same
  // directory keeps the rename within one filesystem, where it replaces the target in one step.
  const std::filesystem::path temporary = path.string() + ".new." + std::to_string(getpid());
  write_file(temporary, contents);
  std::filesystem::rename(temporary, path);
}

}  // namespace

// An empty value counts as set.
bool regenerating_goldens() {
  const char* value = std::getenv("VESK_REGENERATE_GOLDENS");
  return value != nullptr && std::string_view(value) != "0";
}

Golden::Golden(std::string path) : path_(std::move(path)) {}

Golden& Golden::at(std::string source_path) {
  source_path_ = std::move(source_path);
  return *this;
}

Golden& Golden::with(std::string placeholder, std::string value) {
  replacements_.emplace_back(std::move(placeholder), std::move(value));
  return *this;
}

std::string Golden::fill(std::string text) const {
  if (!source_path_.empty())
    text = resolve_source_locations(std::move(text), source_path_, source_root);
  // Pairs apply in the order they were added, so a later pair also sees the text that earlier ones
  // inserted.
  for (const auto& [placeholder, value] : replacements_)
    text = replace_all(text, placeholder, value);
  return text;
}

std::vector<std::pair<std::string, std::string>> Golden::locations(const std::string& text) const {
  std::vector<std::pair<std::string, std::string>> found;
  if (source_path_.empty()) return found;
  for (const std::string_view marker : {"<AT:", "<LINE:"}) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      const std::size_t end = text.find('>', at);
      if (end == std::string::npos) break;
      std::string token = text.substr(at, end - at + 1);
      // Resolved by the function fill() uses, so the pair holds the very text this token expands
      // to.
      found.emplace_back(token, resolve_source_locations(token, source_path_, source_root));
      at = end;
    }
  }
  return found;
}

std::string Golden::expected() const {
  return fill(read_file(source_root / path_));
}

std::string Golden::placeholders_in(std::string_view actual) const {
  const std::filesystem::path file = source_root / path_;
  const std::string old = std::filesystem::exists(file) ? read_file(file) : std::string();
  // Location markers are recovered from the file's current text. A file that does not exist yet
  // has none, so its first version keeps locations literal.
  std::vector<std::pair<std::string, std::string>> pairs = locations(old);
  pairs.insert(pairs.end(), replacements_.begin(), replacements_.end());
  // The longest value first, so that a value inside a longer one is not taken from it.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  std::string text(actual);
  // With "a.cpp:12:5" for an AT marker and "a.cpp:12" for a LINE marker, the shorter value first
  // would match inside the longer and leave ":5" behind.
  for (const auto& [placeholder, value] : pairs) {
    if (!value.empty()) text = replace_whole(text, value, placeholder);
  }
  return text;
}

std::string Golden::expected_for(std::string_view actual) const {
  if (regenerating_goldens()) {
    const std::filesystem::path file = source_root / path_;
    const std::string text = placeholders_in(actual);
    if (!std::filesystem::exists(file) || read_file(file) != text) {
      replace_file(file, text);
      std::cerr << "rewrote " << path_ << "\n";
    }
  }
  // Read from disk even after a rewrite, so a value that does not survive the round trip still
  // shows as a difference.
  return expected();
}

void expect_golden(const std::string& actual, const Golden& golden, std::source_location location) {
  const std::string note =
      golden.path() + " (VESK_REGENERATE_GOLDENS=1 rewrites it from this build)";
  expect_eq(actual, golden.expected_for(actual), note, location);
}

}  // namespace vesk::test_support
