/*
 * Gives the tests their text and file helpers: masking values that vary between runs, turning
 * source snippets into the locations a compiler would record, and reading, writing and cleaning up
 * files. Locations are resolved by reading the source, splitting it into lines and replacing each
 * marker with the place where its snippet first occurs. The column then depends on the compiler
 * building the tests, which is why the backward and forward scans over a line exist. The functions
 * share no mutable state, and file errors are thrown as std::runtime_error, except while a
 * temporary directory is being removed.
 */
#include "tests/support/text.hpp"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vesk::test_support {
namespace {

// `replacement` uses the regex format syntax, so "$1" inserts the first group and a literal dollar
// sign would need escaping.
std::string regex_replace_all(std::string_view text, const std::regex& pattern,
                              const char* replacement) {
  return std::regex_replace(std::string(text), pattern, replacement);
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.';
}

// The start of the call whose opening parenthesis is at `paren`: its name, qualifiers, template
// arguments and the object it is called on.
std::size_t call_start(const std::string& line, std::size_t paren) {
  // Walks left from the parenthesis. For "  foo::bar<int>(x)" it starts at 15, jumps over "<int>"
  // to 10, then passes the name to 2, where the space stops it.
  std::size_t at = paren;
  while (at > 0) {
    const char c = line[at - 1];
    if (is_name_character(c)) {
      // An arrow is tested before a template list, as its '>' would otherwise be taken for a
      // closing bracket.
      --at;
    } else if (c == '>' && at >= 2 && line[at - 2] == '-') {
      at -= 2;
    } else if (c == '>') {
      std::size_t depth = 0;
      std::size_t open = at;
      while (open > 0) {
        --open;
        if (line[open] == '>') ++depth;
        if (line[open] == '<' && --depth == 0) break;
      }
      // No matching '<' on this line, so the '>' is not part of the call and the start stays to
      // its right.
      if (depth != 0) break;
      at = open;
    } else {
      break;
    }
  }
  return at;
}

// The closing parenthesis of the macro call whose name starts at `name`, if on that line.
std::size_t macro_end(const std::string& line, std::size_t name) {
  std::size_t depth = 0;
  // Nested calls are counted: in "VESK_CHECK(f(x))" the depth goes 1, 2, 1, 0 and the result is
  // 15. Without a balanced end on the line, the name's own position is returned.
  for (std::size_t at = line.find('(', name); at < line.size(); ++at) {
    if (line[at] == '(') ++depth;
    if (line[at] == ')' && --depth == 0) return at;
  }
  return name;
}

}  // namespace

// The column a check's location records for the snippet found at `at`. GCC records a call at
// its opening parenthesis and a check macro (VESK_CHECK, ...) at its name; clang records a call
// at its start and a macro at its closing parenthesis.
std::size_t recorded_column(const std::string& line, std::size_t at) {
#if defined(__clang__)
  constexpr bool records_starts_and_ends = true;
#else
  constexpr bool records_starts_and_ends = false;
#endif
  // A snippet has to begin at the parenthesis or at the macro name for these adjustments to apply;
  // the added 1 makes columns count from 1.
  if (records_starts_and_ends && line[at] == '(') return call_start(line, at) + 1;
  if (records_starts_and_ends && line.compare(at, 5, "VESK_") == 0) return macro_end(line, at) + 1;
  return at + 1;
}

std::string normalise_run_time(std::string_view text) {
  static const std::regex pattern(R"(finished in [0-9]+\.[0-9]{2}s)");
  return regex_replace_all(text, pattern, "finished in <T>s");
}

std::string normalise_thread_ids(std::string_view text) {
  // The name may not contain a quote or a newline, which keeps a match within one line. The first
  // group is put back, so just the number is masked.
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
  // The leading space keeps attributes whose names merely end in "time" from matching.
  static const std::regex pattern(R"( time="[0-9]+(\.[0-9]+)?")");
  return regex_replace_all(text, pattern, " time=\"<T>\"");
}

// JUnit time attributes are not masked here; normalise_junit_times does that separately.
std::string normalise(std::string_view text) {
  return normalise_json_times(normalise_test_times(normalise_thread_ids(normalise_run_time(text))));
}

namespace {

// Resolves each `marker` + "snippet>" to the snippet's first line, and its column when asked.
std::string resolve_marked(std::string text, std::string_view marker,
                           const std::vector<std::string>& lines, const std::string& source_path,
                           bool with_column) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    const std::size_t end = text.find('>', at);
    // The snippet ends at the first '>', so it cannot contain one itself.
    const std::string snippet = text.substr(at + marker.size(), end - at - marker.size());
    // A snippet that no line contains leaves this text in the result, so a failed comparison names
    // it.
    std::string location = "<snippet not found: " + snippet + ">";
    for (std::size_t line = 0; line < lines.size(); ++line) {
      const std::size_t column = lines[line].find(snippet);
      if (column == std::string::npos) continue;
      location = source_path + ":" + std::to_string(line + 1);
      if (with_column) location += ":" + std::to_string(recorded_column(lines[line], column));
      break;
    }
    text.replace(at, end - at + 1, location);
  }
  return text;
}

}  // namespace

std::string resolve_source_locations(std::string text, const std::string& source_path,
                                     const std::filesystem::path& root) {
  // `root` is used just to find the file; the locations carry `source_path` as given.
  const std::vector<std::string> lines = split_lines(read_file(root / source_path));
  text = resolve_marked(std::move(text), "<AT:", lines, source_path, true);
  return resolve_marked(std::move(text), "<LINE:", lines, source_path, false);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  // An empty `from` would match without advancing, so the text is then returned unchanged. The
  // search resumes after the match in the input, so a `to` that contains `from` is not expanded
  // again.
  for (std::size_t hit = text.find(from); !from.empty() && hit != std::string_view::npos;
       hit = text.find(from, start)) {
    result.append(text.substr(start, hit - start)).append(to);
    start = hit + from.size();
  }
  result.append(text.substr(start));
  return result;
}

// A final newline adds no empty line, but blank lines within the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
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
  // This also catches a failed open, since the stream stays in its failed state through the write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the path is taken from `pattern`
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

// An absolute `name` replaces the directory instead of being appended to it.
std::filesystem::path TempDir::operator/(std::string_view name) const {
  return path_ / name;
}

// Cuts the first backtrace, from its heading through its closing hint, and returns false with the
// text untouched if either is absent. Later backtraces need further calls.
bool remove_backtrace(std::string& text) {
  const std::size_t start = text.find("stack backtrace:");
  if (start == std::string::npos) return false;
  const std::string last = "verbose backtrace.";
  std::size_t end = text.find(last, start);
  if (end == std::string::npos) return false;
  end += last.size();
  std::size_t from = start;
  // At most one line end goes with it, in the form the report uses: a CDATA close with an encoded
  // newline, an escaped newline, or a real one.
  for (const std::string separator : {"]]>&#xA;", "\\n", "\n"}) {
    if (text.compare(end, separator.size(), separator) == 0) {
      end += separator.size();
      break;
    }
  }
  const std::string cdata = "<![CDATA[";
  // A CDATA opening directly before the heading is removed too, to match the closing mark dropped
  // above.
  if (from >= cdata.size() && text.compare(from - cdata.size(), cdata.size(), cdata) == 0) {
    from -= cdata.size();
  }
  text.erase(from, end - from);
  return true;
}

}  // namespace vesk::test_support
