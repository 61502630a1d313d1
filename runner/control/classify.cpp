#include "runner/control/classify.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace vesk::runner {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // Bytes consumed; an invalid sequence consumes its maximal subpart.
};

// The range the second byte of a sequence must fall in; it rules out overlong forms, surrogates
// and code points above U+10FFFF, as Unicode's decoding rules require.
std::pair<unsigned, unsigned> second_byte_range(unsigned lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

std::size_t sequence_length(unsigned lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Decoded decode_one(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return {static_cast<char32_t>(lead), 1};
  const std::size_t length = sequence_length(lead);
  if (length == 0) return {replacement_character, 1};
  char32_t code_point = lead & (0x7FU >> length);
  auto [low, high] = second_byte_range(lead);
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) {
      return {replacement_character, i};
    }
    code_point = (code_point << 6) | (byte(at + i) & 0x3FU);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length};
}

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
  // Invalid bytes are escaped as U+FFFD so the quoted form is always valid UTF-8.
  if (c == replacement_character && raw != "\xEF\xBF\xBD") {
    append_hex_escape(out, c);
  } else if (is_printable(c)) {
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
    const Decoded decoded = decode_one(text, at);
    append_escaped(out, decoded.code_point, text.substr(at, decoded.length));
    at += decoded.length;
  }
  out += '"';
  return out;
}

}  // namespace vesk::runner
