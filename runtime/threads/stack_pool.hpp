// Stacks for the runner's test threads, mapped once and handed from one test's thread to the
// next. The runner knows each stack's bounds, so a new thread never has to ask the C library
// where its stack is (which reads the thread's processor affinity), its alternate signal stack
// lives in the same mapping and stays valid until the thread is joined (so it is never switched
// off), and the C library has no stack of its own to cache, release or protect. The pages a deep
// test touched are released every few uses of a stack rather than after every thread.
#pragma once

#include <cstddef>
#include <span>

namespace vesk::runtime {

/// One mapping, from low to high addresses: the overflow guard (a reserved gap of 1 GiB, far
/// larger than the stack), the thread's stack, a guard page, the alternate signal stack.
struct PooledStack {
  std::span<std::byte> stack;         ///< What the thread runs on (the C library puts its own
                                      ///< thread record at the top).
  std::size_t guard_size = 0;         ///< Inaccessible bytes just below `stack`.
  std::span<std::byte> signal_stack;  ///< For the fault handler.
  PooledStack* next_free = nullptr;   ///< The pool's own link.
  unsigned uses = 0;                  ///< Threads run on it since its deep pages were released.
};

/// A free stack, mapped if none is free; null when the system refuses the mapping (the caller
/// then lets the C library allocate one). Thread-safe.
[[nodiscard]] PooledStack* take_pooled_stack() noexcept;

/// Returns `stack` once the thread that ran on it has been joined: nothing runs on it any more.
void give_back_pooled_stack(PooledStack* stack) noexcept;

/// Whether test threads run on pooled stacks in this build (the sanitizers manage thread stacks
/// and signal stacks themselves, so their builds keep the C library's).
[[nodiscard]] bool pooled_stacks_enabled() noexcept;

}  // namespace vesk::runtime
