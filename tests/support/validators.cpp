#include "tests/support/validators.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/text.hpp"

namespace vesk::test_support {

std::string junit_schema() {
  return VESK_SOURCE_DIR "/../shared/data/junit-10.xsd";
}

bool prerequisite_present(const std::string& path) {
  if (std::filesystem::exists(path)) return true;
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << path << " is missing";
  return false;
}

void expect_every_line_is_json(const std::string& stream) {
  if (!prerequisite_present("/usr/bin/jq")) return;
  const std::vector<std::string> lines = split_lines(stream);
  EXPECT_FALSE(lines.empty()) << "no JSON lines at all";
  for (const std::string& line : lines) {
    ProcessOptions options;
    options.args = {"-e", "."};
    options.stdin_data = line;
    const ProcessResult jq = run_process("/usr/bin/jq", options);
    EXPECT_EQ(jq.exit_status, 0) << "jq rejects: " << line << "\n" << jq.err;
  }
}

void expect_valid_junit(const std::string& document) {
  const std::string schema = junit_schema();
  if (!prerequisite_present("/usr/bin/xmllint") || !prerequisite_present(schema)) return;
  const TempDir dir;
  write_file(dir / "report.xml", document);
  ProcessOptions options;
  options.args = {"--noout", "--schema", schema, (dir / "report.xml").string()};
  const ProcessResult xmllint = run_process("/usr/bin/xmllint", options);
  EXPECT_EQ(xmllint.exit_status, 0) << xmllint.err << "\n" << document;
}

}  // namespace vesk::test_support
