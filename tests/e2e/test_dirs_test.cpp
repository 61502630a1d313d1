// vesk::test_temp_dir and vesk::test_output_dir, through the fixture that prints where its
// directories are: removed when the test passes, kept and named when it fails, one per test
// however many run at once, under TEST_TMPDIR or the system's temporary directory, and a clear
// failure of the test when none can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"

namespace vesk::test_support {
namespace {

namespace fs = std::filesystem;

enum class Base { Engine, System, Unusable };

struct DirsCase {
  std::string label;
  std::vector<std::string> args;
  Base base = Base::Engine;
  bool engine_outputs = false;  ///< TEST_UNDECLARED_OUTPUTS_DIR set.
  int status = 0;
  std::size_t directories = 1;  ///< Distinct directories the run prints.
  bool kept = false;            ///< They exist after the run.
  std::string report_says{};    ///< In the report, "{dir}" standing for the one directory.
};

void PrintTo(const DirsCase& c, std::ostream* out) {
  *out << c.label;
}

// The directories the fixture printed, as "temp=PATH" or "output=PATH" lines.
std::vector<fs::path> printed_directories(const std::string& output) {
  std::vector<fs::path> found;
  for (const std::string& line : split_lines(output)) {
    for (const std::string prefix : {"temp=", "output="}) {
      if (line.starts_with(prefix)) found.emplace_back(line.substr(prefix.size()));
    }
  }
  return found;
}

class TestDirs : public testing::TestWithParam<DirsCase> {};

TEST_P(TestDirs, MadeWhereTheEngineSaysAndKeptOnlyOnFailure) {
  const DirsCase& c = GetParam();
  const TempDir engine;
  const TempDir system;
  const TempDir outputs;
  const fs::path unusable = engine / "a-file";
  write_file(unusable, "not a directory\n");
  auto env = runner_environment({{"TMPDIR", system.path().string()},
                                 {"TEST_TMPDIR", std::nullopt},
                                 {"TEST_UNDECLARED_OUTPUTS_DIR", std::nullopt}});
  if (c.base == Base::Engine) env["TEST_TMPDIR"] = engine.path().string();
  if (c.base == Base::Unusable) env["TEST_TMPDIR"] = unusable.string();
  if (c.engine_outputs) env["TEST_UNDECLARED_OUTPUTS_DIR"] = outputs.path().string();
  std::vector<std::string> args = {"--color", "never", "--show-output"};
  args.insert(args.end(), c.args.begin(), c.args.end());

  const ProcessResult run = run_runner(fixture_program("fixture_test_dirs"), args, env);
  const std::string report = run.out + run.err;
  ASSERT_EQ(run.exit_status, c.status) << run.describe_end() << report;

  const std::vector<fs::path> printed = printed_directories(run.out);
  const std::set<fs::path> distinct(printed.begin(), printed.end());
  ASSERT_EQ(distinct.size(), c.directories) << report;
  for (const fs::path& dir : distinct) {
    if (c.engine_outputs) {
      EXPECT_EQ(dir, outputs.path());
    } else {
      EXPECT_EQ(dir.parent_path(), c.base == Base::Engine ? engine.path() : system.path()) << dir;
    }
    EXPECT_EQ(fs::exists(dir), c.kept) << dir << "\n" << report;
  }
  std::string says = c.report_says;
  if (const auto at = says.find("{dir}"); at != std::string::npos && !distinct.empty()) {
    says.replace(at, 5, distinct.begin()->string());
  }
  if (const auto at = says.find("{unusable}"); at != std::string::npos) {
    says.replace(at, 10, unusable.string());
  }
  if (!says.empty()) {
    EXPECT_NE(report.find(says), std::string::npos) << says << "\n" << report;
  }
  if (c.report_says.empty() || c.status == 0) {
    EXPECT_EQ(report.find("temporary directory is kept"), std::string::npos) << report;
  }
}

const std::string kept_line = "the test's temporary directory is kept: {dir}\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, TestDirs,
    testing::Values(
        DirsCase{"PassingRemovedUnderEngineDir", {"--exact", "dirs::passes"}},
        DirsCase{"PassingRemovedUnderSystemTemp", {"--exact", "dirs::passes"}, Base::System},
        DirsCase{"FailingKeptAndNamed",
                 {"--exact", "dirs::fails"},
                 Base::Engine,
                 false,
                 101,
                 1,
                 true,
                 kept_line},
        DirsCase{"FailingKeptAndNamedWithoutCapture",
                 {"--exact", "dirs::fails", "--no-capture"},
                 Base::System,
                 false,
                 101,
                 1,
                 true,
                 kept_line},
        DirsCase{"OneDirectoryForTheTestAndItsThreads",
                 {"--exact", "dirs::shares_with_its_thread"}},
        DirsCase{"TwoTestsAtOnceDistinct",
                 {"--test-threads", "2", "dirs::concurrent_"},
                 Base::Engine,
                 false,
                 0,
                 2},
        DirsCase{"OutputKeptBesideTheTemporaryOnes",
                 {"--exact", "dirs::keeps_its_output"},
                 Base::Engine,
                 false,
                 0,
                 1,
                 true},
        DirsCase{"OutputIsTheEnginesDirectory",
                 {"--exact", "dirs::keeps_its_output"},
                 Base::Engine,
                 true,
                 0,
                 1,
                 true},
        DirsCase{"CannotBeCreatedFailsTheTest",
                 {"--exact", "dirs::passes"},
                 Base::Unusable,
                 false,
                 101,
                 0,
                 false,
                 "vesk::test_temp_dir(): cannot create a directory in '{unusable}': Not a "
                 "directory"}),
    CaseLabel{});

}  // namespace
}  // namespace vesk::test_support
