// What an executable tells the runner about each of its tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/test_function.hpp"

namespace vesk {

/// Whether a test passes by returning or by failing.
struct ExpectedFailure {
  using Kind = ExpectedFailureKind;
  Kind kind = Kind::NotExpected;
  std::string expected_message;  ///< Used by ExpectedWithMessage only.

  static ExpectedFailure not_expected() { return {}; }
  static ExpectedFailure expected() { return {Kind::Expected, {}}; }
  static ExpectedFailure with_message(std::string text) {
    return {Kind::ExpectedWithMessage, std::move(text)};
  }
  friend bool operator==(const ExpectedFailure&, const ExpectedFailure&) = default;
};

/// Mark set on the runner's working copies of names: benchmarks are padded in columns.
enum class NameAlignment : std::uint8_t { Unpadded, RightPadded };

/// A test's tags (vesk::tags), in the order given, each once: a handle of three bytes to a list
/// the library keeps for the rest of the process (equal lists share it). It fits in what was the
/// descriptor's padding, so a descriptor is no larger for having tags, and an untagged test's
/// holds nothing to build or free. Assigned like the vector it reads as:
/// `desc.tags = {"db", "slow"};`.
class TagList {
 public:
  TagList() = default;
  TagList(std::initializer_list<std::string_view> tags);
  TagList(const std::vector<std::string>& tags);  // NOLINT: as the vector it was.

  [[nodiscard]] bool empty() const noexcept { return index() == 0; }
  [[nodiscard]] std::size_t size() const noexcept {
    return static_cast<std::size_t>(end() - begin());
  }
  [[nodiscard]] const std::string* begin() const noexcept;
  [[nodiscard]] const std::string* end() const noexcept;
  [[nodiscard]] const std::string& operator[](std::size_t at) const noexcept { return begin()[at]; }

  friend bool operator==(const TagList&, const TagList&) = default;

 private:
  void keep(std::vector<std::string> tags);
  [[nodiscard]] std::uint32_t index() const noexcept {
    return static_cast<std::uint32_t>(index_[0]) | static_cast<std::uint32_t>(index_[1]) << 8U |
           static_cast<std::uint32_t>(index_[2]) << 16U;
  }

  unsigned char index_[3] = {};  ///< 0: no tags; else the kept list's number.
};

/// Describes one registered test.
struct TestDescriptor {
  std::string name;  ///< Full name: module path and function name joined by "::".
  bool ignore = false;
  std::optional<std::string> ignore_message;
  std::string source_path;  ///< Repository-relative path of the defining source file.
  std::uint64_t start_line = 0;
  std::uint64_t start_col = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_col = 0;
  ExpectedFailure expected_failure;
  bool expects_compile_failure = false;
  bool compile_only = false;
  TestKind test_kind = TestKind::Unknown;
  bool isolated = false;                                   ///< Runs in a process of its own.
  NameAlignment name_alignment = NameAlignment::Unpadded;  ///< Set by the runner only.
  /// Its tags (vesk::tags), in the order given, each once. Beside the flags, where the
  /// descriptor had room for it.
  TagList tags = {};
  /// Its hard timeout (vesk::timeout): still running after it, the test fails. Always > 0.
  std::optional<std::chrono::nanoseconds> timeout = std::nullopt;

  friend bool operator==(const TestDescriptor&, const TestDescriptor&) = default;
};

/// What a test function returns: success, or a failure carrying a text.
struct TestFnOutcome {
  std::optional<std::string> failure;  ///< Absent on success.

  static TestFnOutcome success() { return {}; }
  static TestFnOutcome failed(std::string text) { return {std::move(text)}; }
  [[nodiscard]] bool is_success() const noexcept { return !failure.has_value(); }
};

/// Maps a test's termination status to its outcome; 0 is success.
inline TestFnOutcome termination_outcome(std::int32_t status) {
  if (status == 0) return TestFnOutcome::success();
  return TestFnOutcome::failed(
      "the test returned a termination value with a non-zero status code (" +
      std::to_string(status) + ") which indicates a failure");
}

/// A benchmark body that is run once as an ordinary test (no measurement).
struct BenchAsTest {
  BenchFunction function = nullptr;
};

/// One entry of a registered list.
struct RegisteredTest {
  TestDescriptor desc;
  std::variant<TestFunction, BenchFunction, BenchAsTest> body;
};

}  // namespace vesk
