// Executables run the way a distributed test engine runs them: the console report stays exactly
// as it is, the JUnit copy equals the junit format's document, and the premature-exit file is left
// only by a runner that stopped without a result.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/e2e.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace vesk::test_support {
namespace {

namespace fs = std::filesystem;

const std::string outcomes_source = "tests/fixtures/fixture_outcomes.cpp";

class EngineRun : public ::testing::Test {
 protected:
  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }

  test_support::TempDir dir_;
};

TEST_F(EngineRun, JunitCopyBesideTheUnchangedConsoleReport) {
  const std::string xml = path("test.xml");
  const ProcessResult result =
      run_runner(fixture_program("fixture_outcomes"), {"--test-threads", "1"},
                 runner_environment({{"XML_OUTPUT_FILE", xml}}));
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.err, "");
  EXPECT_GOLDEN(normalise(result.out), e2e_golden("outcomes_pretty.txt").at(outcomes_source));
  EXPECT_GOLDEN(normalise(read_file(xml)), e2e_golden("outcomes_junit.txt").at(outcomes_source));
}

TEST_F(EngineRun, UnwritableJunitFileIsAnErrorAfterTheWholeConsoleReport) {
  const std::string xml = path("missing/test.xml");
  const ProcessResult result =
      run_runner(gemm_program(), {}, runner_environment({{"XML_OUTPUT_FILE", xml}}));
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_GOLDEN(normalise(result.out), e2e_golden("gemm_pass.txt"));
  EXPECT_EQ(result.err, "error: io error when listing tests: XML_OUTPUT_FILE `" + xml +
                            "`: No such file or directory (os error 2)\n");
}

// An engine reads the JUnit file even when the process died: it must be whole, and the
// premature-exit file must say the runner did not end with a result.
TEST_F(EngineRun, JunitCopyIsCompletedWhenATestCrashes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reports faults itself";
#endif
  const std::string xml = path("test.xml");
  const std::string premature = path("premature");
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"},
                 runner_environment({{"FIXTURE_CRASH", "segv"},
                                     {"XML_OUTPUT_FILE", xml},
                                     {"TEST_PREMATURE_EXIT_FILE", premature}}));
  EXPECT_EQ(result.signal, SIGSEGV) << result.describe_end();
  const std::string document = read_file(xml);
  expect_valid_junit(document);
  EXPECT_NE(document.find("<failure message=\"thread 'crash::here' ("), std::string::npos)
      << document;
  EXPECT_TRUE(fs::exists(premature));
}

TEST_F(EngineRun, MalformedShardStopsBeforeAnyOutput) {
  const ProcessResult result =
      run_runner(gemm_program(), {},
                 runner_environment({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "two"}}));
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: TEST_SHARD_INDEX is `two`, should be a number (error: invalid digit found in "
            "string)\n");
}

// The listing honours the shard too, so an engine can ask each shard what it will run.
TEST_F(EngineRun, ListingShowsTheShardsShare) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_hundred"), {"--list"},
                 runner_environment({{"TEST_TOTAL_SHARDS", "3"},
                                     {"TEST_SHARD_INDEX", "1"},
                                     {"TESTBRIDGE_TEST_ONLY", "test_00"}}));
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.out,
            "hundred::test_001: test\nhundred::test_004: test\nhundred::test_007: test\n\n"
            "3 tests, 0 benchmarks\n");
}

TEST_F(EngineRun, PrematureExitFileStaysOnlyWhenTheRunnerStopsWithoutAResult) {
  struct Case {
    const char* label;
    std::string program;
    std::map<std::string, std::optional<std::string>> env;
    int exit_status;
    bool file_stays;
  };
  const std::string file = path("premature");
  const std::vector<Case> cases = {
      {"passed", gemm_program(), {}, 0, false},
      {"listed", fixture_program("fixture_hundred"), {}, 0, false},
      {"tests failed", fixture_program("fixture_outcomes"), {}, 101, false},
      {"runner stopped", gemm_program(), {{"VESK_TEST_THREADS", "many"}}, 101, true},
  };
  for (const Case& c : cases) {
    auto env = runner_environment({{"TEST_PREMATURE_EXIT_FILE", file}});
    for (const auto& [name, value] : c.env) env[name] = value;
    const std::vector<std::string> args = c.program.ends_with("hundred")
                                              ? std::vector<std::string>{"--list"}
                                              : std::vector<std::string>{};
    const ProcessResult result = run_runner(c.program, args, env);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.label << ": " << result.describe_end();
    EXPECT_EQ(fs::exists(file), c.file_stays) << c.label;
    fs::remove(file);
  }
}

}  // namespace
}  // namespace vesk::test_support
