// Results of operations that write reports: success, or an I/O error to hand back to the entry.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vesk::runner {

/// An I/O error in its diagnostic form, e.g. "Broken pipe (os error 32)".
struct IoError {
  std::string description;

  /// The error of an errno value: strerror text and " (os error N)".
  static IoError from_errno(int error_number);
  friend bool operator==(const IoError&, const IoError&) = default;
};

/// A value of type T, or an IoError.
template <class T>
class [[nodiscard]] IoResult {
 public:
  IoResult(T value) : state_(std::move(value)) {}        // NOLINT: implicit by design
  IoResult(IoError error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  [[nodiscard]] const T& value() const { return std::get<0>(state_); }
  [[nodiscard]] T& value() { return std::get<0>(state_); }
  [[nodiscard]] const IoError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, IoError> state_;
};

/// Success carries nothing.
struct Done {};
using Status = IoResult<Done>;

inline Status ok_status() {
  return Done{};
}

}  // namespace vesk::runner

/// Returns the error of a failed Status or IoResult expression from the enclosing function.
#define VESK_TRY(expression)                                        \
  do {                                                              \
    if (auto vesk_try_result = (expression); !vesk_try_result.ok()) \
      return vesk_try_result.error();                               \
  } while (false)
