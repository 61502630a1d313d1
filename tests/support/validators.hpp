// Checks of machine-readable reports by the standard tools (jq, xmllint with the JUnit schema).
#pragma once

#include <string>

namespace vesk::test_support {

/// The JUnit schema every JUnit document is validated against (JUNIT_SCHEMA when set).
[[nodiscard]] std::string junit_schema();

/// True when the tool or file at `path` exists. When it is missing the check is skipped on a
/// developer's machine, and fails when CI is set.
[[nodiscard]] bool prerequisite_present(const std::string& path);

/// Every line of `stream` (there must be at least one) parses as JSON.
void expect_every_line_is_json(const std::string& stream);

/// `document` is valid against the JUnit schema.
void expect_valid_junit(const std::string& document);

/// What a TAP consumer reads of `stream`, a line per item: "N ok|not ok [skip: REASON]" per
/// test point, "  message: M (FILE:LINE)" per YAML block, then "plan 1..N" and any parse errors.
/// The consumer knows TAP up to version 13; the version line is read as 13, which the
/// stream's features (a YAML block per failure, escaped "#") do not exceed.
[[nodiscard]] std::string tap_reading(const std::string& stream);

}  // namespace vesk::test_support
