/*
 * Records failed expectations without ending the test, across the threads it starts.
 * fail_expectation offers each message to the calling thread's collector first, then to the record
 * in the thread-local current_record, and raises when there is neither. ExpectationScope marks a
 * thread as a test's own, which lets current_expectations make the record on demand;
 * set_expectations gives another thread the same record. Under its mutex the record keeps counts
 * and the first texts, from which summary and closing_line build the test's message.
 */
#include "runtime/failure/expectations.hpp"

#include <utility>

#include "runtime/failure/debugger_break.hpp"
#include "runtime/failure/failure_report.hpp"
#include "vesk/checks.hpp"
#include "vesk/context.hpp"
#include "vesk/failure_collector.hpp"

namespace vesk::runtime {
namespace {

thread_local std::shared_ptr<ExpectationRecord> current_record;
// Set on a test's own thread, whose record is made on first use.
thread_local bool in_test = false;

std::string place_of(const std::source_location& location) {
  return std::string(location.file_name()) + ":" + std::to_string(location.line()) + ":" +
         std::to_string(location.column());
}

}  // namespace

void ExpectationRecord::add(std::string place, const std::string& message) {
  const std::lock_guard lock(mutex_);
  // Each call is counted, but only the one that finds 0 stores its place and message.
  if (count_++ != 0) return;
  first_ = message;
  first_place_ = std::move(place);
}

// Counted apart from add, so the two kinds are worded separately; failure_count sums them.
void ExpectationRecord::add_thread_ending(std::string place, const std::string& message) {
  const std::lock_guard lock(mutex_);
  if (thread_endings_++ != 0) return;
  first_thread_ending_ = message;
  first_thread_place_ = std::move(place);
}

// Callers hold the lock.
std::string ExpectationRecord::thread_endings_text(bool with_message) const {
  if (thread_endings_ == 0) return {};
  std::string text = thread_endings_ == 1
                         ? std::string("a thread the test started ended by a failure")
                         : std::to_string(thread_endings_) +
                               " threads the test started ended by a failure; the first";
  if (!first_thread_place_.empty()) text += " at " + first_thread_place_;
  if (with_message) text += ":\n" + first_thread_ending_;
  return text;
}

// Callers hold the lock. A failure reported with no place (by a bridge) names none: the first
// is then only named before its message.
std::string ExpectationRecord::expectations_text(bool with_message) const {
  const bool placed = !first_place_.empty();
  std::string text =
      std::to_string(count_) + (count_ == 1 ? " expectation failed" : " expectations failed");
  // One failure reads "1 expectation failed at a.cpp:3:5", three read "3 expectations failed; the
  // first at a.cpp:3:5".
  if (count_ != 1 && (placed || with_message)) text += "; the first";
  if (placed) text += " at " + first_place_;
  return text;
}

std::optional<std::string> ExpectationRecord::summary() const {
  const std::lock_guard lock(mutex_);
  std::string text = thread_endings_text(true);
  // Thread endings alone can make up the whole message; nullopt means that both counts are 0.
  if (count_ == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
  if (!text.empty()) text += '\n';
  return text + expectations_text(true) + ":\n" + first_;
}

std::optional<std::string> ExpectationRecord::closing_line() const {
  const std::lock_guard lock(mutex_);
  std::string text = thread_endings_text(false);
  if (count_ == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
  if (!text.empty()) text += '\n';
  return text + expectations_text(false);
}

std::size_t ExpectationRecord::failure_count() const {
  const std::lock_guard lock(mutex_);
  return count_ + thread_endings_;
}

std::shared_ptr<ExpectationRecord> current_expectations() {
  // in_test starts false on a new thread, which therefore gets null here until set_expectations
  // hands it a record.
  if (!current_record && in_test) current_record = std::make_shared<ExpectationRecord>();
  return current_record;
}

std::size_t expectation_failures() {
  // Does not go through current_expectations, as merely asking for the count should not allocate a
  // record.
  return current_record ? current_record->failure_count() : 0;
}

void set_expectations(std::shared_ptr<ExpectationRecord> record) noexcept {
  current_record = std::move(record);
}

// Sets the outer record and mark aside, so scopes can nest and the inner test starts from nothing.
ExpectationScope::ExpectationScope() noexcept
    : previous_(std::move(current_record)), previous_in_test_(in_test) {
  current_record = nullptr;
  in_test = true;
}

// Must run on the thread that made the scope, as the variables it restores are thread-local.
// Threads that share the test's record keep it alive past this point.
ExpectationScope::~ExpectationScope() {
  current_record = std::move(previous_);
  in_test = previous_in_test_;
}

std::optional<std::string> ExpectationScope::summary() const {
  return current_record ? current_record->summary() : std::nullopt;
}

std::optional<std::string> ExpectationScope::closing_line() const {
  return current_record ? current_record->closing_line() : std::nullopt;
}

}  // namespace vesk::runtime

namespace vesk::detail {

void fail_expectation(std::string message, const std::source_location& location) {
  // Added before the collector is asked, so that collected messages carry the context too.
  message += context_lines();
  if (collect_failure(message)) return;
  const std::shared_ptr<runtime::ExpectationRecord> record = runtime::current_expectations();
  // Outside a test nothing would count it: it fails as the check would.
  if (!record) raise_failure_value(FailureValue::from_text(std::move(message)), location);
  // The branch above moves `message` away but then throws, so here it is still whole.
  runtime::write_failure_report(FailureValue::from_text(message), location);
  record->add(runtime::place_of(location), message);
  // Comes last, so the failure is written and counted before a debugger stops the thread.
  runtime::break_at_failure();
}

}  // namespace vesk::detail
