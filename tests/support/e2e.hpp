// Shortcuts for end-to-end tests: where the built executables are, and a run of one of them with
// an environment cleared of the runner's variables so that a developer's shell cannot leak in.
#pragma once

#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/golden.hpp"
#include "tests/support/process.hpp"
#include "tests/support/text.hpp"
#include "vesk/test_families.hpp"

#if !defined(VESK_SOURCE_DIR) || !defined(VESK_BINARY_DIR)
#error "e2e.hpp needs VESK_SOURCE_DIR and VESK_BINARY_DIR, which test executables get from CMake"
#endif

namespace vesk::test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/// Built with a sanitizer, which reports faults (and some endings) itself.
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

/// A report format and the arguments that ask for it.
struct FormatArgs {
  std::string name;
  std::vector<std::string> args;
};

/// The pretty report and the two machine-readable ones.
inline const FormatArgs pretty_json_junit[] = {
    {"pretty", {}},
    {"json", {"-Zunstable-options", "--format", "json"}},
    {"junit", {"-Zunstable-options", "--format", "junit"}},
};

/// The self-test executable.
inline std::string gemm_program() {
  return VESK_BINARY_DIR "/vesk-gemm-e2e";
}

/// A fixture executable by target name.
inline std::string fixture_program(const std::string& name) {
  return VESK_BINARY_DIR "/fixtures/" + name;
}

/// A golden file of tests/e2e/data, compared with expect_golden.
inline Golden e2e_golden(const std::string& name) {
  return Golden("tests/e2e/data/" + name);
}

/// An expected text with its "<AT:snippet>" locations resolved in the repository's `source_path`.
inline std::string resolve_locations(std::string text, const std::string& source_path) {
  return resolve_source_locations(std::move(text), source_path, VESK_SOURCE_DIR);
}

/// Every variable the runner or the runtime reads, unset; TERM is left as the caller's.
inline std::map<std::string, std::optional<std::string>> runner_environment(
    std::initializer_list<std::pair<const std::string, std::optional<std::string>>> overrides =
        {}) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name :
       {"VESK_BOOTSTRAP",           "VESK_TEST_NOCAPTURE",        "VESK_TEST_SHUFFLE",
        "VESK_TEST_SHUFFLE_SEED",   "VESK_TEST_TIME_UNIT",        "VESK_TEST_TIME_INTEGRATION",
        "VESK_TEST_TIME_DOC",       "VESK_TEST_THREADS",          "VESK_TEST_TIMEOUT",
        "VESK_TEST_ISOLATION",      "VESK_TEST_REQUIRE",          "VESK_TEST_LIST_FILE",
        "VESK_BACKTRACE",           "VESK_TEST_NO_CRASH_HANDLER", "TEST_TOTAL_SHARDS",
        "TEST_SHARD_INDEX",         "TEST_SHARD_STATUS_FILE",     "XML_OUTPUT_FILE",
        "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY",       "GITHUB_ACTIONS"}) {
    env[name] = std::nullopt;
  }
  for (const auto& [name, value] : overrides) env[name] = value;
  return env;
}

/// The variables of runner_environment plus the bootstrap variable of the unstable mode.
inline std::map<std::string, std::optional<std::string>> unstable_environment() {
  return runner_environment({{"VESK_BOOTSTRAP", "1"}});
}

/// Runs `program` with `args`, runner variables cleared, standard output captured.
inline ProcessResult run_runner(
    const std::string& program, std::vector<std::string> args,
    std::map<std::string, std::optional<std::string>> env = runner_environment()) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  return run_process(program, options);
}

/// A table of cases for VESK_TEST_EACH, each test named after its case's `label` field.
template <class Cases>
auto labelled(const Cases& cases) {
  using Case = std::remove_cvref_t<decltype(*std::begin(cases))>;
  std::vector<vesk::Case<Case>> named;
  for (const Case& c : cases) named.push_back(vesk::case_of(std::string(c.label), c));
  return named;
}

}  // namespace vesk::test_support
