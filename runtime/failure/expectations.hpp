// The failed expectations of a running test: a record the test's thread holds and the threads it
// starts inherit, so that an expectation failed on any of them counts for the test.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vesk::runtime {

/// What a test's failed expectations leave: their count and the first one's place and message;
/// and the same of the threads the test started that a failure, a skip or an exception ended.
class ExpectationRecord {
 public:
  /// Any thread may add.
  void add(std::string place, const std::string& message);
  /// A thread the test started ended by `message` (at `place`, empty when it has none).
  void add_thread_ending(std::string place, const std::string& message);
  /// The failure message of a test whose expectations failed or whose started threads ended by
  /// a failure (those first); nothing when neither happened.
  [[nodiscard]] std::optional<std::string> summary() const;
  /// The summary without the messages: the counts and the first places, a line each. The human
  /// reports close a test with it, as each report is in the test's output already.
  [[nodiscard]] std::optional<std::string> closing_line() const;
  /// The failed expectations and failure-ended threads so far.
  [[nodiscard]] std::size_t failure_count() const;

 private:
  [[nodiscard]] std::string thread_endings_text(bool with_message) const;
  [[nodiscard]] std::string expectations_text(bool with_message) const;

  mutable std::mutex mutex_;
  std::size_t count_ = 0;
  std::string first_place_;
  std::string first_;
  std::size_t thread_endings_ = 0;
  std::string first_thread_place_;
  std::string first_thread_ending_;
};

/// The calling thread's record, or null outside a test; shared, as a thread the test starts
/// takes it along. A test's thread makes its record here, on first use.
[[nodiscard]] std::shared_ptr<ExpectationRecord> current_expectations();
/// The failure_count of the calling thread's record; 0 when it has none yet.
[[nodiscard]] std::size_t expectation_failures();
/// Sets the calling thread's record (null: none), for a thread a test started.
void set_expectations(std::shared_ptr<ExpectationRecord> record) noexcept;

/// The expectations of one test for as long as it runs on the calling thread. Nothing is
/// allocated unless an expectation fails or the test starts a thread.
class ExpectationScope {
 public:
  ExpectationScope() noexcept;
  ~ExpectationScope();
  ExpectationScope(const ExpectationScope&) = delete;
  ExpectationScope& operator=(const ExpectationScope&) = delete;

  /// The failure message of the test, when an expectation failed.
  [[nodiscard]] std::optional<std::string> summary() const;
  /// The record's closing_line, when an expectation failed.
  [[nodiscard]] std::optional<std::string> closing_line() const;

 private:
  std::shared_ptr<ExpectationRecord> previous_;
  bool previous_in_test_;
};

}  // namespace vesk::runtime
