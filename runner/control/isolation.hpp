// Tests in a process of their own: the runner starts its own executable again for one test (see
// runtime/process/child_protocol.hpp), and the child runs it as a run in one process would, on a
// thread, and sends back its outcome. A crash, an exit, an exec or a timeout of the child fails
// that test alone; the run goes on.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/control/launch.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// Whether the test of `task` runs in a process of its own.
[[nodiscard]] bool runs_isolated(const TestTask& task) noexcept;

/// On the test's thread in the runner: runs the test in a child process, passes its output on
/// (into the test's capture buffer, or to the runner's own descriptors without capture) and
/// pushes its completion.
void run_isolated_task(TestTask& task);

/// In a process started to run one test or one death check of it: runs it, sends its records and
/// ends the process; none in any other process, nor in a later run of the same process (one
/// that the test starts). `tests` are the executable's entries.
[[nodiscard]] std::optional<int> run_as_child(std::span<const RegisteredTest* const> tests);

namespace isolation_detail {

/// The time options as the child is given them, and back.
[[nodiscard]] std::string settings_text(const std::optional<TimeOptions>& time_options);
[[nodiscard]] std::optional<TimeOptions> settings_from(std::string_view text);

/// The runs of a test with sections as the child sends them, and back; nothing from a text that
/// does not read as them.
[[nodiscard]] std::string sections_text(const std::vector<SectionRun>& runs);
[[nodiscard]] std::optional<std::vector<SectionRun>> sections_from(std::string_view text);

/// Records of a test's child: its completion, the reason it gave when it skipped and the closing
/// line of a failure by expectations (each before the completion), and the way its process ended
/// before completing.
inline constexpr char completion_record = 'C';
inline constexpr char skip_record = 'S';
inline constexpr char closing_record = 'L';
inline constexpr char end_record = 'E';
inline constexpr char sections_record = 'P';

}  // namespace isolation_detail

}  // namespace vesk::runner
