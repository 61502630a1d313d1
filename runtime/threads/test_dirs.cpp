#include "runtime/threads/test_dirs.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/process/child_protocol.hpp"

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

// What the directories of `test_name` are named after: its name as far as a file name carries
// it, and a hash of the whole, so that two long names alike in their first letters differ.
std::string test_prefix(std::string_view test_name) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string_view>{}(test_name));
  return "vesk-" + name_part(test_name) + "-" + hash + "-";
}

// The prefix of the temporary directory that the child of death check `ordinal` of the test
// makes for it, as the test's process `parent` computes it.
std::string death_check_prefix(std::string_view test_name, pid_t parent, std::uint64_t ordinal) {
  return test_prefix(test_name) + "check" + std::to_string(parent) + "." + std::to_string(ordinal) +
         "-";
}

// In a death check's child the test runs again and may make its temporary directory again; the
// child may end in any way (a signal, _exit), so the test's process removes it by this name.
// An isolated test's child names its directory after the runner, which names it in the report
// when the child ends without reporting (a crash, an exit, a timeout).
std::string isolated_prefix(std::string_view test_name, pid_t runner) {
  return test_prefix(test_name) + "isolated" + std::to_string(runner) + "-";
}

std::string prefix_for(std::string_view test_name) {
  const ChildRequest* const request = child_request();
  if (request == nullptr || request->test_name != test_name) return test_prefix(test_name);
  if (request->check_ordinal == 0) return isolated_prefix(test_name, ::getppid());
  return death_check_prefix(test_name, ::getppid(), request->check_ordinal);
}

// The directories under the base whose names start with `prefix`.
std::vector<fs::path> directories_named(const std::string& prefix) {
  std::error_code error;
  std::vector<fs::path> found;
  for (fs::directory_iterator entry(base_directory(), error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with(prefix)) found.push_back(entry->path());
  }
  return found;
}

// The temporary directories of tests still running, for the crash path, which reads them without
// a lock or an allocation: a test's name and its directory's path, both owned by its record.
struct PublishedDirectory {
  std::atomic<const void*> owner{nullptr};
  std::atomic<const std::string*> name{nullptr};
  std::atomic<const char*> path{nullptr};
};
// Past this many at once a directory is not named in a crash report; it is still kept.
constexpr std::size_t published_capacity = 1024;
PublishedDirectory published[published_capacity];

void publish(const void* owner, const std::string& name, const char* path) noexcept {
  for (PublishedDirectory& slot : published) {
    const void* expected = nullptr;
    if (!slot.owner.compare_exchange_strong(expected, owner, std::memory_order_acq_rel)) continue;
    slot.name.store(&name, std::memory_order_relaxed);
    slot.path.store(path, std::memory_order_release);
    return;
  }
}

void unpublish(const void* owner) noexcept {
  for (PublishedDirectory& slot : published) {
    if (slot.owner.load(std::memory_order_acquire) != owner) continue;
    slot.path.store(nullptr, std::memory_order_release);
    slot.name.store(nullptr, std::memory_order_relaxed);
    slot.owner.store(nullptr, std::memory_order_release);
    return;
  }
}

}  // namespace

class TestDirectories {
 public:
  explicit TestDirectories(std::string_view test_name)
      : name_(test_name), prefix_(prefix_for(test_name)) {}
  ~TestDirectories() { unpublish(this); }
  TestDirectories(const TestDirectories&) = delete;
  TestDirectories& operator=(const TestDirectories&) = delete;

  fs::path temporary(const std::source_location& where) {
    {
      const std::scoped_lock guard(lock_);
      // Nothing would remove it: its test is reported already.
      if (ended_) {
        raise_failure("vesk::test_temp_dir() called after its test `" + name_ +
                          "` ended (on a thread the test left running); nothing would remove "
                          "the directory",
                      where);
      }
    }
    return made(temporary_, "", "vesk::test_temp_dir", where, true);
  }

  fs::path output(const std::source_location& where) {
    if (auto engine = variable("TEST_UNDECLARED_OUTPUTS_DIR")) {
      std::error_code ignored;
      fs::create_directories(*engine, ignored);  // The engine has made it, as a rule.
      return *engine;
    }
    return made(output_, "out-", "vesk::test_output_dir", where, false);
  }

  /// The temporary directory, when one was made; none is made from now on.
  std::optional<fs::path> end() {
    unpublish(this);
    const std::scoped_lock guard(lock_);
    ended_ = true;
    return temporary_;
  }

 private:
  // `to_publish`: the crash path may name the directory (a crashed test's is kept).
  fs::path made(std::optional<fs::path>& slot, const char* kind, const char* function,
                const std::source_location& where, bool to_publish) {
    const fs::path base = base_directory();
    int error = 0;
    {
      const std::scoped_lock guard(lock_);
      if (!slot) {
        slot = make_unique_directory(base, prefix_ + kind, error);
        if (slot && to_publish) publish(this, name_, slot->c_str());
      }
      if (slot) return *slot;
    }
    raise_failure(std::string(function) + "(): cannot create a directory in '" + base.string() +
                      "': " + std::strerror(error),
                  where);
  }

  std::mutex lock_;
  std::string name_;
  std::string prefix_;
  bool ended_ = false;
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
  const std::shared_ptr<TestDirectories> record = current_record;
  restore();
  const std::optional<fs::path> temporary = record ? record->end() : std::optional<fs::path>();
  if (!temporary) return {};
  if (failed) return "the test's temporary directory is kept: " + temporary->string() + "\n";
  std::error_code ignored;  // What cannot be removed stays, as it would in a bare program.
  fs::remove_all(*temporary, ignored);
  return {};
}

std::string_view kept_temporary_directory(std::string_view test_name) noexcept {
  for (const PublishedDirectory& slot : published) {
    const char* const path = slot.path.load(std::memory_order_acquire);
    const std::string* const name = slot.name.load(std::memory_order_relaxed);
    if (path != nullptr && name != nullptr && *name == test_name) return path;
  }
  return {};
}

void remove_death_check_directories(std::string_view test_name, std::uint64_t ordinal) {
  std::error_code ignored;  // What cannot be removed stays, as a kept directory does.
  for (const fs::path& path :
       directories_named(death_check_prefix(test_name, ::getpid(), ordinal))) {
    fs::remove_all(path, ignored);
  }
}

std::string isolated_kept_line(std::string_view test_name) {
  const std::vector<fs::path> kept = directories_named(isolated_prefix(test_name, ::getpid()));
  if (kept.empty()) return {};
  return "the test's temporary directory is kept: " + kept.front().string() + "\n";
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
