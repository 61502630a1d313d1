#include "runner/control/running_tests.hpp"

#include <pthread.h>

#include <memory>
#include <utility>
#include <vector>

#include "vesk/thread.hpp"

namespace vesk::runner::running_tests {
namespace {

// Only the runner's thread changes the table and the claimed flag of a slot; readers on other
// threads see a slot only once its state is published.
std::atomic<Slot*> table{nullptr};
std::atomic<std::size_t> table_size{0};
std::uint64_t next_order = 0;

// Every table ever opened, kept: a thread abandoned by fail-fast may still attach to an old one
// after its run. Never destroyed, for the same reason.
std::vector<std::unique_ptr<Slot[]>>& tables() {
  static auto* const all = new std::vector<std::unique_ptr<Slot[]>>;
  return *all;
}

}  // namespace

void open(std::size_t capacity) {
  close();
  Slot* const slots = tables().emplace_back(std::make_unique<Slot[]>(capacity)).get();
  table_size.store(capacity, std::memory_order_relaxed);
  table.store(slots, std::memory_order_release);
}

void close() noexcept {
  table_size.store(0, std::memory_order_release);
  table.store(nullptr, std::memory_order_release);
}

std::size_t claim(std::uint64_t run_index, TestRef desc) {
  Slot* const slots = table.load(std::memory_order_acquire);
  const std::size_t size = table_size.load(std::memory_order_relaxed);
  for (std::size_t i = 0; slots != nullptr && i < size; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load(std::memory_order_acquire) != Slot::Free) continue;
    slot.run_index = run_index;
    slot.start_order = next_order++;
    slot.desc = desc;
    slot.thread_handle.store(0, std::memory_order_relaxed);
    slot.capture = nullptr;
    slot.state.store(Slot::Starting, std::memory_order_release);
    return i;
  }
  return no_slot;
}

void attach(std::size_t slot, runtime::CaptureHandle capture) noexcept {
  Slot* const slots = table.load(std::memory_order_acquire);
  if (slots == nullptr || slot >= table_size.load(std::memory_order_relaxed)) return;
  Slot& entry = slots[slot];
  if (entry.state.load(std::memory_order_acquire) != Slot::Starting) return;
  // Not the OS thread id: that costs a system call on every test's thread.
  entry.thread_handle.store(static_cast<std::uintptr_t>(pthread_self()), std::memory_order_relaxed);
  entry.capture = std::move(capture);
  entry.state.store(Slot::Running, std::memory_order_release);
}

void release(std::uint64_t run_index) noexcept {
  Slot* const slots = table.load(std::memory_order_acquire);
  const std::size_t size = table_size.load(std::memory_order_relaxed);
  for (std::size_t i = 0; slots != nullptr && i < size; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load(std::memory_order_acquire) == Slot::Free || slot.run_index != run_index) {
      continue;
    }
    slot.capture = nullptr;
    slot.state.store(Slot::Free, std::memory_order_release);
    return;
  }
}

void for_each(void (*visit)(void* context, const Slot& slot), void* context) noexcept {
  Slot* const slots = table.load(std::memory_order_acquire);
  const std::size_t size = table_size.load(std::memory_order_acquire);
  if (slots == nullptr) return;
  // Selection by start order without any scratch memory: the slots are few.
  std::uint64_t after = 0;
  bool first = true;
  for (;;) {
    const Slot* next = nullptr;
    for (std::size_t i = 0; i < size; ++i) {
      const Slot& slot = slots[i];
      if (slot.state.load(std::memory_order_acquire) == Slot::Free) continue;
      if (!first && slot.start_order <= after) continue;
      if (next == nullptr || slot.start_order < next->start_order) next = &slot;
    }
    if (next == nullptr) return;
    visit(context, *next);
    after = next->start_order;
    first = false;
  }
}

std::size_t capacity() noexcept {
  return table_size.load(std::memory_order_relaxed);
}

}  // namespace vesk::runner::running_tests
