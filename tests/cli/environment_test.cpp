// Environment lookup: values count only when they are valid UTF-8 text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner/cli/environment.hpp"

namespace vesk::runner {
namespace {

TEST(ProcessEnvironment, AbsentWhenUnsetOrNotUtf8) {
  ASSERT_EQ(setenv("VESK_CLI_TEST_TEXT", "caf\xC3\xA9", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_EMPTY", "", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_BYTES", "caf\xE9", 1), 0);
  unsetenv("VESK_CLI_TEST_UNSET");
  const EnvLookup env = process_environment();
  EXPECT_EQ(env("VESK_CLI_TEST_TEXT"), "caf\xC3\xA9");
  EXPECT_EQ(env("VESK_CLI_TEST_EMPTY"), "");
  EXPECT_EQ(env("VESK_CLI_TEST_BYTES"), std::nullopt);
  EXPECT_EQ(env("VESK_CLI_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace vesk::runner
