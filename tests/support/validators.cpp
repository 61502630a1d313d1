/*
 * Hands report text to external tools and turns their exit status into test expectations. Each
 * check first asks whether its tool is there and returns early if not, then passes the report by
 * standard input or a temporary file. The TAP reader also returns what its tool printed, for the
 * caller to compare.
 */
#include "tests/support/validators.hpp"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/text.hpp"
#include "vesk/expect.hpp"
#include "vesk/failure.hpp"

namespace vesk::test_support {

std::string junit_schema() {
  // As .ci/bazel: a checkout outside the usual layout names the schema itself.
  if (const char* path = std::getenv("JUNIT_SCHEMA")) return path;
  return VESK_SOURCE_DIR "/../shared/data/junit-10.xsd";
}

namespace {}  // namespace

bool prerequisite_present(const std::string& path) {
  if (std::filesystem::exists(path)) return true;
  // Only the presence of CI counts, so CI=false still makes a missing tool a failure.
  if (std::getenv("CI") != nullptr) VESK_EXPECT(false, path + " is missing");
  return false;
}

void expect_every_line_is_json(const std::string& stream) {
  if (!prerequisite_present("/usr/bin/jq")) return;
  const std::vector<std::string> lines = split_lines(stream);
  VESK_EXPECT(!lines.empty(), "no JSON lines at all");
  // One jq run per line, because jq would accept a single value spread over several lines if given
  // the whole stream.
  for (const std::string& line : lines) {
    ProcessOptions options;
    // With -e a blank line fails too: jq exits with 4 when it produces no result, where plain jq
    // would exit with 0.
    options.args = {"-e", "."};
    options.stdin_data = line;
    const ProcessResult jq = run_process("/usr/bin/jq", options);
    expect_eq(jq.exit_status, 0, "jq rejects: " + line + "\n" + jq.err);
  }
}

void expect_valid_junit(const std::string& document) {
  const std::string schema = junit_schema();
  if (!prerequisite_present("/usr/bin/xmllint") || !prerequisite_present(schema)) return;
  // Must outlive the xmllint run, since its destructor deletes the report.
  const TempDir dir;
  write_file(dir / "report.xml", document);
  ProcessOptions options;
  options.args = {"--noout", "--schema", schema, (dir / "report.xml").string()};
  const ProcessResult xmllint = run_process("/usr/bin/xmllint", options);
  expect_eq(xmllint.exit_status, 0, xmllint.err + "\n" + document);
}

// TAP::Parser, as prove uses it: the points, directives and YAML it reads, and its errors.
std::string tap_reading(const std::string& stream) {
  // Clearing $/ reads all of the input at once, so \A matches only at the stream's very start.
  constexpr std::string_view script = R"(
use TAP::Parser;
local $/; my $tap = <STDIN>;
$tap =~ s/\ATAP version 14\n/TAP version 13\n/ or print "no TAP version 14 line\n";
my $parser = TAP::Parser->new({ tap => $tap });
while (my $item = $parser->next) {
  if ($item->is_test) {
    print $item->number, ' ', ($item->is_actual_ok ? 'ok' : 'not ok'),
          ($item->has_skip ? ' skip: ' . $item->explanation : ''), "\n";
  } elsif ($item->is_yaml) {
    my $data = $item->data;
    print "  message: $data->{message} ($data->{at}{file}:$data->{at}{line})\n";
  } elsif ($item->is_unknown) {
    print 'unknown line: ', $item->as_string, "\n";
  }
}
print 'plan ', $parser->plan, "\n";
print "error: $_\n" for $parser->parse_errors;
)";
  if (!prerequisite_present("/usr/bin/perl")) return {};
  ProcessOptions options;
  options.args = {"-e", std::string(script)};
  options.stdin_data = stream;
  const ProcessResult perl = run_process("/usr/bin/perl", options);
  // Parse errors don't show here: the script prints them and still exits with 0, so they reach the
  // caller in the returned text.
  expect_eq(perl.exit_status, 0, perl.err);
  return perl.out;
}

}  // namespace vesk::test_support
