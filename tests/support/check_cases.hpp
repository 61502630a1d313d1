// A table of checks and the failure texts they raise, for the checks' own tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vesk/failure.hpp"

namespace vesk::test_support {

/// The message of the failure `check` raises, or nothing when it holds. Outside a test an
/// expectation raises too, so both forms are seen the same way.
inline std::optional<std::string> failure_of(const std::function<void()>& check) {
  try {
    check();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return std::nullopt;
}

/// One row: what is checked, the check, and the message it raises (absent: the check holds).
struct CheckCase {
  const char* what;
  std::function<void()> check;
  std::optional<std::string> message;
};

}  // namespace vesk::test_support
