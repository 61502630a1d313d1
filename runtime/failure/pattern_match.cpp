#include "runtime/failure/pattern_match.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesk::runtime {
namespace {

// Steps of backtracking before a match gives up: a fraction of a second of the JIT's time.
constexpr std::uint32_t match_limit = 10'000'000;
// What the interpreter (where the JIT is unavailable) may take of the heap, in KiB.
constexpr std::uint32_t heap_limit_kib = 256 * 1024;
// The JIT's first stack is 32 KiB of the caller's; a match that needs more is run again on one
// of its own this large (address space, touched only as far as used).
constexpr std::size_t jit_stack_start = 64 * 1024;
constexpr std::size_t jit_stack_max = 64 * 1024 * 1024;

// Close to the ECMAScript grammar check_matches promised first: \u and \x as there, `$` only at
// the very end, `.` stops at CR and LF alike; the match spans the whole text.
constexpr std::uint32_t compile_options =
    PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_ANCHORED | PCRE2_ENDANCHORED;

struct CodeFree {
  void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const noexcept {
    pcre2_compile_context_free(context);
  }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const noexcept {
    pcre2_match_context_free(context);
  }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const noexcept { pcre2_jit_stack_free(stack); }
};

using Code = std::unique_ptr<pcre2_code, CodeFree>;

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return {reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)};
}

Code compile(std::string_view pattern, std::string& reason) {
  const std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (context) pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          compile_options, &error, &offset, context.get()));
  if (!code) {
    reason = error_text(error) + " at offset " + std::to_string(offset);
    return code;
  }
  // Without the JIT (an unsupported processor) the interpreter runs the match, within limits too.
  static_cast<void>(pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE));
  return code;
}

int run_match(const pcre2_code* code, std::string_view text, pcre2_match_context* context) {
  const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return PCRE2_ERROR_NOMEMORY;
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                     context);
}

}  // namespace

PatternVerdict match_whole_text(std::string_view text, std::string_view pattern) {
  PatternVerdict verdict;
  const Code code = compile(pattern, verdict.reason);
  if (!code) {
    verdict.kind = PatternVerdict::Kind::BadPattern;
    return verdict;
  }
  const std::unique_ptr<pcre2_match_context, MatchContextFree> context(
      pcre2_match_context_create(nullptr));
  if (context) {
    pcre2_set_match_limit(context.get(), match_limit);
    pcre2_set_heap_limit(context.get(), heap_limit_kib);
  }
  int result = run_match(code.get(), text, context.get());
  if (result == PCRE2_ERROR_JIT_STACKLIMIT && context) {
    const std::unique_ptr<pcre2_jit_stack, JitStackFree> stack(
        pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr));
    if (stack) {
      pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
      result = run_match(code.get(), text, context.get());
    }
  }
  if (result >= 0) {
    verdict.kind = PatternVerdict::Kind::Matches;
  } else if (result == PCRE2_ERROR_NOMATCH) {
    verdict.kind = PatternVerdict::Kind::DoesNotMatch;
  } else {
    verdict.kind = PatternVerdict::Kind::GaveUp;
    verdict.reason = error_text(result);
  }
  return verdict;
}

}  // namespace vesk::runtime
