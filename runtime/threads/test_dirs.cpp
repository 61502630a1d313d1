/*
 * Gives a running test its temporary and output directories, made on first request. A
 * TestDirectoriesScope sets the thread's test name and puts the previous record aside; the first
 * request then creates a record, and threads given the same record through set_test_directories
 * get the same paths. finish() puts the previous state back before it removes the temporary
 * directory, or keeps it after a failure.
 */
#include "runtime/threads/test_dirs.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>
#include <utility>

#include "vesk/failure.hpp"
#include "vesk/test_dirs.hpp"

namespace vesk::runtime {

namespace {

namespace fs = std::filesystem;

// In bytes. The longest name made here is 5 + 64 + 1 + 4 + 6 = 80 bytes ("vesk-", the part, "-",
// "out-", the unique suffix), well within the usual limit of 255.
constexpr std::size_t name_part_limit = 64;

thread_local std::shared_ptr<TestDirectories> current_record;
// The name of the test the thread runs, whose record is made on first use; empty on other threads.
thread_local std::string_view current_test_name;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The test's name as far as a file name can carry it; the unique part comes from mkdtemp.
std::string name_part(std::string_view test_name) {
  std::string part;
  for (const char c : test_name.substr(0, name_part_limit)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    // A '/' must not survive, or it would add a path level: "a/b c" gives "a_b_c". The test is per
    // byte, so a two-byte UTF-8 character gives two underscores.
    part += plain ? c : '_';
  }
  return part;
}

fs::path base_directory() {
  if (const auto engine = variable("TEST_TMPDIR")) return *engine;
  std::error_code error;
  fs::path system = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : system;
}

// A new directory under `base` whose name starts with `prefix`: never one that existed before.
std::optional<fs::path> make_unique_directory(const fs::path& base, const std::string& prefix,
                                              int& error) {
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved at once, before a later call can change errno.
    error = errno;
    return std::nullopt;
  }
  return fs::path(pattern);
}

}  // namespace

class TestDirectories {
 public:
  explicit TestDirectories(std::string_view test_name)
      : prefix_("vesk-" + name_part(test_name) + "-") {}

  fs::path temporary(const std::source_location& where) {
    return made(temporary_, "", "vesk::test_temp_dir", where);
  }

  fs::path output(const std::source_location& where) {
    // The engine's directory is returned as it is, with no part for the test, so tests given the
    // same variable share it and can meet each other's files.
    if (auto engine = variable("TEST_UNDECLARED_OUTPUTS_DIR")) {
      std::error_code ignored;
      fs::create_directories(*engine, ignored);  // The engine has made it, as a rule.
      return *engine;
    }
    return made(output_, "out-", "vesk::test_output_dir", where);
  }

  /// The temporary directory, when one was made.
  std::optional<fs::path> made_temporary() {
    const std::scoped_lock guard(lock_);
    return temporary_;
  }

 private:
  // The slot is filled under the lock, so threads asking at the same time get one directory. A
  // failed attempt leaves it empty and the next call tries again; the failure is raised once the
  // lock is released.
  fs::path made(std::optional<fs::path>& slot, const char* kind, const char* function,
                const std::source_location& where) {
    const fs::path base = base_directory();
    int error = 0;
    {
      const std::scoped_lock guard(lock_);
      if (!slot) slot = make_unique_directory(base, prefix_ + kind, error);
      if (slot) return *slot;
    }
    raise_failure(std::string(function) + "(): cannot create a directory in '" + base.string() +
                      "': " + std::strerror(error),
                  where);
  }

  std::mutex lock_;
  std::string prefix_;
  std::optional<fs::path> temporary_;
  std::optional<fs::path> output_;
};

std::shared_ptr<TestDirectories> current_test_directories() {
  // A thread with neither a record nor a test name gets null, which test_record turns into a
  // failure.
  if (!current_record && !current_test_name.empty()) {
    current_record = std::make_shared<TestDirectories>(current_test_name);
  }
  return current_record;
}

std::string_view running_test_name() noexcept {
  return current_test_name;
}

void set_test_directories(std::shared_ptr<TestDirectories> record) noexcept {
  current_record = std::move(record);
}

// Clearing the record keeps a nested test from using the outer test's directories. Only a view of
// `test_name` is kept, so its text must outlive the scope.
TestDirectoriesScope::TestDirectoriesScope(std::string_view test_name) noexcept
    : previous_(std::exchange(current_record, nullptr)),
      previous_name_(std::exchange(current_test_name, test_name)) {}

// Restoring again after finish() would put back the emptied `previous_` and lose the outer record.
TestDirectoriesScope::~TestDirectoriesScope() {
  if (!finished_) restore();
}

void TestDirectoriesScope::restore() noexcept {
  finished_ = true;
  current_record = std::move(previous_);
  current_test_name = previous_name_;
}

std::string TestDirectoriesScope::finish(bool failed) {
  // Held here because restore() drops the thread's own reference. Reading `current_record`
  // directly also avoids creating a record for a test that never asked for a directory.
  const std::shared_ptr<TestDirectories> record = current_record;
  restore();
  const std::optional<fs::path> temporary =
      record ? record->made_temporary() : std::optional<fs::path>();
  if (!temporary) return {};
  if (failed) return "the test's temporary directory is kept: " + temporary->string() + "\n";
  std::error_code ignored;  // What cannot be removed stays, as it would in a bare program.
  fs::remove_all(*temporary, ignored);
  return {};
}

}  // namespace vesk::runtime

namespace vesk {

namespace {

std::shared_ptr<runtime::TestDirectories> test_record(const char* function,
                                                      const std::source_location& where) {
  auto record = runtime::current_test_directories();
  if (!record) vesk::raise_failure(std::string(function) + "() called outside a test", where);
  return record;
}

}  // namespace

std::filesystem::path test_temp_dir(std::source_location where) {
  return test_record("vesk::test_temp_dir", where)->temporary(where);
}

std::filesystem::path test_output_dir(std::source_location where) {
  return test_record("vesk::test_output_dir", where)->output(where);
}

}  // namespace vesk
