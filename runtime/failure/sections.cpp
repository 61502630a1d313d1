#include "runtime/failure/sections.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "vesk/checks.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"
#include "vesk/section.hpp"

namespace vesk::runtime {

SectionPaths::Node* SectionPaths::Node::child(std::string_view name, std::uint64_t run) {
  if (cursor_run != run) {
    cursor_run = run;
    cursor = 0;
  }
  if (cursor < children.size() && children[cursor]->place.name == name) {
    return children[cursor++].get();
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i]->place.name != name) continue;
    cursor = i + 1;
    return children[i].get();
  }
  return nullptr;
}

SectionPaths::Node* SectionPaths::Node::first_not_done() const {
  for (const std::unique_ptr<Node>& node : children) {
    if (!node->done) return node.get();
  }
  return nullptr;
}

void SectionPaths::Node::refresh() {
  done = completed && std::all_of(children.begin(), children.end(),
                                  [](const std::unique_ptr<Node>& node) { return node->done; });
}

namespace {

thread_local SectionPaths* current_paths = nullptr;
// On a thread a test started: the path of the run that started it, kept by the thread's setup.
thread_local const std::string* inherited_path = nullptr;

// Not fatal: the run goes on past the second one, which no run enters.
void report_twin(const SectionPlace& first, const std::source_location& where) {
  vesk::detail::fail_expectation(
      "sections beside each other need names of their own, but two are named " +
          quoted_text(first.name) + " (the first at " + first.file + ":" +
          std::to_string(first.line) + ":" + std::to_string(first.column) + ")",
      where);
}

}  // namespace

SectionPaths::SectionPaths() : previous_(current_paths) {
  current_paths = this;
}

SectionPaths::~SectionPaths() {
  current_paths = previous_;
}

SectionPaths* SectionPaths::current() noexcept {
  return current_paths;
}

bool SectionPaths::found_any() const noexcept {
  return !root_.children.empty();
}

// The first path not done: down the first section not done at each level, to one that holds
// none found yet, or to one whose runs all ended inside what it holds (a run goes through it
// again to find what comes after).
void SectionPaths::choose_target() {
  Node* node = &root_;
  while (Node* next = node->first_not_done()) {
    target_.push_back(next);
    if (next->children.empty()) return;
    node = next;
  }
}

bool SectionPaths::begin_run() {
  if (run_ != 0 && root_.done) return false;
  if (run_ == most_runs) {
    stopped_early_ = true;
    return false;
  }
  ++run_;
  target_.clear();
  chain_.clear();
  stack_.clear();
  unwind_seen_ = false;
  if (run_ > 1) choose_target();
  reached_ = target_.empty();
  return true;
}

SectionPaths::RunEnd SectionPaths::end_run(bool unwound) {
  // What ended the run inside no section ended it in the body's own code.
  if (!unwound || !unwind_seen_) root_.completed = true;
  RunEnd end;
  const std::vector<Node*>& path = run_path();
  for (const Node* node : path) end.path.push_back(node->place.name);
  if (!reached_) {
    // Never run again: the run for it ended before it, or the body no longer comes to it.
    target_.back()->completed = true;
    end.missed = target_.back()->place;
  }
  end.new_leaf = reached_ && !chain_.empty() && chain_.back()->children.empty();
  for (auto node = path.rbegin(); node != path.rend(); ++node) (*node)->refresh();
  root_.refresh();
  stack_.clear();
  return end;
}

bool SectionPaths::enter(std::string_view name, const std::source_location& where) {
  Node* const parent = innermost();
  Node* node = parent->child(name, run_);
  if (node == nullptr) {
    // A run went through the parent to its end without this name: the body's sections changed.
    if (parent->completed) return false;
    node = parent->children.emplace_back(std::make_unique<Node>()).get();
    parent->cursor = parent->children.size();
    node->place = {std::string(name), where.file_name(), static_cast<std::uint32_t>(where.line()),
                   static_cast<std::uint32_t>(where.column())};
  }
  if (node->seen_run == run_) {
    if (!node->twin_reported) {
      node->twin_reported = true;
      report_twin(node->place, where);
    }
    return false;
  }
  node->seen_run = run_;
  if (parent->entered_child_run == run_) return false;
  const std::size_t depth = stack_.size();
  const bool enters = depth < target_.size() ? node == target_[depth] : !node->done;
  if (!enters) return false;
  parent->entered_child_run = run_;
  stack_.push_back(node);
  chain_.push_back(node);
  if (!target_.empty() && node == target_.back()) reached_ = true;
  return true;
}

void SectionPaths::leave(bool unwinding) noexcept {
  Node* const node = stack_.back();
  stack_.pop_back();
  // The first section an exception leaves is the one it came from: the rest of it would end the
  // same way, so it is complete. The sections around it still hold code no run has reached.
  if (!unwinding || !unwind_seen_) node->completed = true;
  if (unwinding) unwind_seen_ = true;
}

// Before the run reaches its target, the path it is for; from there on, the path it took.
const std::vector<SectionPaths::Node*>& SectionPaths::run_path() const noexcept {
  return chain_.size() >= target_.size() ? chain_ : target_;
}

std::string SectionPaths::path_text() const {
  const std::vector<Node*>& path = run_path();
  std::string text;
  for (const Node* node : path) {
    if (!text.empty()) text += " / ";
    text += node->place.name;
  }
  return text;
}

std::string section_path_for_new_thread() {
  if (current_paths != nullptr) return current_paths->path_text();
  return inherited_path != nullptr ? *inherited_path : std::string();
}

void set_inherited_section_path(const std::string* path) noexcept {
  inherited_path = path;
}

std::string section_line() {
  std::string path = section_path_for_new_thread();
  return path.empty() ? path : "\nsection: " + path;
}

}  // namespace vesk::runtime

namespace vesk::detail {

SectionGuard::SectionGuard(Text name, const std::source_location& where)
    : unwinding_(std::uncaught_exceptions()) {
  runtime::SectionPaths* const paths = runtime::SectionPaths::current();
  if (paths == nullptr) {
    raise_failure("VESK_SECTION runs only in the body of a test, on the test's own thread", where);
  }
  entered_ = paths->enter(name.view(), where);
}

SectionGuard::~SectionGuard() {
  if (!entered_) return;
  if (runtime::SectionPaths* const paths = runtime::SectionPaths::current()) {
    paths->leave(std::uncaught_exceptions() > unwinding_);
  }
}

}  // namespace vesk::detail
