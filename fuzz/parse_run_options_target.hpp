// The body of the parse_run_options fuzzer, shared with the test that replays its saved corpus.
//
// Input: pieces separated by NUL bytes. A piece starting with byte 0x01 sets an environment
// variable: the next byte picks one of the runner's variables, the rest is its value. Every other
// piece is an argument after the fixed program name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/failure.hpp"

namespace vesk::fuzz {

/// The arguments (program name first) and environment decoded from one fuzz input.
struct ParseInput {
  std::vector<std::string> args{"fuzz"};
  runner::Environment::Variables env;
};

/// Splits a fuzz input into arguments and environment variables.
inline ParseInput decode_parse_input(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 8> variables{
      runner::bootstrap_variable,    runner::no_capture_variable, runner::shuffle_variable,
      runner::shuffle_seed_variable, runner::unit_time_variable,  runner::integration_time_variable,
      runner::doc_time_variable,     runner::threads_variable};
  ParseInput input;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (true) {
    const std::size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    if (piece.size() >= 2 && piece.front() == '\x01') {
      const auto pick = static_cast<unsigned char>(piece[1]) % variables.size();
      input.env[std::string(variables[pick])] = std::string(piece.substr(2));
    } else {
      input.args.emplace_back(piece);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return input;
}

/// Parses one input; returns a description of a broken invariant, or nothing.
inline std::optional<std::string> check_parse_run_options(std::span<const std::uint8_t> bytes) {
  const ParseInput input = decode_parse_input(bytes);
  const runner::Environment env(input.env);
  // Keeps the failure reports of environment stops off standard error.
  const auto previous = runtime::set_thread_capture(std::make_shared<runtime::CaptureBuffer>());
  std::optional<std::string> problem;
  try {
    const runner::ParseResult result =
        runner::parse_run_options(input.args, env, runner::format_options());
    if (const auto* options = std::get_if<runner::RunOptions>(&result)) {
      if (options->thread_count == 0U) problem = "thread_count is 0";
      if (const auto& time = options->time_options) {
        for (const runner::TimeLimits& limits :
             {time->unit, time->integration, time->documentation}) {
          if (limits.warn > limits.critical) problem = "warn time above critical time";
        }
      }
    } else if (const auto* error = std::get_if<runner::OptionError>(&result)) {
      if (error->text.empty()) problem = "empty option error";
    } else if (std::get<runner::HelpRequest>(result).text !=
               runner::help_text("fuzz", runner::format_options())) {
      problem = "help text differs from help_text";
    }
  } catch (const vesk::Failure& failure) {
    if (failure.message().empty()) problem = "failure without a message";
  }
  runtime::set_thread_capture(previous);
  return problem;
}

}  // namespace vesk::fuzz
