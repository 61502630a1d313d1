// What vesk::skip throws, caught by the runner and let through by the checks.
#pragma once

#include <string>
#include <utility>

namespace vesk {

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
