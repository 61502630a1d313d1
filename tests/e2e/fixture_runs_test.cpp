// Runs of the fixture executables: every way a test can end, in every report format, compared
// whole; failure reports must point at the failing check in the fixture's own source.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace fixture_runs {
namespace {

using namespace vesk::test_support;

// Handed to `at()` with each expected text of this fixture, and to `resolve_locations` in the
// no-capture test, so expected locations are worked out against this source. The path is relative
// to the source tree, and the pointers in the table below refer to this object.
const std::string outcomes_source = "tests/fixtures/fixture_outcomes.cpp";
const std::string failfast_source = "tests/fixtures/fixture_failfast.cpp";

// One run of a fixture and all that it must produce: the exit status, an empty standard error and
// the whole text on standard output.
struct FixtureCase {
  const char* label;
  const char* fixture;
  std::vector<std::string> args;
  const char* expected_file;
  // Never null: each row points at one of the two constants above. They are defined before the
  // table in the same file, so they are initialised first.
  const std::string* source;
  int exit_status;
};

// One thread keeps the order of results and section blocks fixed.
const FixtureCase fixture_cases[] = {
    FixtureCase{"outcomes_pretty",
                "fixture_outcomes",
                {"--test-threads", "1"},
                "outcomes_pretty.txt",
                &outcomes_source,
                101},
    FixtureCase{"outcomes_terse",
                "fixture_outcomes",
                {"--test-threads", "1", "-q"},
                "outcomes_terse.txt",
                &outcomes_source,
                101},
    FixtureCase{"outcomes_json",
                "fixture_outcomes",
                {"-Zunstable-options", "--test-threads", "1", "--format", "json"},
                "outcomes_json.txt",
                &outcomes_source,
                101},
    FixtureCase{"outcomes_junit",
                "fixture_outcomes",
                {"-Zunstable-options", "--test-threads", "1", "--format", "junit"},
                "outcomes_junit.txt",
                &outcomes_source,
                101},
    FixtureCase{"outcomes_show_output_of_passing",
                "fixture_outcomes",
                {"--test-threads", "1", "--show-output", "passing"},
                "outcomes_show_output_passing.txt",
                &outcomes_source,
                0},
    FixtureCase{
        "outcomes_json_show_output_of_passing",
        "fixture_outcomes",
        {"-Zunstable-options", "--test-threads=1", "--format=json", "--show-output", "passing"},
        "outcomes_json_show_output_passing.txt",
        &outcomes_source,
        0},
    FixtureCase{
        "outcomes_junit_show_output_of_passing",
        "fixture_outcomes",
        {"-Zunstable-options", "--test-threads=1", "--format=junit", "--show-output", "passing"},
        "outcomes_junit_show_output_passing.txt",
        &outcomes_source,
        0},
    FixtureCase{"outcomes_terse_single_ignored_test_with_message",
                "fixture_outcomes",
                {"-q", "--exact", "ignored::with_message"},
                "outcomes_terse_single_ignored.txt",
                &outcomes_source,
                0},
    FixtureCase{"failfast_stops_after_first_failure",
                "fixture_failfast",
                {"-Z", "unstable-options", "--fail-fast", "--test-threads", "1"},
                "failfast_one_thread.txt",
                &failfast_source,
                101}};

}  // namespace

namespace fixture_report {
namespace {

// Each row of the table is checked on its own under its label. A new format or option needs only a
// new row and its expected file, as long as it prints nothing to standard error.
VESK_TEST_EACH(writes_exactly_the_expected_text, labelled(fixture_cases), fixture_case) {
  // Every row runs in the unstable environment, also those without `-Z`, so one call serves stable
  // and unstable formats alike.
  const ProcessResult result =
      run_runner(fixture_program(fixture_case.fixture), fixture_case.args, unstable_environment());
  vesk::expect_eq(result.exit_status, fixture_case.exit_status, result.describe_end());
  // Holds for the failing rows too: with capture on, failure reports belong to the text on
  // standard output.
  vesk::expect_eq(result.err, "");
  // Run times differ from run to run, so the output is normalised first; what is left must match
  // to the last character.
  expect_golden(normalise(result.out),
                e2e_golden(fixture_case.expected_file).at(*fixture_case.source));
}

}  // namespace
}  // namespace fixture_report

namespace outcomes {
namespace {

// The one-thread run serves as the reference. Both outputs are compared as sorted lists of lines,
// since four threads may finish the tests in any order.
VESK_TEST(multi_threaded_run_has_the_same_lines_and_warns_once_about_the_slow_test) {
  const ProcessResult single =
      run_runner(fixture_program("fixture_outcomes"), {"--test-threads", "1"});
  const ProcessResult multi =
      run_runner(fixture_program("fixture_outcomes"), {"--test-threads", "4"});
  vesk::expect_eq(multi.exit_status, 101, multi.describe_end());
  std::vector<std::string> expected = split_lines(normalise(single.out));
  // The reference must not hold this line itself: with one thread no such warning is expected, and
  // if one came the list would ask for two of them.
  expected.push_back("test passing::slow has been running for over 0.1 seconds");
  std::vector<std::string> actual = split_lines(normalise(multi.out));
  // A missing warning gives `end()`, whose distance is the full line count, so the comparison
  // below fails instead of passing by accident. Positions must be taken here, before lines are
  // erased and sorted.
  const auto warning = std::find(actual.begin(), actual.end(), expected.back());
  const auto slow_result = std::find(actual.begin(), actual.end(), "test passing::slow ... ok");
  vesk::expect_lt(std::distance(actual.begin(), warning),
                  std::distance(actual.begin(), slow_result),
                  "the warning must come while the test still runs");
  // The backtrace note goes with whichever failure is raised first, possibly in a test that
  // expected it and whose output is never shown.
  const std::string note =
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace";
  // Zero is allowed because the note may have gone to output that is never shown. Two would mean
  // that it was not limited to once per run.
  vesk::expect_le(std::erase(actual, note), 1U);
  // The one-thread run may show the note where the other hides it, so it is dropped from both
  // sides.
  std::erase(expected, note);
  // Sorting keeps duplicates, so a warning or result printed twice still makes the lists differ.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  vesk::expect_eq(actual, expected);
}

// Only the form of the reports is checked here, so the thread count is left alone and the order of
// results does not matter. The exact text is pinned by the one-thread rows of the table.
VESK_TEST(machine_readable_reports_pass_their_validators) {
  const auto env = unstable_environment();
  const ProcessResult json =
      run_runner(fixture_program("fixture_outcomes"), {"-Zunstable-options", "--format=json"}, env);
  expect_every_line_is_json(json.out);
  // Each of these options changes what the JUnit report contains, so each gets a run of its own.
  for (const char* extra : {"--show-output", "--bench", "--report-time"}) {
    auto note = vesk::context(extra);
    const ProcessResult junit = run_runner(fixture_program("fixture_outcomes"),
                                           {"-Zunstable-options", "--format=junit", extra}, env);
    expect_valid_junit(junit.out);
    // The JUnit report is a single line: exactly one newline in all, so a line break from a test's
    // output may not appear raw inside it.
    vesk::expect_eq(std::count(junit.out.begin(), junit.out.end(), '\n'), 1);
  }
}

VESK_TEST(log_holds_one_line_per_result_in_completion_order) {
  const TempDir dir;
  // One thread makes the completion order fixed, so the log can be compared with a stored text.
  const ProcessResult result =
      run_runner(fixture_program("fixture_outcomes"),
                 {"--test-threads", "1", "--logfile", (dir / "log").string()});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  // The log is compared without normalising, so it may hold nothing that varies between runs, such
  // as times or thread ids.
  expect_golden(read_file(dir / "log"), e2e_golden("outcomes_log.txt").at(outcomes_source));
}

// Without capture the report goes to standard error, the test's own output straight to
// standard output, and the failure section has no block.
VESK_TEST(no_capture_leaves_the_section_without_blocks) {
  // The filter `check_eq` leaves one failing test of the fixture's 20, hence the 19 filtered out
  // below.
  const ProcessResult result = run_runner(fixture_program("fixture_outcomes"),
                                          {"--test-threads", "1", "--no-capture", "check_eq"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  // The `<AT:...>` mark is resolved by looking up its text in the fixture source, so moving the
  // check to another line there does not break this expectation. Only the thread id still has to
  // be normalised.
  vesk::expect_eq(
      normalise_thread_ids(result.err),
      resolve_locations("\nthread 'failing::check_eq' (<TID>) panicked at <AT:(2 + 2, 5)>:\n"
                        "assertion `left == right` failed\n  left: 4\n right: 5\n"
                        "note: run with `VESK_BACKTRACE=1` environment variable to "
                        "display a backtrace\n",
                        outcomes_source));
  // The test writes this line directly, so its place among the runner's lines is not pinned: its
  // presence is checked first, then it is taken out before the report is compared.
  vesk::expect_contains(result.out, "about to compare\n");
  // The first `failures:` heads the section for captured output, which stays empty here; the
  // second heads the list of names.
  vesk::expect_eq(normalise(replace_all(result.out, "about to compare\n", "")),
                  "\nrunning 1 test\ntest failing::check_eq ... FAILED\n\nfailures:\n\nfailures:\n"
                  "    failing::check_eq\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; "
                  "0 measured; 19 filtered out; finished in <T>s\n\n");
}

VESK_TEST(bench_mode_measures_the_benchmark_and_ignores_the_tests) {
  const ProcessResult result = run_runner(fixture_program("fixture_outcomes"), {"--bench"});
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  const std::vector<std::string> lines = split_lines(normalise(result.out));
  // A check, not an expectation, because the fixed indexes below need all the lines. The 25 are a
  // blank line, the header, 20 results, a blank line, the summary and a final blank line, so
  // results sit at indexes 2 to 21.
  vesk::check_eq(lines.size(), 25U, result.out);
  vesk::expect_eq(lines[1], "running 20 tests");
  // A test that was already marked ignored keeps its own reason in bench mode.
  vesk::expect_eq(lines[15], "test ignored::with_message ... ignored, not ready yet");
  // The first group takes in the padding before the median as well as its digits, so its width can
  // be measured. The throughput at the end is optional.
  static const std::regex bench_line(
      R"(test bench::sum_bytes \.\.\. bench: ( *[0-9][0-9,]*\.[0-9]{2}) ns/iter )"
      R"(\(\+/- [0-9][0-9,]*\.[0-9]{2}\)( = [0-9]+ MB/s)?)");
  std::smatch match;
  VESK_CHECK(std::regex_match(lines[21], match, bench_line), lines[21]);
  // For example, `1,234.56` has 8 characters and must be preceded by 6 spaces.
  vesk::expect_eq(match[1].length(), 14, "the median fills a field of 14");
  // The 19 tests count as ignored and the benchmark as measured, which together make the 20 of the
  // header.
  vesk::expect_eq(lines[23],
                  "test result: ok. 0 passed; 0 failed; 19 ignored; 1 measured; 0 filtered out; "
                  "finished in <T>s");
}

}  // namespace
}  // namespace outcomes

namespace fail_fast {
namespace {

// Which tests pass before the failure depends on timing, so fragments are checked instead of the
// whole report.
VESK_TEST(multi_threaded_run_reports_only_the_first_failure) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_failfast"), {"-Z", "unstable-options", "--fail-fast"},
                 unstable_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  const std::string out = normalise(result.out);
  vesk::expect_contains(out, "test failfast::b_fails ... FAILED\n");
  // The name stands directly between the heading and the summary, so this also proves that no
  // second failure is listed.
  vesk::expect_contains(out, "\nfailures:\n    failfast::b_fails\n\ntest result: FAILED. ");
  // Starts after the number of passed tests, which can differ between runs. Nothing may count as
  // filtered out, even though some tests were abandoned.
  vesk::expect_contains(out,
                        " passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in ");
  // Tests still running when the failure ends the run must leave no result line.
  vesk::expect_eq(out.find("slowly ..."), std::string::npos,
                  "an abandoned test was reported:\n" + out);
  vesk::expect_eq(out.find("is still running"), std::string::npos,
                  "abandoned output was shown:\n" + out);
}

}  // namespace
}  // namespace fail_fast

namespace outcomes {
namespace {

VESK_TEST(no_capture_variable_turns_capture_off_unless_it_is_zero) {
  // With capture on, both streams of the test end up in one block, standard output first as the
  // test wrote it, and nothing reaches the runner's standard error.
  const std::string captured =
      "\nrunning 1 test\ntest passing::prints_and_passes ... ok\n\nsuccesses:\n\n"
      "---- passing::prints_and_passes stdout ----\nto standard output\nto standard error\n\n"
      "\nsuccesses:\n    passing::prints_and_passes\n\ntest result: ok. 1 passed; 0 failed; "
      "0 ignored; 0 measured; 19 filtered out; finished in <T>s\n\n";
  // With capture off, the text for standard output comes before the result line as the test runs,
  // and the section of successes has no block. The other line is expected on standard error, given
  // separately in the table.
  const std::string direct =
      "\nrunning 1 test\nto standard output\ntest passing::prints_and_passes ... ok\n\n"
      "successes:\n\nsuccesses:\n    passing::prints_and_passes\n\ntest result: ok. 1 passed; "
      "0 failed; 0 ignored; 0 measured; 19 filtered out; finished in <T>s\n\n";
  // Each row holds the variable's value, the expected standard output and the expected standard
  // error. No value means unset. Only unset and `0` keep capture on: the empty string turns it off
  // just as `1` does.
  const std::vector<std::tuple<std::optional<std::string>, const std::string*, const char*>> cases =
      {{std::nullopt, &captured, ""},
       {"0", &captured, ""},
       {"", &direct, "to standard error\n"},
       {"\xff", &direct, "to standard error\n"},  // not UTF-8: set all the same
       {"1", &direct, "to standard error\n"},
       {"yes", &direct, "to standard error\n"}};
  for (const auto& [value, out, err] : cases) {
    auto note = vesk::context("VESK_TEST_NOCAPTURE ", value.value_or("(unset)"));
    const ProcessResult result =
        run_runner(fixture_program("fixture_outcomes"),
                   {"--show-output", "--exact", "passing::prints_and_passes"},
                   runner_environment({{"VESK_TEST_NOCAPTURE", value}}));
    vesk::expect_eq(result.exit_status, 0, result.describe_end());
    vesk::expect_eq(normalise(result.out), *out);
    vesk::expect_eq(result.err, err);
  }
}

}  // namespace
}  // namespace outcomes

namespace {

// The terse line holds 87 results; the 88th starts a new line after the progress note.
std::string terse_report(std::size_t tests) {
  std::string text = "\nrunning " + std::to_string(tests) + " tests\n";
  std::size_t column = 0;
  for (std::size_t done = 1; done <= tests; ++done) {
    text += '.';
    // With 100 tests the first line is 87 dots and ` 87/100`, and the second holds the other 13
    // dots. With 10,000 there are 114 full lines, up to 9918, and 82 dots remain.
    if (++column == 87) {
      text += " " + std::to_string(done) + "/" + std::to_string(tests) + "\n";
      column = 0;
    }
  }
  return text + "\ntest result: ok. " + std::to_string(tests) +
         " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in <T>s\n\n";
}

}  // namespace

namespace terse {
namespace {

VESK_TEST(progress_wraps_after_87_results) {
  const std::vector<std::pair<const char*, std::size_t>> fixtures = {
      {"fixture_hundred", 100}, {"fixture_ten_thousand", 10'000}};
  for (const auto& [fixture, count] : fixtures) {
    // All tests pass and each prints the same dot, so the report must be identical whatever the
    // order in which eight threads finish.
    for (const char* threads : {"1", "8"}) {
      auto note = vesk::context(fixture, " on ", threads, " threads");
      const ProcessResult result =
          run_runner(fixture_program(fixture), {"-q", "--test-threads", threads});
      vesk::expect_eq(result.exit_status, 0, result.describe_end());
      vesk::expect_eq(normalise(result.out), terse_report(count));
    }
  }
}

}  // namespace
}  // namespace terse

namespace listing {
namespace {

VESK_TEST(counts_every_test_and_benchmark) {
  // Each tail starts with a newline, so the number must match from its first digit: `2100 tests`
  // would not pass for `100 tests`. The fixture with one benchmark also pins the singular form.
  const std::vector<std::pair<const char*, const char*>> fixtures = {
      {"fixture_ten_thousand", "\n10000 tests, 0 benchmarks\n"},
      {"fixture_outcomes", "\n19 tests, 1 benchmark\n"},
      {"fixture_hundred", "\n100 tests, 0 benchmarks\n"}};
  for (const auto& [fixture, tail] : fixtures) {
    auto note = vesk::context(fixture);
    const ProcessResult result = run_runner(fixture_program(fixture), {"--list"});
    vesk::expect_eq(result.exit_status, 0);
    // A failure shows only the first 300 characters, as a listing can hold ten thousand names.
    VESK_EXPECT(result.out.ends_with(tail), result.out.substr(0, 300));
  }
  const ProcessResult ignored =
      run_runner(fixture_program("fixture_outcomes"), {"--list", "--ignored"});
  // `--ignored` narrows the listing as well as its totals, and the benchmark drops out.
  vesk::expect_eq(ignored.out,
                  "ignored::plain: test\nignored::with_message: test\n\n2 tests, 0 benchmarks\n");
}

// The descriptors' spans must point at each test function's name in the fixture source.
VESK_TEST(json_spans_point_at_the_test_function_names) {
  // Takes six values from a descriptor: name, source path, start line and column, end line and
  // column. It relies on the order of the fields and the spacing between them.
  static const std::regex discovered(
      R"re("name": "([^"]*)", .*"source_path": "([^"]*)", "start_line": ([0-9]+), )re"
      R"re("start_col": ([0-9]+), "end_line": ([0-9]+), "end_col": ([0-9]+) \})re");
  for (const char* fixture : {"fixture_outcomes", "fixture_failfast"}) {
    auto note = vesk::context(fixture);
    const ProcessResult result =
        run_runner(fixture_program(fixture), {"-Zunstable-options", "--list", "--format=json"},
                   unstable_environment());
    std::size_t checked = 0;
    for (const std::string& line : split_lines(result.out)) {
      std::smatch match;
      // Lines that are not test descriptors are passed over, which is why the matches are counted
      // and checked at the end.
      if (!std::regex_search(line, match, discovered)) continue;
      const std::string name = match[1].str();
      auto test_note = vesk::context(name);
      // `ignored::with_message` gives `with_message`. A name without a colon is kept whole, since
      // `npos + 1` wraps to 0.
      const std::string function = name.substr(name.rfind(':') + 1);
      const std::vector<std::string> source =
          split_lines(read_file(VESK_SOURCE_DIR "/" + match[2].str()));
      const std::size_t row = std::stoul(match[3].str());
      const std::size_t column = std::stoul(match[4].str());
      // Stops the test before a line number past the end of the file is used as an index.
      vesk::check_le(row, source.size());
      // Rows and columns count from 1, the vector and string from 0. A start of 12:11 therefore
      // reads `source[11]` from offset 10.
      vesk::expect_eq(source[row - 1].substr(column - 1, function.size()), function,
                      "at " + std::to_string(row) + ":" + std::to_string(column));
      vesk::expect_eq(match[5].str(), match[3].str());
      // The end column is exclusive: `with_message` has 12 characters, so a start at column 11
      // ends at 23.
      vesk::expect_eq(std::stoul(match[6].str()), column + function.size());
      ++checked;
    }
    // Without this, a change in the JSON layout that the pattern no longer matches would let the
    // test pass with nothing checked.
    vesk::expect_ge(checked, 5U);
  }
}

}  // namespace
}  // namespace listing

namespace {

// Reads the order in which tests finished from a pretty report. Only passing tests are picked up,
// so a failed or ignored one would be missing from the list; run order equals this order only with
// one thread.
std::vector<std::string> result_order(const std::string& report) {
  static const std::regex result_line(R"(^test (\S+) \.\.\. ok$)");
  std::vector<std::string> names;
  for (const std::string& line : split_lines(report)) {
    std::smatch match;
    if (std::regex_match(line, match, result_line)) names.push_back(match[1].str());
  }
  return names;
}

// The permutation computed independently: CPython hashes bytes with SipHash-1-3, zero key.
std::vector<std::string> python_shuffle(const std::string& seed,
                                        const std::vector<std::string>& names) {
  ProcessOptions options;
  // Python normally salts the hash of bytes anew in each process; a fixed value makes the result
  // repeatable.
  options.env = {{"PYTHONHASHSEED", "0"}};
  // `x` hashes the number of names and every name in registered order, so adding, renaming or
  // moving a test changes the permutation. Each step then hashes the state with `x` and swaps
  // position `i` with one from `i` to the end: with 10 names and `i` at 7, `s % 3` picks 7, 8 or
  // 9. The mask turns Python's signed hash into an unsigned 64-bit number.
  options.args = {"-c",
                  "import sys\n"
                  "H = lambda b: hash(b) & (2**64 - 1)\n"
                  "le = lambda x: x.to_bytes(8, 'little')\n"
                  "seed, names = int(sys.argv[1]), sys.argv[2:]\n"
                  "n = len(names)\n"
                  "x = H(le(n) + b''.join(le(2) + m.encode() + b'\\xff' + le(0) for m in names))\n"
                  "s = seed\n"
                  "for i in range(n):\n"
                  "    s = H(le(s) + le(x))\n"
                  "    j = i + s % (n - i)\n"
                  "    names[i], names[j] = names[j], names[i]\n"
                  "print('\\n'.join(names))\n",
                  seed};
  // The names follow the seed, so the script finds the seed in `argv[1]` and the names from
  // `argv[2]` on.
  options.args.insert(options.args.end(), names.begin(), names.end());
  const ProcessResult result = run_process("/usr/bin/python3", options);
  vesk::expect_eq(result.exit_status, 0, result.err);
  return split_lines(result.out);
}

std::vector<std::string> registered_names(const std::string& fixture) {
  std::vector<std::string> names;
  for (const std::string& line :
       split_lines(run_runner(fixture_program(fixture), {"--list", "--format", "terse"}).out)) {
    // A listing line reads `ignored::plain: test`. Cutting at a colon followed by a space leaves
    // the double colon inside the name alone.
    names.push_back(line.substr(0, line.find(": ")));
  }
  return names;
}

// Both parameters are taken by value because the call changes one and moves the other on.
ProcessResult shuffled_run(std::vector<std::string> args,
                           std::map<std::string, std::optional<std::string>> env) {
  // The shared options go before the caller's. One thread is essential: only then does the order
  // of the result lines show the order the shuffle chose.
  args.insert(args.begin(), {"-Z", "unstable-options", "--test-threads", "1"});
  return run_runner(fixture_program("fixture_shuffle"), args, std::move(env));
}

}  // namespace

namespace shuffle {
namespace {

VESK_TEST(seeded_order_is_reproducible_and_matches_the_hash) {
  const std::vector<std::string> registered = registered_names("fixture_shuffle");
  // Must hold before the runs below, whose headers name ten tests; an empty listing would also
  // make the comparison of orders worthless.
  vesk::check_eq(registered.size(), 10U);
  // Besides an ordinary seed, these are the smallest and the largest value of an unsigned 64-bit
  // number.
  for (const char* seed : {"7", "0", "18446744073709551615"}) {
    auto note = vesk::context("seed ", seed);
    const ProcessResult first = shuffled_run({"--shuffle-seed", seed}, unstable_environment());
    // The same seed given through the environment must have the same effect as the option, so this
    // run checks both that the order repeats and that the two ways agree.
    const ProcessResult second = shuffled_run(
        {}, runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE_SEED", seed}}));
    vesk::expect_eq(first.exit_status, 0, first.describe_end());
    vesk::expect_starts_with(first.out,
                             std::string("\nrunning 10 tests (shuffle seed: ") + seed + ")\n");
    vesk::expect_eq(normalise(first.out), normalise(second.out));
    // Two equal runs could still share a wrong order, so the order is also compared with one
    // computed outside the runner.
    vesk::expect_eq(result_order(first.out), python_shuffle(seed, registered));
  }
  // Guards against a shuffle that leaves the list as it was, which the comparisons above could not
  // tell from a real one if both sides did so.
  vesk::expect_ne(result_order(shuffled_run({"--shuffle-seed", "7"}, unstable_environment()).out),
                  registered, "seed 7 should move at least one of ten tests");
}

// A time-derived seed is printed, and handing it back reproduces the order.
VESK_TEST(printed_seed_reproduces_an_unseeded_shuffle) {
  // Captures the seed from the header, the only place where a run without a given seed tells which
  // one it used.
  static const std::regex header(R"(^\nrunning 10 tests \(shuffle seed: ([0-9]+)\)\n)");
  // The two ways to ask for a shuffle without a seed: the option and the variable.
  for (const auto& [args, env] : std::vector<
           std::pair<std::vector<std::string>, std::map<std::string, std::optional<std::string>>>>{
           {{"--shuffle"}, unstable_environment()},
           {{}, runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE", "yes"}})}}) {
    const ProcessResult shuffled = shuffled_run(args, env);
    std::smatch match;
    VESK_CHECK(std::regex_search(shuffled.out, match, header), shuffled.out);
    // Whichever way the shuffle was asked for, it is replayed through the option. The match points
    // into `shuffled.out`, which must stay alive and unchanged until the seed has been read.
    const ProcessResult replay =
        shuffled_run({"--shuffle-seed", match[1].str()}, unstable_environment());
    vesk::expect_eq(normalise(replay.out), normalise(shuffled.out));
  }
  // The value `0` means no shuffle: the header names no seed and the tests run in registered
  // order.
  const ProcessResult not_shuffled =
      shuffled_run({}, runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE", "0"}}));
  vesk::expect_starts_with(not_shuffled.out, "\nrunning 10 tests\n");
  vesk::expect_eq(result_order(not_shuffled.out), registered_names("fixture_shuffle"));
}

}  // namespace
}  // namespace shuffle

namespace {

// One run and the status it must end with. What the run prints is left to other tests.
struct ExitCase {
  const char* label;
  std::string program;
  std::vector<std::string> args;
  StdoutTarget stdout_target;
  int exit_status;
};

}  // namespace

namespace exit_status {
namespace {

VESK_TEST(follows_the_outcome_of_each_kind_of_run) {
  // A filter that selects nothing and a run with only ignored tests both count as success. A
  // failed test, a bad option and a failed write all end with 101, so the status alone does not
  // tell them apart.
  const std::vector<ExitCase> cases = {
      {"help", gemm_program(), {"--help"}, StdoutTarget::Capture, 0},
      {"list", gemm_program(), {"--list"}, StdoutTarget::Capture, 0},
      {"pass", gemm_program(), {}, StdoutTarget::Capture, 0},
      {"zero selected", gemm_program(), {"nothing"}, StdoutTarget::Capture, 0},
      {"only ignored ones pass",
       fixture_program("fixture_outcomes"),
       {"ignored::"},
       StdoutTarget::Capture,
       0},
      {"option error", gemm_program(), {"--bogus"}, StdoutTarget::Capture, 101},
      {"failing fixture", fixture_program("fixture_outcomes"), {}, StdoutTarget::Capture, 101},
      {"one failing test",
       fixture_program("fixture_outcomes"),
       {"returned_text"},
       StdoutTarget::Capture,
       101},
      {"io error", gemm_program(), {}, StdoutTarget::DevFull, 101},
  };
  for (const ExitCase& exit_case : cases) {
    auto note = vesk::context(exit_case.label);
    ProcessOptions options;
    options.args = exit_case.args;
    options.env = runner_environment();
    // Writes to the full device fail with a no-space error, so a run whose tests all pass must
    // still end with 101 when its report cannot be written.
    options.stdout_target = exit_case.stdout_target;
    const ProcessResult result = run_process(exit_case.program, options);
    vesk::expect_eq(result.exit_status, exit_case.exit_status, result.describe_end());
  }
}

}  // namespace
}  // namespace exit_status
}  // namespace fixture_runs
