#include "tests/support/text.hpp"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vesk::test_support {
namespace {

std::string regex_replace_all(std::string_view text, const std::regex& pattern,
                              const char* replacement) {
  return std::regex_replace(std::string(text), pattern, replacement);
}

}  // namespace

std::string normalise_run_time(std::string_view text) {
  static const std::regex pattern(R"(finished in [0-9]+\.[0-9]{2}s)");
  return regex_replace_all(text, pattern, "finished in <T>s");
}

std::string normalise_thread_ids(std::string_view text) {
  static const std::regex pattern(R"((thread '[^'\n]*' )\([0-9]+\))");
  return regex_replace_all(text, pattern, "$1(<TID>)");
}

std::string normalise_test_times(std::string_view text) {
  static const std::regex pattern(R"(<[0-9]+\.[0-9]{3}s>)");
  return regex_replace_all(text, pattern, "<N.NNNs>");
}

std::string normalise_json_times(std::string_view text) {
  static const std::regex pattern(R"("exec_time": [0-9]+(\.[0-9]+)?)");
  return regex_replace_all(text, pattern, "\"exec_time\": <T>");
}

std::string normalise_junit_times(std::string_view text) {
  static const std::regex pattern(R"( time="[0-9]+(\.[0-9]+)?")");
  return regex_replace_all(text, pattern, " time=\"<T>\"");
}

std::string normalise(std::string_view text) {
  return normalise_json_times(normalise_test_times(normalise_thread_ids(normalise_run_time(text))));
}

std::string resolve_source_locations(std::string text, const std::string& source_path,
                                     const std::filesystem::path& root) {
  const std::vector<std::string> lines = split_lines(read_file(root / source_path));
  for (std::size_t at = text.find("<AT:"); at != std::string::npos; at = text.find("<AT:", at)) {
    const std::size_t end = text.find('>', at);
    const std::string snippet = text.substr(at + 4, end - at - 4);
    std::string location = "<snippet not found: " + snippet + ">";
    for (std::size_t line = 0; line < lines.size(); ++line) {
      const std::size_t column = lines[line].find(snippet);
      if (column == std::string::npos) continue;
      location = source_path + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
      break;
    }
    text.replace(at, end - at + 1, location);
  }
  return text;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); !from.empty() && hit != std::string_view::npos;
       hit = text.find(from, start)) {
    result.append(text.substr(start, hit - start)).append(to);
    start = hit + from.size();
  }
  result.append(text.substr(start));
  return result;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::operator/(std::string_view name) const {
  return path_ / name;
}

bool remove_backtrace(std::string& text) {
  const std::size_t start = text.find("stack backtrace:");
  if (start == std::string::npos) return false;
  const std::string last = "verbose backtrace.";
  std::size_t end = text.find(last, start);
  if (end == std::string::npos) return false;
  end += last.size();
  std::size_t from = start;
  for (const std::string separator : {"]]>&#xA;", "\\n", "\n"}) {
    if (text.compare(end, separator.size(), separator) == 0) {
      end += separator.size();
      break;
    }
  }
  const std::string cdata = "<![CDATA[";
  if (from >= cdata.size() && text.compare(from - cdata.size(), cdata.size(), cdata) == 0) {
    from -= cdata.size();
  }
  text.erase(from, end - from);
  return true;
}

}  // namespace vesk::test_support
