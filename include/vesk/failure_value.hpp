// The value a raised failure carries.
#pragma once

#include <optional>
#include <string>

namespace vesk {

/// The value a failure carries: a text, or a non-text value known only by its type's name.
struct FailureValue {
  std::optional<std::string> text;  ///< Present for text values.
  std::string type_name;            ///< Readable type name; "std::string" for text values.

  static FailureValue from_text(std::string message);
  static FailureValue from_type(std::string type_name);
  /// The text shown as the message of a failure report.
  [[nodiscard]] std::string report_message() const;
};

}  // namespace vesk
