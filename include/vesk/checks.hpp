// Checks that raise a failure at the caller's location when they do not hold.
//
// A failed comparison reads "assertion `left OP right` failed", then one line per value:
//
//     assertion `left == right` failed: optional message
//       left: 4
//      right: 5
//
// Values show as debug_text makes them: integers in decimal, floating values as the shortest
// text that reads back as the same value, bool as true/false, texts and characters quoted with
// escapes (so "" and " " differ), enumerations as `Type(N)` unless they have an operator<<,
// ranges as [a, b], anything else with an operator<< through it, and other values as
// "<unprintable value of type `T`>".
#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk {

/// The shortest decimal text that reads back as `value` ("0.1", "1e+20", "inf", "nan").
[[nodiscard]] std::string shortest_text(double value);
/// As shortest_text, for float and long double.
[[nodiscard]] std::string shortest_text(float value);
[[nodiscard]] std::string shortest_text(long double value);

namespace detail {

/// The three-line message of a failed equality check.
[[nodiscard]] std::string equality_message(std::string_view left, std::string_view right);

/// "assertion `left OP right` failed[: message]" with the "  left: " and " right: " lines.
[[nodiscard]] std::string comparison_message(std::string_view op, std::string_view left,
                                             std::string_view right, std::string_view message);

/// The message of a failed check_near.
[[nodiscard]] std::string near_message(std::string_view left, std::string_view right,
                                       std::string_view tolerance, std::string_view message);

/// The message of a failed check_throws; `thrown` is "nothing" or what was thrown instead.
[[nodiscard]] std::string throws_message(std::string_view expected_type, std::string_view thrown,
                                         std::string_view message);

// The texts of the built-in kinds of value, made in the library so that a check's caller compiles
// no printing of its own.
[[nodiscard]] std::string char_text(char value);
[[nodiscard]] std::string c_string_text(const char* value);
[[nodiscard]] std::string signed_text(long long value);
[[nodiscard]] std::string unsigned_text(unsigned long long value);
/// What an output stream writes for these pointers: an address, or the bytes of a C string.
[[nodiscard]] std::string pointer_text(const void* value);
[[nodiscard]] std::string pointer_text(const signed char* value);
[[nodiscard]] std::string pointer_text(const unsigned char* value);
/// "Type(N)", with the demangled name of `type`.
[[nodiscard]] std::string enum_text(const std::type_info& type, long long value);
[[nodiscard]] std::string enum_text(const std::type_info& type, unsigned long long value);
/// "<unprintable value of type `Type`>".
[[nodiscard]] std::string unprintable_text(const std::type_info& type);
/// What `print` writes of `value` into an output stream the library owns: a caller with an
/// operator<< needs no stream of its own.
[[nodiscard]] std::string streamed_text(void (*print)(std::ostream&, const void*),
                                        const void* value);

/// The failures of a check_throws: nothing was thrown, or something other than `expected`. Call
/// raise_other_exception only while handling the exception; a failure or a thread's end passes on.
[[noreturn]] void raise_nothing_thrown(const std::type_info& expected, std::string_view message,
                                       const std::source_location& location);
[[noreturn]] void raise_other_exception(const std::type_info& expected, std::string_view message,
                                        const std::source_location& location);

template <typename T>
concept Texty = std::is_convertible_v<const T&, std::string_view> &&
    !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>;

// Only an operator<< that is no member of the stream counts: the stream is not complete here, and
// the members print only the built-in kinds, which have their own texts.
template <typename T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

// Called as a free function, so that an unscoped enumeration's conversion to int does not count:
// only an operator<< written for the enumeration itself is found.
template <typename T>
concept EnumWithStream = std::is_enum_v<T> && requires(std::ostream& out, const T& value) {
  operator<<(out, value);
};

using std::begin;
using std::end;
template <typename T>
concept Iterable = requires(const T& value) {
  begin(value) != end(value);
};

template <typename T>
concept Counting = std::integral<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

/// An output stream writes these as the address they hold (0 for none).
template <typename T>
concept ObjectPointer = std::is_pointer_v<T> && std::is_object_v<std::remove_pointer_t<T>> &&
    !std::is_volatile_v<std::remove_pointer_t<T>>;

/// Pointers to the wider characters, which an output stream refuses to write.
template <typename T>
concept WideTextPointer = std::is_pointer_v<T> &&
    (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char8_t> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char16_t> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char32_t>);

/// Pointers an output stream writes as a truth value: to functions, to volatile objects, to
/// members.
template <typename T>
concept TruthPointer = (std::is_pointer_v<T> && !ObjectPointer<T> && !WideTextPointer<T>) ||
                       std::is_member_pointer_v<T>;

template <typename T>
void print_streamed(std::ostream& out, const void* value) {
  out << *static_cast<const T*>(value);
}

template <typename P>
std::string object_pointer_text(P pointer) {
  using Pointee = std::remove_cv_t<std::remove_pointer_t<P>>;
  if constexpr (std::is_same_v<Pointee, signed char> || std::is_same_v<Pointee, unsigned char>) {
    return pointer_text(static_cast<const Pointee*>(pointer));
  } else {
    return pointer_text(static_cast<const void*>(pointer));
  }
}

}  // namespace detail

/// How `value` shows in a failed check's message (see the top of this header).
template <typename T>
std::string debug_text(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<V, char>) {
    return detail::char_text(value);
  } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_pointer_v<V> && detail::Texty<V>) {
    return detail::c_string_text(value);
  } else if constexpr (detail::Texty<V>) {
    return quoted_text(std::string_view(value));
  } else if constexpr (std::integral<V> && std::is_signed_v<V>) {
    return detail::signed_text(value);
  } else if constexpr (std::integral<V>) {
    return detail::unsigned_text(value);
  } else if constexpr (std::floating_point<V>) {
    return shortest_text(value);
  } else if constexpr (std::is_enum_v<V> && !detail::EnumWithStream<V>) {
    return detail::enum_text(
        typeid(V), static_cast<std::conditional_t<std::is_signed_v<std::underlying_type_t<V>>,
                                                  long long, unsigned long long>>(value));
  } else if constexpr (detail::ObjectPointer<std::decay_t<V>> &&
                       !detail::WideTextPointer<std::decay_t<V>>) {
    return detail::object_pointer_text(static_cast<std::decay_t<V>>(value));
  } else if constexpr (detail::TruthPointer<V>) {
    return value ? "1" : "0";
  } else if constexpr (detail::Streamable<V>) {
    return detail::streamed_text(&detail::print_streamed<V>, &value);
  } else if constexpr (detail::Iterable<V>) {
    std::string text = "[";
    for (const auto& element : value) {
      if (text.size() > 1) text += ", ";
      text += debug_text(element);
    }
    return text + "]";
  } else {
    return detail::unprintable_text(typeid(V));
  }
}

namespace detail {

/// Two texts in byte order: negative, zero or positive. A null character pointer is no text and
/// comes before every text.
template <typename L, typename R>
int text_order(const L& l, const R& r) {
  const auto is_null = [](const auto& value) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(value)>>) {
      return value == nullptr;
    } else {
      return false;
    }
  };
  if (is_null(l) || is_null(r))
    return static_cast<int>(!is_null(l)) - static_cast<int>(!is_null(r));
  return std::string_view(l).compare(std::string_view(r));
}

/// The comparison operators, with integers compared by value whatever their signedness, and
/// two texts compared as texts (never as pointers).
struct Eq {
  static constexpr std::string_view text = "==";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (Counting<L> && Counting<R>) {
      return std::cmp_equal(l, r);
    } else if constexpr (Texty<L> && Texty<R>) {
      return text_order(l, r) == 0;
    } else {
      return l == r;
    }
  }
};

struct Ne {
  static constexpr std::string_view text = "!=";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    return !Eq::holds(l, r);
  }
};

struct Lt {
  static constexpr std::string_view text = "<";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (Counting<L> && Counting<R>) {
      return std::cmp_less(l, r);
    } else if constexpr (Texty<L> && Texty<R>) {
      return text_order(l, r) < 0;
    } else {
      return l < r;
    }
  }
};

struct Le {
  static constexpr std::string_view text = "<=";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr ((Counting<L> && Counting<R>) || (Texty<L> && Texty<R>)) {
      return !Lt::holds(r, l);
    } else {
      return l <= r;
    }
  }
};

struct Gt {
  static constexpr std::string_view text = ">";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr ((Counting<L> && Counting<R>) || (Texty<L> && Texty<R>)) {
      return Lt::holds(r, l);
    } else {
      return l > r;
    }
  }
};

struct Ge {
  static constexpr std::string_view text = ">=";
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr ((Counting<L> && Counting<R>) || (Texty<L> && Texty<R>)) {
      return !Lt::holds(l, r);
    } else {
      return l >= r;
    }
  }
};

template <typename Op, typename L, typename R>
concept Comparable = requires(const L& l, const R& r) {
  { Op::holds(l, r) } -> std::convertible_to<bool>;
};

template <typename Op, typename L, typename R>
void check_comparison(const L& left, const R& right, std::string_view message,
                      const std::source_location& location) {
  if (Op::holds(left, right)) [[likely]]
    return;
  raise_failure(comparison_message(Op::text, debug_text(left), debug_text(right), message),
                location);
}

}  // namespace detail

// Each check comes with and without a message; the message follows the first line's "failed".
#define VESK_DETAIL_COMPARISON_CHECK(name, Op)                                             \
  /** Raises "assertion `left OP right` failed" with both values when it does not hold. */ \
  template <typename L, typename R>                                                        \
  requires detail::Comparable<detail::Op, L, R>                                            \
  void name(const L& left, const R& right,                                                 \
            std::source_location location = std::source_location::current()) {             \
    detail::check_comparison<detail::Op>(left, right, {}, location);                       \
  }                                                                                        \
  /** As above, with `message` after "failed: ". */                                        \
  template <typename L, typename R>                                                        \
  requires detail::Comparable<detail::Op, L, R>                                            \
  void name(const L& left, const R& right, std::string_view message,                       \
            std::source_location location = std::source_location::current()) {             \
    detail::check_comparison<detail::Op>(left, right, message, location);                  \
  }

VESK_DETAIL_COMPARISON_CHECK(check_eq, Eq)
VESK_DETAIL_COMPARISON_CHECK(check_ne, Ne)
VESK_DETAIL_COMPARISON_CHECK(check_lt, Lt)
VESK_DETAIL_COMPARISON_CHECK(check_le, Le)
VESK_DETAIL_COMPARISON_CHECK(check_gt, Gt)
VESK_DETAIL_COMPARISON_CHECK(check_ge, Ge)

#undef VESK_DETAIL_COMPARISON_CHECK

/// Raises unless |left - right| <= tolerance (never for NaN). A negative or NaN tolerance is a
/// mistake of the test and raises its own failure.
template <typename L, typename R, typename T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void check_near(L left, R right, T tolerance, std::string_view message = {},
                std::source_location location = std::source_location::current()) {
  const auto wide = [](auto value) { return static_cast<long double>(value); };
  if (!(wide(tolerance) >= 0)) [[unlikely]] {
    raise_failure("check_near needs a tolerance of zero or more, not " + debug_text(tolerance),
                  location);
  }
  const long double difference = wide(left) - wide(right);
  if ((difference < 0 ? -difference : difference) <= wide(tolerance)) [[likely]]
    return;
  raise_failure(
      detail::near_message(debug_text(left), debug_text(right), debug_text(tolerance), message),
      location);
}

/// As check_near without a message, at `location`.
template <typename L, typename R, typename T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void check_near(L left, R right, T tolerance, std::source_location location) {
  check_near(left, right, tolerance, {}, location);
}

/// Raises unless calling `callable` throws an E (or a type derived from it). A failure raised
/// inside `callable` by a check passes through unchanged.
template <typename E, typename Callable>
requires std::invocable<Callable&>
void check_throws(Callable&& callable, std::string_view message = {},
                  std::source_location location = std::source_location::current()) {
  try {
    static_cast<void>(callable());
  } catch (const E&) {
    return;
  } catch (...) {
    detail::raise_other_exception(typeid(E), message, location);
  }
  detail::raise_nothing_thrown(typeid(E), message, location);
}

/// As check_throws without a message, at `location`.
template <typename E, typename Callable>
requires std::invocable<Callable&>
void check_throws(Callable&& callable, std::source_location location) {
  check_throws<E>(std::forward<Callable>(callable), {}, location);
}

/// Raises "assertion failed: " + condition_text (+ ": " + message) when `condition` is false.
void check(bool condition, std::string_view condition_text,
           std::source_location location = std::source_location::current());
/// As above, with a message.
void check(bool condition, std::string_view condition_text, std::string_view message,
           std::source_location location = std::source_location::current());

}  // namespace vesk

/// Checks a condition; the failure message quotes the condition as written, then the optional
/// message: VESK_CHECK(n > 0) or VESK_CHECK(n > 0, "no rows").
#define VESK_CHECK(condition, ...) \
  ::vesk::check(static_cast<bool>(condition), #condition __VA_OPT__(, ) __VA_ARGS__)
