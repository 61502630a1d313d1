// Normalising the truly variable parts of a report (durations, thread ids) and reading files, so
// that whole outputs can be compared with expected texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test_support {

/// "finished in 0.01s" becomes "finished in <T>s".
[[nodiscard]] std::string normalise_run_time(std::string_view text);

/// "thread 'x' (12345) panicked" becomes "thread 'x' (<TID>) panicked".
[[nodiscard]] std::string normalise_thread_ids(std::string_view text);

/// A test's time " <1.234s>" becomes " <N.NNNs>".
[[nodiscard]] std::string normalise_test_times(std::string_view text);

/// JSON "exec_time": 0.0123 becomes "exec_time": <T>.
[[nodiscard]] std::string normalise_json_times(std::string_view text);

/// JUnit time="0.0123" becomes time="<T>".
[[nodiscard]] std::string normalise_junit_times(std::string_view text);

/// The run time, thread ids, test times and JSON times normalised; JUnit times are left, since
/// a run without time reporting must show exactly time="0".
[[nodiscard]] std::string normalise(std::string_view text);

/// Replaces each "<AT:snippet>" with "source_path:line:column" of the snippet's first occurrence
/// in `root`/`source_path`, so expected texts follow edits of a fixture yet still pin the column.
/// A snippet that starts with a call's "(" or a check macro's name stands for the column the
/// compiler records for that call: GCC's is the parenthesis or the macro's name, clang's the start
/// of the call's expression or the macro's closing parenthesis. Each "<LINE:snippet>" is replaced
/// with "source_path:line" alone, for places that name no column (another library's failures).
[[nodiscard]] std::string resolve_source_locations(std::string text, const std::string& source_path,
                                                   const std::filesystem::path& root);

/// The column (from 1) a check's location records for the call or check macro found at index
/// `at` of `line`: GCC records a call at its "(" and a macro at its name, clang a call at its
/// start and a macro at its closing parenthesis.
[[nodiscard]] std::size_t recorded_column(const std::string& line, std::size_t at);

/// Every occurrence of `from` replaced by `to`.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from,
                                      std::string_view to);

/// The lines of `text`, without their "\n"; a final line end adds no empty line.
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);

/// `text` without the backtrace a timed-out test's output holds (in any format's escaping, with
/// the line break after it); whether there was one.
bool remove_backtrace(std::string& text);

/// The whole file, byte for byte; throws when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// Replaces the file's contents with `contents`.
void write_file(const std::filesystem::path& path, std::string_view contents);

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// `name` inside the directory.
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::test_support
