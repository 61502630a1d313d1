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
// ranges as [a, b], durations as their count and unit (1500ms), anything else with an operator<<
// through it, optionals as their value or nullopt, pairs and tuples as (a, b), and other values as
// "<unprintable value of type `T`>". The wider characters and their texts print with their
// literal's prefix, as UTF-8 (L'a', u8"text"). Two unequal texts or ranges that share a first part
// end a failed equality with " first difference at index N: ...".
//
// Two character pointers compare as pointers, like all pointers; a text on either side makes both
// texts (compare two pointers as texts through std::string_view). A pointer compares with an
// integer 0 or NULL as with a null pointer. Values that cannot be compared fail to compile at the
// call, with one static_assert that names the cure where there is a usual one. The expect_ forms
// are in vesk/expect.hpp.
#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vesk/duration.hpp"
#include "vesk/raise_failure.hpp"
#include "vesk/text.hpp"

namespace vesk {

/// The shortest decimal text that reads back as `value` ("0.1", "1e+20", "inf", "nan").
[[nodiscard]] std::string shortest_text(double value);
/// As shortest_text, for float and long double.
[[nodiscard]] std::string shortest_text(float value);
[[nodiscard]] std::string shortest_text(long double value);

namespace detail {

/// The three-line message of a failed equality check.
[[nodiscard]] Text equality_message(std::string_view left, std::string_view right);

/// "assertion `left OP right` failed[: message]" with the "  left: " and " right: " lines.
[[nodiscard]] Text comparison_message(std::string_view op, std::string_view left,
                                      std::string_view right, std::string_view message);

/// The message of a failed check_near.
[[nodiscard]] Text near_message(std::string_view left, std::string_view right,
                                std::string_view tolerance, std::string_view message);

/// The message of a failed check_throws; `thrown` is "nothing" or what was thrown instead.
[[nodiscard]] Text throws_message(std::string_view expected_type, std::string_view thrown,
                                  std::string_view message);

/// "\n first difference at index N: LEFT vs RIGHT", the line a failed equality of two texts or
/// two ranges ends with when they share a first part.
[[nodiscard]] Text difference_line(std::size_t index, std::string_view left,
                                   std::string_view right);
/// The difference line of two texts (empty when they differ from the first byte on): a short
/// excerpt of each from the first byte that differs, cut at whole UTF-8 characters.
[[nodiscard]] Text text_difference(std::string_view left, std::string_view right);

/// Whether a failed check raises (ending the test) or records a failed expectation (the test
/// goes on, and fails when it ends).
enum class Severity : unsigned char { fatal, expectation };

/// Records a failed expectation of the test the calling thread works for: its report is written
/// as a raised failure's is, and the test fails when it ends. Outside a test it raises.
void fail_expectation(std::string message, const std::source_location& location);

/// Raises `message`, or records it as a failed expectation.
void fail(Severity severity, std::string_view message, const std::source_location& location);

/// The quoted form of a text (as vesk::quoted_text) and the shortest text of a floating value
/// (as vesk::shortest_text).
[[nodiscard]] Text quoted(std::string_view text);
[[nodiscard]] Text shortest(double value);
[[nodiscard]] Text shortest(float value);
[[nodiscard]] Text shortest(long double value);

// The texts of the built-in kinds of value, made in the library so that a check's caller compiles
// no printing of its own.
[[nodiscard]] Text char_text(char value);
[[nodiscard]] Text c_string_text(const char* value);
[[nodiscard]] Text signed_text(long long value);
[[nodiscard]] Text unsigned_text(unsigned long long value);
/// What an output stream writes for these pointers: an address, or the bytes of a C string.
[[nodiscard]] Text pointer_text(const void* value);
[[nodiscard]] Text pointer_text(const signed char* value);
[[nodiscard]] Text pointer_text(const unsigned char* value);
/// Characters and texts of the wider character types, quoted with their literal's prefix
/// (L'a', u8"text", u"text", U'a') and shown as UTF-8.
[[nodiscard]] Text wide_char_text(wchar_t value);
[[nodiscard]] Text wide_char_text(char8_t value);
[[nodiscard]] Text wide_char_text(char16_t value);
[[nodiscard]] Text wide_char_text(char32_t value);
[[nodiscard]] Text wide_text(std::wstring_view value);
[[nodiscard]] Text wide_text(std::u8string_view value);
[[nodiscard]] Text wide_text(std::u16string_view value);
[[nodiscard]] Text wide_text(std::u32string_view value);
/// Two character pointers compared as pointers: the address, then the text it points at.
[[nodiscard]] Text char_pointer_text(const void* address, const Text& text);
/// "Type(N)", with the demangled name of `type`.
[[nodiscard]] Text enum_text(const std::type_info& type, long long value);
[[nodiscard]] Text enum_text(const std::type_info& type, unsigned long long value);
/// "<unprintable value of type `Type`>".
[[nodiscard]] Text unprintable_text(const std::type_info& type);
/// The unit a duration's count is written with: "ms", "s", "min", or "[num/den]s" for others.
[[nodiscard]] Text duration_unit(long long num, long long den);
/// What `print` writes of `value` into an output stream the library owns: a caller with an
/// operator<< needs no stream of its own.
[[nodiscard]] Text streamed_text(void (*print)(std::ostream&, const void*), const void* value);

/// The message of a check_throws whose callable returned.
[[nodiscard]] Text nothing_thrown_message(const std::type_info& expected, std::string_view message);
/// The message of a check_throws of any exception whose callable returned.
[[nodiscard]] Text nothing_thrown_message(std::string_view message);
/// The message of a check_no_throw whose callable threw, with the exception's type and text.
/// Call it only while handling the exception: a failure, a skip or a thread's end passes on.
[[nodiscard]] Text thrown_message(std::string_view message);
/// Passes on the exception being handled when it is a failure, a skip or a thread's end; returns
/// for any other. Call it only while handling an exception.
void pass_on_failures();
/// The message of a check_throws whose callable threw something other than `expected`. Call it
/// only while handling the exception: a failure, a skip or a thread's end passes on instead.
[[nodiscard]] Text other_exception_message(const std::type_info& expected,
                                           std::string_view message);

template <typename T>
concept Texty = std::is_convertible_v<const T&, std::string_view> &&
    !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>;

template <typename T>
concept WideChar = std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <typename T>
concept CharType = std::is_same_v<T, char> || WideChar<T>;

/// No text: what text_char_t names for a type that is none.
struct NoText {};

template <typename T, typename C>
inline constexpr bool converts_to_text = std::is_convertible_v<const T&, std::basic_string_view<C>>;

template <typename T>
constexpr auto text_char_of() {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>) {
    return NoText{};
  } else if constexpr (converts_to_text<T, char>) {
    return char{};
  } else if constexpr (converts_to_text<T, wchar_t>) {
    return wchar_t{};
  } else if constexpr (converts_to_text<T, char8_t>) {
    return char8_t{};
  } else if constexpr (converts_to_text<T, char16_t>) {
    return char16_t{};
  } else if constexpr (converts_to_text<T, char32_t>) {
    return char32_t{};
  } else {
    return NoText{};
  }
}

/// The character type of the texts `T` converts to: char, a wider one, or NoText.
template <typename T>
using text_char_t = decltype(text_char_of<T>());

template <typename T>
concept WideTexty = WideChar<text_char_t<T>>;

/// A pointer to characters of any width.
template <typename T>
concept CharPointer = std::is_pointer_v<T> && CharType<std::remove_cv_t<std::remove_pointer_t<T>>>;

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

/// Integers other than bool and the characters: the ones compared by value whatever their
/// signedness.
template <typename T>
concept Counting = std::integral<T> && !std::is_same_v<T, bool> && !CharType<T>;

/// Classes that compare with a null pointer, as smart pointers and std::function do (a text does
/// only by mistake).
template <typename T>
concept NullComparable = std::is_class_v<T> && std::is_same_v<text_char_t<T>, NoText> &&
    requires(const T& value) {
  static_cast<bool>(value == nullptr);
};

/// Pointers of every kind: each compares with an integer 0 (or NULL) as with a null pointer.
template <typename T>
concept AnyPointer = std::is_pointer_v<T> || std::is_member_pointer_v<T> || NullComparable<T>;

/// A pointer `P` and an integer `I` that compare in no way of their own; a class is asked about
/// null pointers only beside an integer.
template <typename P, typename I>
concept PointerAndInteger = Counting<I> && AnyPointer<P> && !requires(const P& p, const I& i) {
  p == i;
};

/// An output stream writes these as the address they hold (0 for none).
template <typename T>
concept ObjectPointer = std::is_pointer_v<T> && std::is_object_v<std::remove_pointer_t<T>> &&
    !std::is_volatile_v<std::remove_pointer_t<T>>;

/// Pointers an output stream writes as a truth value: to functions, to volatile objects, to
/// members.
template <typename T>
concept TruthPointer =
    (std::is_pointer_v<T> && !ObjectPointer<T> && !WideTexty<T>) || std::is_member_pointer_v<T>;

template <typename T>
void print_streamed(std::ostream& out, const void* value) {
  out << *static_cast<const T*>(value);
}

template <typename P>
Text object_pointer_text(P pointer) {
  using Pointee = std::remove_cv_t<std::remove_pointer_t<P>>;
  if constexpr (std::is_same_v<Pointee, signed char> || std::is_same_v<Pointee, unsigned char>) {
    return pointer_text(static_cast<const Pointee*>(pointer));
  } else {
    return pointer_text(static_cast<const void*>(pointer));
  }
}

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

/// Pairs, tuples and the like: std::tuple_size tells their size.
template <typename T>
concept TupleLike = requires {
  std::tuple_size<T>::value;
};

/// Whether `value` is a null pointer (never, for what is no pointer).
template <typename T>
bool is_null(const T& value) {
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr;
  } else {
    return false;
  }
}

/// `value` as the text it is (which must not be a null pointer).
template <typename T>
std::basic_string_view<text_char_t<T>> text_view(const T& value) {
  return std::basic_string_view<text_char_t<T>>(value);
}

/// std::string, named only where a caller uses it (and so has <string>).
template <typename T>
struct StringFor {
  using type = std::string;
};

/// How `value` shows in a failed check's message, as debug_text has it.
template <typename T>
Text value_text(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<V, char>) {
    return detail::char_text(value);
  } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_same_v<V, std::nullopt_t>) {
    return "nullopt";
  } else if constexpr (std::is_pointer_v<V> && detail::Texty<V>) {
    return detail::c_string_text(value);
  } else if constexpr (detail::Texty<V>) {
    return detail::quoted(std::string_view(value));
  } else if constexpr (detail::WideChar<V>) {
    return detail::wide_char_text(value);
  } else if constexpr (detail::WideTexty<V>) {
    return detail::is_null(value) ? Text("nullptr") : detail::wide_text(detail::text_view(value));
  } else if constexpr (std::integral<V> && std::is_signed_v<V>) {
    return detail::signed_text(value);
  } else if constexpr (std::integral<V>) {
    return detail::unsigned_text(value);
  } else if constexpr (std::floating_point<V>) {
    return detail::shortest(value);
  } else if constexpr (std::is_enum_v<V> && !detail::EnumWithStream<V>) {
    return detail::enum_text(
        typeid(V), static_cast<std::conditional_t<std::is_signed_v<std::underlying_type_t<V>>,
                                                  long long, unsigned long long>>(value));
  } else if constexpr (detail::ObjectPointer<std::decay_t<V>>) {
    return detail::object_pointer_text(static_cast<std::decay_t<V>>(value));
  } else if constexpr (detail::TruthPointer<V>) {
    return value ? "1" : "0";
  } else if constexpr (detail::Duration<V>) {
    Text text = value_text(value.count());
    text += detail::duration_unit(static_cast<long long>(V::period::num),
                                  static_cast<long long>(V::period::den));
    return text;
  } else if constexpr (detail::Streamable<V>) {
    return detail::streamed_text(&detail::print_streamed<V>, &value);
  } else if constexpr (detail::is_optional<V>) {
    return value.has_value() ? value_text(*value) : Text("nullopt");
  } else if constexpr (detail::Iterable<V>) {
    Text text = "[";
    for (const auto& element : value) {
      if (text.size() > 1) text += ", ";
      text += value_text(element);
    }
    return text + "]";
  } else if constexpr (detail::TupleLike<V>) {
    const auto elements = [&]<std::size_t... I>(std::index_sequence<I...>) {
      using std::get;
      Text text = "(";
      ((text += (I == 0 ? "" : ", "), text += value_text(get<I>(value))), ...);
      return text + ")";
    };
    return elements(std::make_index_sequence<std::tuple_size_v<V>>{});
  } else {
    return detail::unprintable_text(typeid(V));
  }
}

}  // namespace detail

/// How `value` shows in a failed check's message (see the top of this header). A std::string,
/// so the caller includes <string>.
template <typename T>
typename detail::StringFor<T>::type debug_text(const T& value) {
  const detail::Text text = detail::value_text(value);
  return typename detail::StringFor<T>::type(text.view());
}

namespace detail {

/// How two values compare: by their own operators, as integers by value, as texts, or as a
/// pointer and the integer (0 or NULL) that stands for a null pointer.
enum class Way : unsigned char { operators, counts, texts, null_pointer };

// Two character pointers are pointers like any others; a text on either side makes both texts.
// An integer beside a pointer can only mean a null pointer: the call cannot tell a literal 0 from
// any other integer, so that is decided when it runs.
template <typename L, typename R>
inline constexpr Way way_of =
    CharPointer<L>&& CharPointer<R>                      ? Way::operators
    : PointerAndInteger<L, R> || PointerAndInteger<R, L> ? Way::null_pointer
    : Counting<L>&& Counting<R>                          ? Way::counts
    : !std::is_same_v<text_char_t<L>, NoText> && std::is_same_v<text_char_t<L>, text_char_t<R>>
        ? Way::texts
        : Way::operators;

/// Two texts in code-unit order: negative, zero or positive. A null character pointer is no text
/// and comes before every text.
template <typename L, typename R>
int text_order(const L& l, const R& r) {
  if (is_null(l) || is_null(r))
    return static_cast<int>(!is_null(l)) - static_cast<int>(!is_null(r));
  return text_view(l).compare(text_view(r));
}

/// 1 when the pointer among `l` and `r` is null, 0 when it is not, and -1 when the integer beside
/// it is no 0 (so that neither == nor != holds).
template <typename L, typename R>
int null_match(const L& l, const R& r) {
  if constexpr (Counting<L>) {
    return null_match(r, l);
  } else {
    if (r != 0) return -1;
    return l == nullptr ? 1 : 0;
  }
}

/// The line a comparison of a pointer with an integer other than 0 ends with.
[[nodiscard]] Text null_integer_note();

// The comparison operators, with integers compared by value whatever their signedness, and two
// texts compared as texts. `by_operator` is what the operands' own operators say, and no
// function at all when they have none, so that Comparable can tell.
struct Eq {
  static constexpr std::string_view text = "==";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(static_cast<bool>(l == r)) {
    return static_cast<bool>(l == r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> == Way::counts) {
      return std::cmp_equal(l, r);
    } else if constexpr (way_of<L, R> == Way::texts) {
      return text_order(l, r) == 0;
    } else if constexpr (way_of<L, R> == Way::null_pointer) {
      return null_match(l, r) == 1;
    } else {
      return by_operator(l, r);
    }
  }
};

struct Ne {
  static constexpr std::string_view text = "!=";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(Eq::by_operator(l, r)) {
    return !Eq::by_operator(l, r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> == Way::null_pointer) {
      return null_match(l, r) == 0;
    } else {
      return !Eq::holds(l, r);
    }
  }
};

struct Lt {
  static constexpr std::string_view text = "<";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(static_cast<bool>(l < r)) {
    return static_cast<bool>(l < r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> == Way::counts) {
      return std::cmp_less(l, r);
    } else if constexpr (way_of<L, R> == Way::texts) {
      return text_order(l, r) < 0;
    } else {
      return by_operator(l, r);
    }
  }
};

struct Le {
  static constexpr std::string_view text = "<=";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(static_cast<bool>(l <= r)) {
    return static_cast<bool>(l <= r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> != Way::operators) {
      return !Lt::holds(r, l);
    } else {
      return by_operator(l, r);
    }
  }
};

struct Gt {
  static constexpr std::string_view text = ">";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(static_cast<bool>(l > r)) {
    return static_cast<bool>(l > r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> != Way::operators) {
      return Lt::holds(r, l);
    } else {
      return by_operator(l, r);
    }
  }
};

struct Ge {
  static constexpr std::string_view text = ">=";
  template <typename L, typename R>
  static auto by_operator(const L& l, const R& r) -> decltype(static_cast<bool>(l >= r)) {
    return static_cast<bool>(l >= r);
  }
  template <typename L, typename R>
  static bool holds(const L& l, const R& r) {
    if constexpr (way_of<L, R> != Way::operators) {
      return !Lt::holds(l, r);
    } else {
      return by_operator(l, r);
    }
  }
};

template <typename Op>
inline constexpr bool is_equality = std::is_same_v<Op, Eq> || std::is_same_v<Op, Ne>;

// A pointer and an integer compare only for equality, as a pointer and a null pointer do.
template <typename Op, typename L, typename R>
concept Comparable =
    (way_of<L, R> == Way::null_pointer && is_equality<Op>) || way_of<L, R> == Way::counts
    || way_of<L, R> == Way::texts ||
    (way_of<L, R> == Way::operators && requires(const L& l, const R& r) { Op::by_operator(l, r); });

/// Why two values cannot be compared, where a usual cure is known: the checks' assertions say
/// what to write instead.
enum class Refusal : unsigned char {
  none,
  other,
  pointer_order,
  enumeration,
  text_widths,
  text_and_number,
  pointers,
  no_equality,
  no_order
};

template <typename T>
concept Textual = !std::is_same_v<text_char_t<T>, NoText>;

template <typename Op, typename L, typename R>
constexpr Refusal refusal_of() {
  constexpr bool enumerations = std::is_enum_v<L> || std::is_enum_v<R>;
  constexpr bool numbers = std::is_arithmetic_v<L> || std::is_arithmetic_v<R>;
  if constexpr (way_of<L, R> == Way::null_pointer) {
    return Refusal::pointer_order;
  } else if constexpr (enumerations && (numbers || (std::is_enum_v<L> && std::is_enum_v<R>))) {
    return Refusal::enumeration;
  } else if constexpr (Textual<L> && Textual<R>) {
    return Refusal::text_widths;
  } else if constexpr ((Textual<L> && std::is_arithmetic_v<R>) ||
                       (std::is_arithmetic_v<L> && Textual<R>)) {
    return Refusal::text_and_number;
  } else if constexpr (std::is_pointer_v<std::decay_t<L>> && std::is_pointer_v<std::decay_t<R>>) {
    return Refusal::pointers;
  } else if constexpr (std::is_class_v<L> || std::is_class_v<R>) {
    return is_equality<Op> ? Refusal::no_equality : Refusal::no_order;
  } else {
    return Refusal::other;
  }
}

// Worked out only for a pair that cannot be compared: a check that compiles pays nothing more.
template <bool comparable, typename Op, typename L, typename R>
inline constexpr Refusal refusal_if = Refusal::none;
template <typename Op, typename L, typename R>
inline constexpr Refusal refusal_if<false, Op, L, R> = refusal_of<Op, L, R>();
template <typename Op, typename L, typename R>
inline constexpr Refusal refusal = refusal_if<Comparable<Op, L, R>, Op, L, R>;

/// How a compared value shows: as debug_text has it, or as a pointer when two character pointers
/// were compared as pointers.
template <typename L, typename R, typename T>
Text compared_text(const T& value) {
  if constexpr (CharPointer<L> && CharPointer<R>) {
    return char_pointer_text(value, value_text(value));
  } else {
    return value_text(value);
  }
}

template <typename T>
using element_t = std::remove_cvref_t<decltype(*begin(std::declval<const T&>()))>;

/// The difference line of two ranges whose first elements are equal, else nothing.
template <typename L, typename R>
Text range_difference(const L& left, const R& right) {
  auto l = begin(left);
  auto r = begin(right);
  std::size_t index = 0;
  for (; l != end(left) && r != end(right); ++l, ++r, ++index) {
    if (!Eq::holds(*l, *r)) break;
  }
  const bool left_ended = !(l != end(left));
  const bool right_ended = !(r != end(right));
  if (index == 0 || (left_ended && right_ended)) return {};
  return difference_line(index, (left_ended ? Text("(end)") : value_text(*l)).view(),
                         (right_ended ? Text("(end)") : value_text(*r)).view());
}

/// The difference line of two unequal texts or ranges that share a first part, else nothing.
template <typename L, typename R>
Text difference(const L& left, const R& right) {
  if constexpr (way_of<L, R> == Way::texts) {
    if (is_null(left) || is_null(right)) return {};
    if constexpr (std::is_same_v<text_char_t<L>, char>) {
      return text_difference(text_view(left), text_view(right));
    } else {
      const auto l = text_view(left);
      const auto r = text_view(right);
      std::size_t index = 0;
      while (index < l.size() && index < r.size() && l[index] == r[index]) ++index;
      if (index == 0 || (index == l.size() && index == r.size())) return {};
      constexpr std::size_t excerpt = 16;
      const auto cut = [&](auto text) {
        return value_text(text.substr(index, excerpt)) +
               (text.size() - index > excerpt ? "..." : "");
      };
      return difference_line(index, cut(l).view(), cut(r).view());
    }
  } else if constexpr (Iterable<L> && Iterable<R> && !CharPointer<L> && !CharPointer<R>) {
    if constexpr (Comparable<Eq, element_t<L>, element_t<R>>) {
      return range_difference(left, right);
    } else {
      return {};
    }
  } else {
    return {};
  }
}

/// What a failed comparison ends with: where two texts or ranges part, or why a pointer and an
/// integer other than 0 compare in no way.
template <typename Op, typename L, typename R>
Text comparison_end(const L& left, const R& right) {
  if constexpr (way_of<L, R> == Way::null_pointer) {
    return null_match(left, right) < 0 ? null_integer_note() : Text();
  } else if constexpr (std::is_same_v<Op, Eq>) {
    return difference(left, right);
  } else {
    return {};
  }
}

/// The message of a failed comparison of `left` and `right`.
template <typename Op, typename L, typename R>
Text comparison_failure(const L& left, const R& right, std::string_view message) {
  Text text = comparison_message(Op::text, compared_text<L, R>(left).view(),
                                 compared_text<L, R>(right).view(), message);
  text += comparison_end<Op>(left, right);
  return text;
}

template <typename Op, typename L, typename R>
void compare(Severity severity, const L& left, const R& right, std::string_view message,
             const std::source_location& location) {
  if (Op::holds(left, right)) [[likely]]
    return;
  fail(severity, comparison_failure<Op>(left, right, message).view(), location);
}

template <typename L, typename R, typename T>
void near(Severity severity, L left, R right, T tolerance, std::string_view message,
          const std::source_location& location) {
  const auto wide = [](auto value) { return static_cast<long double>(value); };
  if (!(wide(tolerance) >= 0)) [[unlikely]] {
    fail(severity,
         (Text("check_near needs a tolerance of zero or more, not ") += value_text(tolerance))
             .view(),
         location);
    return;
  }
  const long double difference = wide(left) - wide(right);
  if ((difference < 0 ? -difference : difference) <= wide(tolerance)) [[likely]]
    return;
  fail(severity,
       near_message(value_text(left).view(), value_text(right).view(), value_text(tolerance).view(),
                    message)
           .view(),
       location);
}

template <typename E, typename Callable>
void throws(Severity severity, Callable& callable, std::string_view message,
            const std::source_location& location) {
  Text failure;
  try {
    static_cast<void>(callable());
  } catch (const E&) {
    return;
  } catch (...) {
    failure = other_exception_message(typeid(E), message);
  }
  if (failure.empty()) failure = nothing_thrown_message(typeid(E), message);
  fail(severity, failure.view(), location);
}

template <typename Callable>
void throws_any(Severity severity, Callable& callable, std::string_view message,
                const std::source_location& location) {
  try {
    static_cast<void>(callable());
  } catch (...) {
    pass_on_failures();
    return;
  }
  fail(severity, nothing_thrown_message(message).view(), location);
}

template <typename Callable>
void no_throw(Severity severity, Callable& callable, std::string_view message,
              const std::source_location& location) {
  Text failure;
  try {
    static_cast<void>(callable());
  } catch (...) {
    failure = thrown_message(message);
  }
  if (!failure.empty()) fail(severity, failure.view(), location);
}

}  // namespace detail

// One error where two values cannot be compared: `head` says so, and what follows it the cure.
#define VESK_DETAIL_REFUSE_INCOMPARABLE(head, Op, L, R)                                         \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::other, head);     \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::pointer_order,    \
                head ": a pointer compares with 0 or NULL by == and != only");                  \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::enumeration, head \
                ": compare an enumeration with its enumerators, or convert it "                 \
                "with static_cast<int>(value)");                                                \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::text_widths,      \
                head ": texts of different character types, so convert one to the other's");    \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::text_and_number,  \
                head ": a text and a number, so convert one (std::to_string(number))");         \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::pointers,         \
                head ": pointers to unrelated types, so convert one to const void*");           \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::no_equality, head \
                ": give the type an operator== "                                                \
                "(bool operator==(const T&) const = default)");                                 \
  static_assert(::vesk::detail::refusal<Op, L, R> != ::vesk::detail::Refusal::no_order, head    \
                ": give the type an operator<=> (auto operator<=>(const T&) const = default)")

// Each check comes with and without a message; the message follows the first line's "failed".
// Values that cannot be compared fail at the call, with the one error of the static_assert.
#define VESK_DETAIL_COMPARISON(name, Op, op_text, severity)                                    \
  /** Fails "assertion `left OP right`" with both values when it does not hold. */             \
  template <typename L, typename R>                                                            \
  void name(const L& left, const R& right,                                                     \
            std::source_location location = std::source_location::current()) {                 \
    VESK_DETAIL_REFUSE_INCOMPARABLE(                                                           \
        "vesk::" #name ": the two values cannot be compared with " op_text, detail::Op, L, R); \
    if constexpr (detail::Comparable<detail::Op, L, R>) {                                      \
      detail::compare<detail::Op>(severity, left, right, {}, location);                        \
    }                                                                                          \
  }                                                                                            \
  /** As above, with `message` after "failed: ". */                                            \
  template <typename L, typename R>                                                            \
  void name(const L& left, const R& right, std::string_view message,                           \
            std::source_location location = std::source_location::current()) {                 \
    VESK_DETAIL_REFUSE_INCOMPARABLE(                                                           \
        "vesk::" #name ": the two values cannot be compared with " op_text, detail::Op, L, R); \
    if constexpr (detail::Comparable<detail::Op, L, R>) {                                      \
      detail::compare<detail::Op>(severity, left, right, message, location);                   \
    }                                                                                          \
  }

VESK_DETAIL_COMPARISON(check_eq, Eq, "==", detail::Severity::fatal)
VESK_DETAIL_COMPARISON(check_ne, Ne, "!=", detail::Severity::fatal)
VESK_DETAIL_COMPARISON(check_lt, Lt, "<", detail::Severity::fatal)
VESK_DETAIL_COMPARISON(check_le, Le, "<=", detail::Severity::fatal)
VESK_DETAIL_COMPARISON(check_gt, Gt, ">", detail::Severity::fatal)
VESK_DETAIL_COMPARISON(check_ge, Ge, ">=", detail::Severity::fatal)

/// Raises unless |left - right| <= tolerance (never for NaN). A negative or NaN tolerance is a
/// mistake of the test and raises its own failure.
template <typename L, typename R, typename T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void check_near(L left, R right, T tolerance, std::string_view message = {},
                std::source_location location = std::source_location::current()) {
  detail::near(detail::Severity::fatal, left, right, tolerance, message, location);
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
  detail::throws<E>(detail::Severity::fatal, callable, message, location);
}

/// As check_throws without a message, at `location`.
template <typename E, typename Callable>
requires std::invocable<Callable&>
void check_throws(Callable&& callable, std::source_location location) {
  check_throws<E>(std::forward<Callable>(callable), {}, location);
}

/// Raises unless calling `callable` throws, whatever it throws. A failure raised inside
/// `callable` by a check passes through unchanged.
template <typename Callable>
requires std::invocable<Callable&>
void check_throws(Callable&& callable, std::string_view message = {},
                  std::source_location location = std::source_location::current()) {
  detail::throws_any(detail::Severity::fatal, callable, message, location);
}

/// As check_throws of any exception without a message, at `location`.
template <typename Callable>
requires std::invocable<Callable&>
void check_throws(Callable&& callable, std::source_location location) {
  check_throws(std::forward<Callable>(callable), {}, location);
}

/// Raises when calling `callable` throws; the failure shows the exception's type and text. A
/// failure raised inside `callable` by a check passes through unchanged.
template <typename Callable>
requires std::invocable<Callable&>
void check_no_throw(Callable&& callable, std::string_view message = {},
                    std::source_location location = std::source_location::current()) {
  detail::no_throw(detail::Severity::fatal, callable, message, location);
}

/// As check_no_throw without a message, at `location`.
template <typename Callable>
requires std::invocable<Callable&>
void check_no_throw(Callable&& callable, std::source_location location) {
  check_no_throw(std::forward<Callable>(callable), {}, location);
}

/// Raises a failure with `message` ("explicit failure" when empty) at the caller's location,
/// ending the test.
[[noreturn]] void fail(std::string_view message = {},
                       std::source_location location = std::source_location::current());

/// Raises "assertion failed: " + condition_text (+ ": " + message) when `condition` is false.
void check(bool condition, std::string_view condition_text,
           std::source_location location = std::source_location::current());
/// As above, with a message.
void check(bool condition, std::string_view condition_text, std::string_view message,
           std::source_location location = std::source_location::current());

}  // namespace vesk

#include "vesk/expression.hpp"  // IWYU pragma: export (VESK_CHECK)
