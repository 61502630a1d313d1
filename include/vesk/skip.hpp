// Skipping a test from inside it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vesk {

/// Ends the running test at once; it is reported and counted as ignored, with `reason`, exactly
/// as a test ignored by its attribute is. A test whose expectations failed before stays failed.
/// Call it on the test's own thread.
[[noreturn]] void skip(std::string_view reason);

namespace detail {

/// What vesk::skip throws. Deliberately not derived from std::exception, as vesk::Failure is not:
/// a `catch (const std::exception&)` in the code under test must not stop it.
class Skip {
 public:
  explicit Skip(std::string reason) : reason_(std::move(reason)) {}
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

}  // namespace detail
}  // namespace vesk
