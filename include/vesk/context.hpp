// Context for failures: while a guard lives, every failure a check raises and every failed
// expectation on its thread carries its line, outermost first:
//
//     for (std::size_t i = 0; i < rows.size(); ++i) {
//       auto note = vesk::context("row ", i, " of ", rows.size());
//       vesk::check_eq(rows[i].size(), width);
//     }
//
//     assertion `left == right` failed
//       left: 3
//      right: 4
//     context: row 2 of 5
#pragma once

#include <iosfwd>
#include <string_view>
#include <utility>

#include "vesk/checks.hpp"

namespace vesk {

/// A line of context for as long as it lives, on the thread that made it. Neither copied nor
/// moved: it stays where vesk::context made it.
class [[nodiscard]] Context {
 public:
  explicit Context(detail::Text text);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  [[nodiscard]] std::string_view text() const noexcept { return text_.view(); }
  /// The guard this one was made inside of, on the same thread; null for the outermost.
  [[nodiscard]] const Context* outer() const noexcept { return outer_; }

 private:
  detail::Text text_;
  Context* outer_;
};

namespace detail {

/// The calling thread's context, outermost first: one "\ncontext: TEXT" per living guard.
[[nodiscard]] std::string context_lines();

template <typename T>
void append_context(Text& text, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, char>) {
    text += value;
  } else if constexpr (Texty<V>) {
    if (is_null(value)) {
      text += "nullptr";
    } else {
      text += std::string_view(value);
    }
  } else {
    text += value_text(value);
  }
}

}  // namespace detail

/// A guard whose line joins the values: texts and characters as they are, other values as the
/// checks show them (`vesk::context("row ", i, " of ", n)` is "row 2 of 5").
template <typename... Values>
[[nodiscard]] Context context(const Values&... values) {
  detail::Text text;
  (detail::append_context(text, values), ...);
  return Context(std::move(text));
}

}  // namespace vesk
