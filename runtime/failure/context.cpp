#include "vesk/context.hpp"

#include <string>

#include "runtime/failure/sections.hpp"

namespace vesk {
namespace {

// The innermost living guard of the thread; each links to the one around it.
thread_local Context* innermost = nullptr;

}  // namespace

Context::Context(detail::Text text) : text_(std::move(text)), outer_(innermost) {
  innermost = this;
}

Context::~Context() {
  // Guards end in the reverse order of their making, unless one is kept past its scope (in an
  // optional, say): then it is unlinked where it stands.
  if (innermost == this) {
    innermost = outer_;
    return;
  }
  for (Context* inner = innermost; inner != nullptr; inner = inner->outer_) {
    if (inner->outer_ == this) {
      inner->outer_ = outer_;
      return;
    }
  }
}

namespace detail {

std::string context_lines() {
  std::string lines;
  for (const Context* context = innermost; context != nullptr; context = context->outer()) {
    lines.insert(0, "\ncontext: " + std::string(context->text()));
  }
  // The run's sections are the outermost context of all.
  lines.insert(0, runtime::section_line());
  return lines;
}

}  // namespace detail
}  // namespace vesk
