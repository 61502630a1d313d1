#include "runtime/threads/stack_pool.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include "runtime/process/stack_overflow.hpp"

namespace vesk::runtime {

namespace {

std::size_t page_size() noexcept {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t round_up(std::size_t size, std::size_t unit) noexcept {
  return (size + unit - 1) / unit * unit;
}

// The platform's default for new threads, as a thread the C library allocates would get.
std::size_t default_stack_size() noexcept {
  std::size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN)) size = 8 * 1024 * 1024;
  return round_up(size, page_size());
}

// Below each stack lies a reserved gap far larger than the stack itself: a frame larger than the
// whole stack always overflows it, and one that jumps past the guard without touching it on the
// way (code built without stack-clash probes) then lands in the gap, never in another test's
// stack. The gap is address space only; when the system refuses that much (a limit on the
// address space), the stack gets the guard other threads have.
constexpr std::size_t reserved_gap_size = std::size_t{1} << 30;

struct Layout {
  std::size_t guard = 0;
  std::size_t stack = 0;
  std::size_t gap = 0;  // the guard page below the signal stack
  std::size_t signal = 0;
  [[nodiscard]] std::size_t total() const noexcept { return guard + stack + gap + signal; }
};

Layout layout(std::size_t guard) noexcept {
  static const std::size_t stack = default_stack_size();
  return {guard, stack, page_size(), round_up(signal_stack_size, page_size())};
}

// Mapped without access; only the two stacks are made usable, so the guards cost no memory.
PooledStack* map_stack(std::size_t guard) noexcept {
  const Layout parts = layout(guard);
  void* const mapping = mmap(nullptr, parts.total(), PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto* const low = static_cast<std::byte*>(mapping);
  std::byte* const stack = low + parts.guard;
  std::byte* const signal = stack + parts.stack + parts.gap;
  auto* const record = new (std::nothrow) PooledStack;
  if (record == nullptr || mprotect(stack, parts.stack, PROT_READ | PROT_WRITE) != 0 ||
      mprotect(signal, parts.signal, PROT_READ | PROT_WRITE) != 0) {
    delete record;
    munmap(mapping, parts.total());
    return nullptr;
  }
  record->stack = {stack, parts.stack};
  record->guard_size = parts.guard;
  record->signal_stack = {signal, parts.signal};
  return record;
}

PooledStack* map_stack() noexcept {
  if (PooledStack* const stack = map_stack(reserved_gap_size); stack != nullptr) return stack;
  return map_stack(generous_guard_size);
}

// Never destroyed: a detached test thread keeps its stack for good.
std::mutex& pool_mutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

PooledStack* free_stacks = nullptr;

// What a thread usually touches, at the top, is kept mapped; the rest goes back to the system
// after this many threads, so one deep test does not keep its pages for the whole run.
constexpr unsigned uses_between_releases = 32;
constexpr std::size_t kept_at_top = 64 * 1024;

// Whether any page of `range` is resident. Asking costs far less than releasing, which
// interrupts every processor the process has run on to flush its address translations.
bool any_page_resident(std::span<std::byte> range) noexcept {
  constexpr std::size_t pages_per_call = 4096;
  unsigned char states[pages_per_call];
  const std::size_t span = page_size() * pages_per_call;
  for (std::size_t offset = 0; offset < range.size(); offset += span) {
    const std::size_t length = std::min(span, range.size() - offset);
    if (mincore(range.data() + offset, length, states) != 0) return true;
    const std::size_t pages = (length + page_size() - 1) / page_size();
    for (std::size_t i = 0; i < pages; ++i) {
      if ((states[i] & 1U) != 0) return true;
    }
  }
  return false;
}

void release_deep_pages(PooledStack& stack) noexcept {
  if (++stack.uses < uses_between_releases) return;
  stack.uses = 0;
  if (stack.stack.size() <= kept_at_top) return;
  const std::span<std::byte> deep = stack.stack.first(stack.stack.size() - kept_at_top);
  if (any_page_resident(deep)) madvise(deep.data(), deep.size(), MADV_DONTNEED);
}

}  // namespace

PooledStack* take_pooled_stack() noexcept {
  {
    const std::lock_guard lock(pool_mutex());
    if (PooledStack* const stack = free_stacks; stack != nullptr) {
      free_stacks = stack->next_free;
      stack->next_free = nullptr;
      return stack;
    }
  }
  return map_stack();
}

void give_back_pooled_stack(PooledStack* stack) noexcept {
  if (stack == nullptr) return;
  release_deep_pages(*stack);
  const std::lock_guard lock(pool_mutex());
  stack->next_free = free_stacks;
  free_stacks = stack;
}

bool pooled_stacks_enabled() noexcept {
  return detail::fault_handling_compiled();
}

}  // namespace vesk::runtime
