// Seeing what checks and expectations report without failing the running test: for the tests of
// a check or a checking helper of your own.
//
//     VESK_TEST(an_empty_name_is_refused) {
//       std::vector<std::string> seen;
//       {
//         const vesk::FailureCollector collector;
//         try {
//           check_name("");
//         } catch (const vesk::Failure&) {
//         }
//         seen = collector.messages();
//       }
//       vesk::check_eq(seen, std::vector<std::string>{"a name is not empty"});
//     }
#pragma once

#include <string>
#include <vector>

namespace vesk {

namespace detail {
/// Gives a failure's message to the calling thread's innermost collector; false when it has none
/// (the failure is then reported as usual).
bool collect_failure(const std::string& message);
}  // namespace detail

/// While it lives, the failures that checks raise on the calling thread and the expectations
/// failed on it are collected here instead of reported: no failure report is written and no
/// failed expectation counts for the running test. A check still throws its vesk::Failure (it
/// ends what called it, as ever); a failed expectation returns. Collectors nest, the innermost
/// collecting; destroy them in the reverse order of their making (keep one in a named variable).
/// Other threads, also those the calling thread starts, report as they would without it.
class FailureCollector {
 public:
  FailureCollector() noexcept;
  ~FailureCollector();
  FailureCollector(const FailureCollector&) = delete;
  FailureCollector& operator=(const FailureCollector&) = delete;

  /// The messages in the order they failed, as vesk::Failure::message() gives them (with their
  /// context lines).
  [[nodiscard]] const std::vector<std::string>& messages() const noexcept { return messages_; }

 private:
  friend bool detail::collect_failure(const std::string& message);

  FailureCollector* previous_;
  std::vector<std::string> messages_;
};

}  // namespace vesk
