// Golden files: whole expected texts kept in the repository, with placeholders for what a test
// only knows when it runs (a location in a fixture's source, the event of a crash case). With
// VESK_REGENERATE_GOLDENS set, a comparison rewrites its file from the actual text instead, so a
// deliberate change of a report is one command and one reviewed diff.
#pragma once

#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::test_support {

/// True when VESK_REGENERATE_GOLDENS is set to anything but "0".
[[nodiscard]] bool regenerating_goldens();

class Golden {
 public:
  /// The file at `path`, relative to the repository's root (e.g. "tests/e2e/data/gemm_pass.txt").
  explicit Golden(std::string path);

  /// Resolves each "<AT:snippet>" to "source_path:line:column" of the snippet's first occurrence
  /// in the repository's `source_path`, and each "<LINE:snippet>" to "source_path:line".
  Golden& at(std::string source_path);
  /// Replaces every `placeholder` by `value`, after the locations. Give a placeholder enough of
  /// its context that `value` occurs nowhere else in the text (a bare number would).
  Golden& with(std::string placeholder, std::string value);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  /// The expected text: the file with its placeholders filled in.
  [[nodiscard]] std::string expected() const;
  /// The expected text; when regenerating, the file is first rewritten from `actual`, so the
  /// comparison fails only where `actual` cannot be written back with the placeholders.
  [[nodiscard]] std::string expected_for(std::string_view actual) const;
  /// `actual` with each placeholder's value turned back into the placeholder.
  [[nodiscard]] std::string placeholders_in(std::string_view actual) const;

 private:
  [[nodiscard]] std::string fill(std::string text) const;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> locations(
      const std::string& text) const;

  std::string path_;
  std::string source_path_;
  std::vector<std::pair<std::string, std::string>> replacements_;
};

/// Expects `actual` to be the golden file's expected text (or, when regenerating, rewrites it).
void expect_golden(const std::string& actual, const Golden& golden,
                   std::source_location location = std::source_location::current());

}  // namespace vesk::test_support
