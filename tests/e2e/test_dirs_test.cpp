// vesk::test_temp_dir and vesk::test_output_dir, through the fixture that prints where its
// directories are: removed when the test passes, kept and named when it fails, one per test
// however many run at once, under TEST_TMPDIR or the system's temporary directory, and a clear
// failure of the test when none can be made.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace test_dirs {
namespace {

using namespace vesk;
using namespace vesk::test_support;

namespace fs = std::filesystem;

// Where TEST_TMPDIR points: at a fresh directory, nowhere (so that TMPDIR decides), or at a
// regular file, under which no directory can be made.
enum class Base { Engine, System, Unusable };

// The defaults describe a passing run whose one directory is gone afterwards. The rows fill the
// fields by position, so a new field belongs at the end.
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

// The directories the fixture printed, as "temp=PATH" or "output=PATH" lines.
std::vector<fs::path> printed_directories(const std::string& output) {
  // Keeps the order of printing and any repeats. A prefix counts only at the start of a line:
  // "temp=/a/b" yields "/a/b".
  std::vector<fs::path> found;
  for (const std::string& line : split_lines(output)) {
    for (const std::string prefix : {"temp=", "output="}) {
      if (line.starts_with(prefix)) found.emplace_back(line.substr(prefix.size()));
    }
  }
  return found;
}

// The line end is part of the text, so nothing may follow the path. Like xterm in the colour
// tests, it must be defined before the table that copies it.
const std::string kept_line = "the test's temporary directory is kept: {dir}\n";

// The output directory rows expect kept with status 0, since that directory outlives a passing
// test, unlike the temporary one.
const std::vector<DirsCase> runs = {
    {"passing_removed_under_engine_dir", {"--exact", "dirs::passes"}},
    {"passing_removed_under_system_temp", {"--exact", "dirs::passes"}, Base::System},
    {"failing_kept_and_named",
     {"--exact", "dirs::fails"},
     Base::Engine,
     false,
     101,
     1,
     true,
     kept_line},
    {"failing_kept_and_named_without_capture",
     {"--exact", "dirs::fails", "--no-capture"},
     Base::System,
     false,
     101,
     1,
     true,
     kept_line},
    {"one_directory_for_the_test_and_its_threads", {"--exact", "dirs::shares_with_its_thread"}},
    {"two_tests_at_once_distinct",
     {"--test-threads", "2", "dirs::concurrent_"},
     Base::Engine,
     false,
     0,
     2},
    {"output_kept_beside_the_temporary_ones",
     {"--exact", "dirs::keeps_its_output"},
     Base::Engine,
     false,
     0,
     1,
     true},
    {"output_is_the_engines_directory",
     {"--exact", "dirs::keeps_its_output"},
     Base::Engine,
     true,
     0,
     1,
     true},
    {"cannot_be_created_fails_the_test",
     {"--exact", "dirs::passes"},
     Base::Unusable,
     false,
     101,
     0,
     false,
     "vesk::test_temp_dir(): cannot create a directory in '{unusable}': Not a "
     "directory"},
};

VESK_TEST_EACH(made_where_the_engine_says_and_kept_only_on_failure, labelled(runs), c) {
  const TempDir engine;
  const TempDir system;
  const TempDir outputs;
  // A path that exists but is a file makes creation fail with "Not a directory", whatever rights
  // the user running the tests has.
  const fs::path unusable = engine / "a-file";
  write_file(unusable, "not a directory\n");
  // Both engine variables are removed first, so that values inherited from an engine running this
  // very test cannot reach the fixture.
  auto env = runner_environment({{"TMPDIR", system.path().string()},
                                 {"TEST_TMPDIR", std::nullopt},
                                 {"TEST_UNDECLARED_OUTPUTS_DIR", std::nullopt}});
  if (c.base == Base::Engine) env["TEST_TMPDIR"] = engine.path().string();
  if (c.base == Base::Unusable) env["TEST_TMPDIR"] = unusable.string();
  if (c.engine_outputs) env["TEST_UNDECLARED_OUTPUTS_DIR"] = outputs.path().string();
  // --show-output puts a passing test's output in the report too; without it the directories it
  // printed could not be read back.
  std::vector<std::string> args = {"--color", "never", "--show-output"};
  args.insert(args.end(), c.args.begin(), c.args.end());

  const ProcessResult run = run_runner(fixture_program("fixture_test_dirs"), args, env);
  // The failure report goes to standard output when captured and to standard error with
  // --no-capture, so the texts are looked for in both.
  const std::string report = run.out + run.err;
  vesk::check_eq(run.exit_status, c.status, run.describe_end() + report);

  const std::vector<fs::path> printed = printed_directories(run.out);
  // A directory printed twice, say by a test and its thread, counts once.
  const std::set<fs::path> distinct(printed.begin(), printed.end());
  vesk::check_eq(distinct.size(), c.directories, report);
  for (const fs::path& dir : distinct) {
    auto note = vesk::context(dir.string());
    if (c.engine_outputs) {
      // The engine's output directory is used itself, with no directory made inside it.
      vesk::expect_eq(dir, outputs.path());
    } else {
      // The unusable row prints no directory and never gets here, so two bases are enough.
      vesk::expect_eq(dir.parent_path(), c.base == Base::Engine ? engine.path() : system.path());
    }
    vesk::expect_eq(fs::exists(dir), c.kept, report);
  }
  std::string says = c.report_says;
  // The set must not be empty before its first element is taken. The 5 here and the 10 below are
  // the lengths of the two marks.
  if (const auto at = says.find("{dir}"); at != std::string::npos && !distinct.empty()) {
    says.replace(at, 5, distinct.begin()->string());
  }
  if (const auto at = says.find("{unusable}"); at != std::string::npos) {
    says.replace(at, 10, unusable.string());
  }
  if (!says.empty()) {
    vesk::expect_contains(report, says);
  }
  // A kept output directory must not be announced as a kept temporary one, so those rows are
  // checked here as well as the rows that remove theirs.
  if (c.report_says.empty() || c.status == 0) {
    VESK_EXPECT(report.find("temporary directory is kept") == std::string::npos, report);
  }
}

// A crashed test's directory is kept, as a failed test's is, and its report names it after the
// line that says how it ended.
struct CrashCase {
  std::string label;
  std::vector<std::string> args;
  std::string ending;  ///< The line before the kept directory's.
};

const std::vector<CrashCase> crashes = {
    {"in_the_runners_process",
     {},
     "thread 'dirs::crashes_after_making_it' (<TID>) was killed by signal SIGSEGV"},
    {"in_a_process_of_its_own", {"--isolate"}, "process of the test was killed by signal SIGSEGV"},
};

VESK_TEST_EACH(a_crashed_test_names_its_kept_directory, labelled(crashes), c) {
  if (sanitized) vesk::skip("the sanitizer takes the signal and ends the process its own way");
  const TempDir engine;
  auto env = runner_environment({{"TEST_TMPDIR", engine.path().string()}});
  std::vector<std::string> args = {"--color", "never", "--exact", "dirs::crashes_after_making_it"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult run = run_runner(fixture_program("fixture_test_dirs"), args, env);
  const std::vector<fs::path> printed = printed_directories(run.out);
  vesk::check_eq(printed.size(), 1U, run.out);
  VESK_EXPECT(fs::exists(printed.front()), run.out);
  const std::string out = normalise_thread_ids(run.out);
  const std::size_t ending = out.find(c.ending);
  vesk::check_ne(ending, std::string::npos, out);
  const std::size_t line_end = out.find('\n', ending);
  vesk::expect_eq(out.substr(line_end + 1, out.find('\n', line_end + 1) - line_end),
                  "the test's temporary directory is kept: " + printed.front().string() + "\n");
}

// What a run must not leave behind under TEST_TMPDIR, however its tests use their directories.
struct LeakCase {
  std::string label;
  std::vector<std::string> args;
  std::string report_says;  ///< In the report (standard output and error).
};

const std::vector<LeakCase> leaks = {
    // Each child of a death check runs the test again and makes its directory again.
    {"death_check_children_leave_no_directory", {"--exact", "dirs::death_checks"}, "temp="},
    // A thread left running asks after its test was reported: refused on that thread.
    {"a_late_thread_is_refused_a_directory",
     {"--test-threads", "1", "dirs::late_"},
     "vesk::test_temp_dir() called after its test `dirs::late_1_thread_left_running` ended (on a "
     "thread the test left running); nothing would remove the directory\n"},
};

VESK_TEST_EACH(a_run_leaves_nothing_under_the_engine_directory, labelled(leaks), c) {
  const TempDir engine;
  auto env = runner_environment(
      {{"TEST_TMPDIR", engine.path().string()}, {"TEST_UNDECLARED_OUTPUTS_DIR", std::nullopt}});
  std::vector<std::string> args = {"--color", "never", "--show-output"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult run = run_runner(fixture_program("fixture_test_dirs"), args, env);
  const std::string report = run.out + run.err;
  vesk::expect_eq(run.exit_status, 0, run.describe_end() + report);
  vesk::expect_contains(report, c.report_says);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(engine.path())) {
    left.push_back(entry.path().filename().string());
  }
  vesk::expect_eq(left, std::vector<std::string>{}, report);
}

}  // namespace
}  // namespace test_dirs
