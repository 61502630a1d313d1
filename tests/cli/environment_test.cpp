// The process environment snapshot: values count only when they are valid UTF-8 text, and it
// is taken once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner/cli/environment.hpp"

namespace vesk::runner {
namespace {

TEST(ProcessEnvironment, AbsentWhenUnsetOrNotUtf8AndFixedWhenTaken) {
  ASSERT_EQ(setenv("VESK_CLI_TEST_TEXT", "caf\xC3\xA9", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_EMPTY", "", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_BYTES", "caf\xE9", 1), 0);
  unsetenv("VESK_CLI_TEST_UNSET");
  const Environment env = Environment::of_process();
  EXPECT_EQ(env.get("VESK_CLI_TEST_TEXT"), "caf\xC3\xA9");
  EXPECT_EQ(env.get("VESK_CLI_TEST_EMPTY"), "");
  EXPECT_EQ(env.get("VESK_CLI_TEST_BYTES"), std::nullopt);
  EXPECT_EQ(env.bytes("VESK_CLI_TEST_BYTES"), "caf\xE9");
  EXPECT_EQ(env.get("VESK_CLI_TEST_UNSET"), std::nullopt);
  EXPECT_GE(env.processors(), 1U);
  ASSERT_EQ(setenv("VESK_CLI_TEST_UNSET", "later", 1), 0);
  EXPECT_EQ(env.get("VESK_CLI_TEST_UNSET"), std::nullopt);
  unsetenv("VESK_CLI_TEST_UNSET");
}

}  // namespace
}  // namespace vesk::runner
