#include "runner/control/classify.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "runtime/utf8.hpp"

namespace vesk::runner {
namespace {

// Controls, plus the invisible format characters and separators that would hide or reorder text
// in a message.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  constexpr std::array<std::pair<char32_t, char32_t>, 10> invisible{{
      {0x00AD, 0x00AD},
      {0x061C, 0x061C},
      {0x180E, 0x180E},
      {0x200B, 0x200F},
      {0x2028, 0x202E},
      {0x2060, 0x206F},
      {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF},
      {0xE0000, 0xE007F},
  }};
  for (const auto& [first, last] : invisible) {
    if (c >= first && c <= last) return false;
  }
  return true;
}

void append_hex_escape(std::string& out, char32_t c) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[c & 0xFU]);
    c >>= 4;
  } while (c != 0);
  out += "\\u{" + hex + "}";
}

void append_escaped(std::string& out, char32_t c, std::string_view raw) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (is_printable(c)) {
    out += raw;
  } else {
    append_hex_escape(out, c);
  }
}

std::string did_not_fail_text(const TestDescriptor& desc) {
  std::string text = "test did not panic as expected";
  if (!desc.source_path.empty()) {
    text += " at " + desc.source_path + ":" + std::to_string(desc.start_line) + ":" +
            std::to_string(desc.start_col);
  }
  return text;
}

TestOutcome expected_message_outcome(const runtime::FailureValue& value,
                                     const std::string& expected) {
  if (!value.text) {
    return TestOutcome::failed_with(
        "expected panic with string value,\n found non-string value: `" + value.type_name +
        "`\n     expected substring: " + quoted_text(expected));
  }
  if (value.text->find(expected) != std::string::npos) return TestOutcome::passed();
  return TestOutcome::failed_with(
      "panic did not contain expected string\n      panic message: " + quoted_text(*value.text) +
      "\n expected substring: " + quoted_text(expected));
}

TestOutcome body_outcome(const TestDescriptor& desc, const BodyResult& result) {
  using Kind = ExpectedFailure::Kind;
  const Kind expectation = desc.expected_failure.kind;
  if (!result.failure) {
    return expectation == Kind::NotExpected ? TestOutcome::passed()
                                            : TestOutcome::failed_with(did_not_fail_text(desc));
  }
  switch (expectation) {
    case Kind::NotExpected:
      return TestOutcome::failed();
    case Kind::Expected:
      return TestOutcome::passed();
    case Kind::ExpectedWithMessage:
      return expected_message_outcome(*result.failure, desc.expected_failure.expected_message);
  }
  return TestOutcome::failed();
}

}  // namespace

TestOutcome classify_outcome(const TestDescriptor& desc, const BodyResult& result,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<std::chrono::nanoseconds> duration) {
  TestOutcome outcome = body_outcome(desc, result);
  if (outcome.kind == TestOutcome::Kind::Passed && time_options && time_options->ensure_time &&
      duration && *duration >= time_options->limits_for(desc.test_kind).critical) {
    return TestOutcome::timed_out();
  }
  return outcome;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const runtime::Utf8Step step = runtime::decode_utf8_step(text, at);
    // Invalid bytes are escaped as U+FFFD so the quoted form is always valid UTF-8.
    if (step.valid) {
      append_escaped(out, step.code_point, text.substr(at, step.length));
    } else {
      append_hex_escape(out, step.code_point);
    }
    at += step.length;
  }
  out += '"';
  return out;
}

}  // namespace vesk::runner
