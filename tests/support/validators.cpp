/*
 * Runs reports through jq and xmllint as child processes, turning a non-zero exit status into a
 * failed expectation. Each check first looks for what it needs and returns early if that is
 * absent.
 */
#include "tests/support/validators.hpp"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/text.hpp"
#include "vesk/expect.hpp"
#include "vesk/failure.hpp"

namespace vesk::test_support {

std::string junit_schema() {
  // The literals are joined at compile time, so VESK_SOURCE_DIR must expand to a string literal.
  return VESK_SOURCE_DIR "/../shared/data/junit-10.xsd";
}

bool prerequisite_present(const std::string& path) {
  if (std::filesystem::exists(path)) return true;
  if (std::getenv("CI") != nullptr) VESK_EXPECT(false, path + " is missing");
  return false;
}

void expect_every_line_is_json(const std::string& stream) {
  if (!prerequisite_present("/usr/bin/jq")) return;
  const std::vector<std::string> lines = split_lines(stream);
  VESK_EXPECT(!lines.empty(), "no JSON lines at all");
  for (const std::string& line : lines) {
    ProcessOptions options;
    // One run per line rejects a value spread over several lines; -e also fails a blank line,
    // which yields no value.
    options.args = {"-e", "."};
    options.stdin_data = line;
    const ProcessResult jq = run_process("/usr/bin/jq", options);
    expect_eq(jq.exit_status, 0, "jq rejects: " + line + "\n" + jq.err);
  }
}

void expect_valid_junit(const std::string& document) {
  const std::string schema = junit_schema();
  if (!prerequisite_present("/usr/bin/xmllint") || !prerequisite_present(schema)) return;
  // Must outlive the xmllint run, as its destructor deletes the report.
  const TempDir dir;
  write_file(dir / "report.xml", document);
  ProcessOptions options;
  options.args = {"--noout", "--schema", schema, (dir / "report.xml").string()};
  const ProcessResult xmllint = run_process("/usr/bin/xmllint", options);
  expect_eq(xmllint.exit_status, 0, xmllint.err + "\n" + document);
}

}  // namespace vesk::test_support
