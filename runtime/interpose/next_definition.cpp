#include "runtime/interpose/next_definition.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vesk::runtime::interpose {

namespace {

std::atomic<bool> lookup_done{false};

// The one start-up lookup. It names every listed function's record, each defined beside its
// stand-in, so linking this object links every stand-in.
[[maybe_unused]] const bool looked_up = [] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // register_printf_function
#define VESK_LOOK_UP(name, need) look_up_next<listed::name>();
  VESK_INTERPOSED(VESK_LOOK_UP)
#undef VESK_LOOK_UP
#pragma GCC diagnostic pop
  lookup_done.store(true, std::memory_order_release);
  return true;
}();

}  // namespace

namespace detail {

void* search_next(const char* symbol) noexcept {
  return ::dlsym(RTLD_NEXT, symbol);
}

bool started_up() noexcept {
  return lookup_done.load(std::memory_order_acquire);
}

void missing_function() noexcept {
  constexpr std::string_view message = "fatal runtime error: a C library function is missing\n";
  [[maybe_unused]] const ssize_t written = ::write(2, message.data(), message.size());
  std::abort();
}

}  // namespace detail

}  // namespace vesk::runtime::interpose

// What the runtime's usage requirements name as undefined, so that every executable linked with
// it links this object, and through it every stand-in, whether or not anything calls them.
extern "C" const char vesk_interposition = 0;
