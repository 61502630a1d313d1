// The sections of the test running on this thread: which of them each run of its body enters,
// and which paths are left to run. A run enters at most one section at each level: the next one
// on the path it is for, and beyond that path the first section not done. A section is done once
// a run has gone through it to its end (or a failure or skip ended the run inside it, as the rest
// would end the same way again) and all the sections it holds are done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

/// Where a section was first found.
struct SectionPlace {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

/// The sections of one test, for as long as it runs on the calling thread.
class SectionPaths {
 public:
  /// Runs beyond this many stop the test: its sections then change from run to run.
  static constexpr std::uint64_t most_runs = 100'000;

  SectionPaths();
  ~SectionPaths();
  SectionPaths(const SectionPaths&) = delete;
  SectionPaths& operator=(const SectionPaths&) = delete;

  /// Starts the next run of the body; false when every path has run (or most_runs have).
  [[nodiscard]] bool begin_run();

  /// How a run went through the sections.
  struct RunEnd {
    std::vector<std::string> path;  ///< The run's sections, outermost first.
    bool new_leaf = false;          ///< It went through a section that holds none.
    /// The section the run was for, which it did not reach; its name empty when it reached it.
    SectionPlace missed;
  };
  /// Ends the run begun last; `unwound`: a failure or a skip ended it, not a return.
  RunEnd end_run(bool unwound);

  /// Whether any run found a section.
  [[nodiscard]] bool found_any() const noexcept;
  /// Whether the runs stopped at most_runs with paths left.
  [[nodiscard]] bool stopped_early() const noexcept { return stopped_early_; }

  /// The calling thread's sections; null outside a test's run.
  [[nodiscard]] static SectionPaths* current() noexcept;

  /// The run in progress meets the section `name` at `where`: true when it enters it.
  [[nodiscard]] bool enter(std::string_view name, const std::source_location& where);
  /// The run leaves the section it entered last; `unwinding`: by an exception.
  void leave(bool unwinding) noexcept;
  /// The path of the run in progress so far, "A / B"; empty before its first section.
  [[nodiscard]] std::string path_text() const;

 private:
  struct Node {
    SectionPlace place;
    std::vector<std::unique_ptr<Node>> children;
    std::uint64_t seen_run = 0;           ///< The last run that met it.
    std::uint64_t entered_child_run = 0;  ///< The last run that entered a section it holds.
    bool completed = false;  ///< A run went through it to its end: it holds no more sections.
    bool done = false;       ///< Completed, and all it holds is done.
    bool twin_reported = false;
    std::uint64_t cursor_run = 0;  ///< The run `cursor` belongs to.
    std::size_t cursor = 0;        ///< The child the run is expected to meet next.

    /// The child named `name`: each run meets them in the same order, so the one after the last
    /// met is looked at first, and a loop of sections costs no search.
    [[nodiscard]] Node* child(std::string_view name, std::uint64_t run);
    [[nodiscard]] Node* first_not_done() const;
    void refresh();
  };

  void choose_target();
  [[nodiscard]] Node* innermost() noexcept { return stack_.empty() ? &root_ : stack_.back(); }
  [[nodiscard]] const std::vector<Node*>& run_path() const noexcept;

  Node root_;  ///< The body itself. A test without sections allocates nothing.
  std::uint64_t run_ = 0;
  std::vector<Node*> target_;  ///< The path the run is for.
  std::vector<Node*> chain_;   ///< The sections the run entered.
  std::vector<Node*> stack_;   ///< The sections the run is inside, outermost first.
  bool reached_ = true;
  bool unwind_seen_ = false;
  bool stopped_early_ = false;
  SectionPaths* previous_;
};

/// "\nsection: A / B", the path of the calling thread's run so far (on a thread the test started,
/// of the run that started it); empty outside a run of a test with sections, or before the run's
/// first section.
[[nodiscard]] std::string section_line();

/// The path a thread the calling thread starts takes along: its run's so far, or the one it took
/// along itself.
[[nodiscard]] std::string section_path_for_new_thread();
/// Sets the path the calling thread took along (null: none); `path` outlives the setting.
void set_inherited_section_path(const std::string* path) noexcept;

}  // namespace vesk::runtime
