// Which test a thread runs, as death checks need to know it: the child process of a check runs
// the same test again, by its exact name, and counts its death checks to find the one it is for.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

/// While alive, death checks on this thread belong to the test `test_name` (which outlives it).
class DeathCheckScope {
 public:
  explicit DeathCheckScope(std::string_view test_name) noexcept;
  ~DeathCheckScope();
  DeathCheckScope(const DeathCheckScope&) = delete;
  DeathCheckScope& operator=(const DeathCheckScope&) = delete;

  /// The scope of the calling thread; null outside a test.
  [[nodiscard]] static DeathCheckScope* current() noexcept;
  [[nodiscard]] std::string_view test_name() const noexcept { return test_name_; }
  /// The ordinal of the next death check of the test: 1, 2, ...
  [[nodiscard]] std::uint64_t next_ordinal() noexcept { return ++checks_; }

 private:
  std::string_view test_name_;
  std::uint64_t checks_ = 0;
  DeathCheckScope* previous_;
};

/// Whether death checks call their callables in the test's own process, on its thread (for a
/// debugger: --force-run-in-process, --break); the runner sets it for the length of a run.
void set_death_checks_in_process(bool on) noexcept;

/// Tag of the record a check's child sends when the test ended without reaching the check.
inline constexpr char check_not_reached_record = 'N';

}  // namespace vesk::runtime
