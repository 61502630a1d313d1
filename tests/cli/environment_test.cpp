// The process environment snapshot: values count only when they are valid UTF-8 text, and it
// is taken once.
#include <cstdlib>
#include <optional>

#include <vesk/test.hpp>

#include "runner/cli/environment.hpp"

namespace environment {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Sets variables of the process: in a process of its own, so no other test reads them meanwhile.
VESK_TEST(absent_when_unset_or_not_utf8_and_fixed_when_taken, vesk::isolated()) {
  vesk::check_eq(setenv("VESK_CLI_TEST_TEXT", "caf\xC3\xA9", 1), 0);
  vesk::check_eq(setenv("VESK_CLI_TEST_EMPTY", "", 1), 0);
  vesk::check_eq(setenv("VESK_CLI_TEST_BYTES", "caf\xE9", 1), 0);
  unsetenv("VESK_CLI_TEST_UNSET");
  const Environment env = Environment::of_process();
  vesk::expect_eq(env.get("VESK_CLI_TEST_TEXT"), "caf\xC3\xA9");
  vesk::expect_eq(env.get("VESK_CLI_TEST_EMPTY"), "");
  vesk::expect_eq(env.get("VESK_CLI_TEST_BYTES"), std::nullopt);
  vesk::expect_eq(env.bytes("VESK_CLI_TEST_BYTES"), "caf\xE9");
  vesk::expect_eq(env.get("VESK_CLI_TEST_UNSET"), std::nullopt);
  vesk::expect_ge(env.processors(), 1U);
  vesk::check_eq(setenv("VESK_CLI_TEST_UNSET", "later", 1), 0);
  vesk::expect_eq(env.get("VESK_CLI_TEST_UNSET"), std::nullopt);
  unsetenv("VESK_CLI_TEST_UNSET");
}

}  // namespace
}  // namespace environment
