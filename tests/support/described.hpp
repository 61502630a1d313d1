// The one way the tests build a test's descriptor or registered entry by hand:
//
//     described("a::b").source("tests/x.cpp").at(12, 15).ignored("why").desc()
//     described("a::b").kind(TestKind::Unit).kept()      // for run events, which refer to it
//     described("a::b").entry(&passes)                    // a RegisteredTest
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/descriptor.hpp"

namespace vesk::test_support {

/// `desc`, kept for the rest of the program. Events and completions refer to descriptors instead
/// of copying them, as registered ones live that long. The tests of an executable run at once, so
/// the store is shared under a lock; a deque's elements stay where they are as it grows.
inline const TestDescriptor& kept(TestDescriptor desc) {
  static auto* const lock = new std::mutex;
  static auto* const store = new std::deque<TestDescriptor>;
  const std::lock_guard<std::mutex> held(*lock);
  return store->emplace_back(std::move(desc));
}

/// A descriptor built a field at a time; every field not given keeps TestDescriptor's default.
class Described {
 public:
  explicit Described(std::string name) { desc_.name = std::move(name); }

  Described& source(std::string path) {
    desc_.source_path = std::move(path);
    return *this;
  }
  /// The span from (line, column) over the last "::" part of the name, as the macros give it.
  Described& at(std::uint64_t line, std::uint64_t column) {
    const std::size_t colon = desc_.name.rfind(':');
    const std::size_t function_name =
        desc_.name.size() - (colon == std::string::npos ? 0 : colon + 1);
    return span(line, column, line, column + function_name);
  }
  Described& span(std::uint64_t start_line, std::uint64_t start_col, std::uint64_t end_line,
                  std::uint64_t end_col) {
    desc_.start_line = start_line;
    desc_.start_col = start_col;
    desc_.end_line = end_line;
    desc_.end_col = end_col;
    return *this;
  }
  Described& ignored(std::optional<std::string> message = std::nullopt) {
    desc_.ignore = true;
    desc_.ignore_message = std::move(message);
    return *this;
  }
  Described& expecting(ExpectedFailure expected) {
    desc_.expected_failure = std::move(expected);
    return *this;
  }
  Described& kind(TestKind kind) {
    desc_.test_kind = kind;
    return *this;
  }
  Described& isolated() {
    desc_.isolated = true;
    return *this;
  }
  Described& timeout(std::chrono::nanoseconds limit) {
    desc_.timeout = limit;
    return *this;
  }
  Described& tagged(const std::vector<std::string>& tags) {
    desc_.tags = tags;
    return *this;
  }

  [[nodiscard]] TestDescriptor desc() const { return desc_; }
  /// The descriptor, kept for the rest of the program (see kept()).
  [[nodiscard]] const TestDescriptor& kept() const { return test_support::kept(desc_); }
  /// The registered entry of this descriptor with `body`.
  [[nodiscard]] RegisteredTest entry(
      std::variant<TestFunction, BenchFunction, BenchAsTest> body) const {
    return {desc_, body};
  }

 private:
  TestDescriptor desc_;
};

[[nodiscard]] inline Described described(std::string name) {
  return Described(std::move(name));
}

}  // namespace vesk::test_support
