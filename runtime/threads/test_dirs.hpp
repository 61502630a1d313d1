// The runner's side of vesk::test_temp_dir and vesk::test_output_dir: a record per running test,
// which the test's thread holds and the threads it starts inherit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// The directories of one test, made on first use.
class TestDirectories;

/// The calling thread's record, or null outside a test; shared, as a thread the test starts
/// takes it along. A test's thread makes its record here, on first use.
[[nodiscard]] std::shared_ptr<TestDirectories> current_test_directories();
/// Sets the calling thread's record (null: none), for a thread a test started.
void set_test_directories(std::shared_ptr<TestDirectories> record) noexcept;

/// The temporary directory that the running test `test_name` made, for the crash path, which
/// names it as kept; empty when it made none. Signal-safe: no lock, no allocation.
[[nodiscard]] std::string_view kept_temporary_directory(std::string_view test_name) noexcept;

/// In the test's process, after the child of its death check `ordinal` ended: removes the
/// temporary directory that the test, run again in the child, made there.
void remove_death_check_directories(std::string_view test_name, std::uint64_t ordinal);

/// In the runner, after an isolated test's child ended without reporting (a crash, an exit, a
/// timeout): the line naming the temporary directory the child made, which is kept; empty when
/// it made none.
[[nodiscard]] std::string isolated_kept_line(std::string_view test_name);

/// The name of the test the calling thread runs, from its scope below; empty on every other thread
/// (the threads a test starts included).
[[nodiscard]] std::string_view running_test_name() noexcept;

/// The directories of one test for as long as it runs on the calling thread. Nothing is
/// allocated unless the test asks for a directory or starts a thread.
class TestDirectoriesScope {
 public:
  /// `test_name` outlives the scope.
  explicit TestDirectoriesScope(std::string_view test_name) noexcept;
  /// A scope not finished (the thread ended under the test) keeps what was made.
  ~TestDirectoriesScope();
  TestDirectoriesScope(const TestDirectoriesScope&) = delete;
  TestDirectoriesScope& operator=(const TestDirectoriesScope&) = delete;

  /// Ends the test's use: a passed test's temporary directory is removed; for a failed one,
  /// the line naming the kept directory (empty when the test made none).
  [[nodiscard]] std::string finish(bool failed);

 private:
  void restore() noexcept;

  std::shared_ptr<TestDirectories> previous_;
  std::string_view previous_name_;
  bool finished_ = false;
};

}  // namespace vesk::runtime
