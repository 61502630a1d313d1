// vesk_discover_tests' listing script on fixtures, and CTest on what it adds: every CTest test
// runs exactly its own test, or discovery stops and names the test it cannot add.
#include <filesystem>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace discovery {
namespace {

using namespace vesk;
using namespace vesk::test_support;

// Bracket-quoted for a CMake script; the texts here hold no "]==]".
std::string bracket(const std::string& text) {
  return "[==[" + text + "]==]";
}

struct Discovered {
  ProcessResult listing;  ///< The discovery script's run.
  std::string script;     ///< The CTest script it wrote.
};

// Runs the discovery script on `fixture` into `dir`, as vesk_discover_tests' build step does.
Discovered discover(const TempDir& dir, const std::string& fixture,
                    const std::vector<std::string>& extra_args = {}) {
  std::string extra;
  for (const std::string& arg : extra_args) extra += " " + bracket(arg);
  const std::string tests_file = (dir / "tests.cmake").string();
  write_file(dir / "config.cmake",
             "set(vesk_executable " + bracket(fixture_program(fixture)) +
                 ")\nset(vesk_emulator)\nset(vesk_tests_file " + bracket(tests_file) +
                 ")\nset(vesk_test_prefix [==[d/]==])\nset(vesk_test_suffix [==[]==])\n"
                 "set(vesk_working_directory " +
                 bracket(dir.path().string()) +
                 ")\nset(vesk_timeout [==[]==])\nset(vesk_discovery_timeout [==[30]==])\n"
                 "set(vesk_runner_timeout [==[]==])\nset(vesk_extra_args" +
                 extra + ")\nset(vesk_labels)\nset(vesk_properties)\n");
  write_file(dir / "CTestTestfile.cmake", "include(" + bracket(tests_file) + ")\n");
  ProcessOptions options;
  options.args = {"-DVESK_DISCOVERY_CONFIG=" + (dir / "config.cmake").string(), "-P",
                  VESK_SOURCE_DIR "/cmake/VeskTestAddTests.cmake"};
  options.env = runner_environment();
  Discovered discovered{run_process(VESK_CMAKE_COMMAND, options), {}};
  if (discovered.listing.exit_status == 0) discovered.script = read_file(tests_file);
  return discovered;
}

ProcessResult ctest(const TempDir& dir, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = {"--test-dir", dir.path().string(), "--output-on-failure"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = runner_environment();
  return run_process(VESK_CTEST_COMMAND, options);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  VESK_CHECK(at != std::string::npos, from + " in " + text);
  return text.replace(at, from.size(), to);
}

const std::string replacement_character = "\xEF\xBF\xBD";

VESK_TEST(names_that_are_no_utf8_stop_discovery_naming_the_test) {
  const TempDir dir;
  const Discovered discovered = discover(dir, "fixture_byte_names");
  vesk::expect_ne(discovered.listing.exit_status, 0, discovered.listing.describe_end());
  // CMake wraps its message's lines; the words are what matter.
  std::string said = discovered.listing.err;
  for (const char* space : {"\n  ", "  "}) said = replace_all(said, space, " ");
  vesk::expect_contains(said, "has a name that is not valid UTF-8 (listed as `bytes::bad utf8 " +
                                  replacement_character +
                                  "`, U+FFFD standing for its bytes): no command line can "
                                  "select it, as the runner takes UTF-8 arguments only");
}

// The replacement character written in a name is a name like any other.
VESK_TEST(a_written_replacement_character_is_discovered_and_runs_its_own_test) {
  const TempDir dir;
  const Discovered discovered = discover(dir, "fixture_byte_names_valid");
  VESK_CHECK(discovered.listing.exit_status == 0, discovered.listing.err);
  const ProcessResult listed = ctest(dir, {"-N"});
  vesk::expect_contains(listed.out, "d/bytes::written " + replacement_character + "\n");
  const ProcessResult ran = ctest(dir, {"-R", "written"});
  vesk::expect_eq(ran.exit_status, 0, ran.out);
  vesk::expect_contains(
      read_file(dir / "Testing/Temporary/LastTest.log"),
      "running 1 test\ntest bytes::written " + replacement_character + " ... ok\n");
}

// The listing reaches discovery through a file of its own: a main that prints a banner before
// vesk::run_all (and a line after it) adds no test and breaks none.
VESK_TEST(a_main_that_prints_a_banner_changes_nothing) {
  const TempDir dir;
  const Discovered discovered = discover(dir, "fixture_banner");
  VESK_CHECK(discovered.listing.exit_status == 0, discovered.listing.err);
  const ProcessResult listed = ctest(dir, {"-N"});
  vesk::expect_contains(listed.out,
                        "Test #1: d/banner::fails\n  Test #2: d/banner::passes\n\n"
                        "Total Tests: 2\n");
  const ProcessResult ran = ctest(dir, {"-R", "passes"});
  vesk::expect_eq(ran.exit_status, 0, ran.out);
  vesk::expect_eq(std::filesystem::exists(dir / "tests.cmake.listing"), false);
}

// A test's tags are CTest labels of its own, beside its kind's and the call's: `ctest -L` runs
// the tests of a tag, and `-LE` leaves them out.
VESK_TEST(tags_become_ctest_labels) {
  const TempDir dir;
  const Discovered discovered = discover(dir, "fixture_tags");
  VESK_CHECK(discovered.listing.exit_status == 0, discovered.listing.err);
  vesk::expect_contains(discovered.script, "LABELS [[test;db;slow]]");
  const ProcessResult db = ctest(dir, {"-N", "-L", "^db$"});
  vesk::expect_contains(db.out,
                        "  Test #6: d/tags::reads\n  Test #7: d/tags::scans\n\nTotal Tests: 2\n");
  const ProcessResult colon = ctest(dir, {"-N", "-L", "^net:v6$"});
  vesk::expect_contains(colon.out, "  Test #4: d/tags::fetches the feed\n\nTotal Tests: 1\n");
  const ProcessResult not_db = ctest(dir, {"-N", "-LE", "^(db|each|typed)"});
  vesk::expect_contains(not_db.out,
                        "  Test #4: d/tags::fetches the feed\n  Test #8: d/tags::untagged\n\n"
                        "Total Tests: 2\n");
  const ProcessResult ran = ctest(dir, {"-L", "^slow$"});
  vesk::expect_eq(ran.exit_status, 0, ran.out);
  vesk::expect_contains(ran.out, "100% tests passed, 0 tests failed out of 1");
}

struct Format {
  const char* label;
  std::vector<std::string> extra_args;
};

const std::vector<Format> formats = {{"pretty", {}},
                                     {"terse", {"-q"}},
                                     {"json", {"--format", "json"}},
                                     {"junit", {"--format", "junit"}}};

// Each CTest test names exactly one runner test, so one that selects none (a list gone out of
// date) fails, in every report format.
VESK_TEST_EACH(a_test_whose_run_selects_nothing_fails, labelled(formats), format) {
  const TempDir dir;
  const Discovered discovered = discover(dir, "fixture_skips", format.extra_args);
  VESK_CHECK(discovered.listing.exit_status == 0, discovered.listing.err);
  write_file(dir / "tests.cmake",
             replaced(discovered.script, "-- [[skips::passes]]", "-- [[skips::gone]]"));
  const ProcessResult ran = ctest(dir, {"-R", "skips::passes"});
  vesk::expect_ne(ran.exit_status, 0, ran.out);
  vesk::expect_contains(ran.out, "0% tests passed, 1 tests failed out of 1");
}

}  // namespace
}  // namespace discovery
