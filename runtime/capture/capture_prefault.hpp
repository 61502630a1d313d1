// Faulting in the pages of a large capture chunk ahead of the thread that writes it, on a
// background thread: a fresh page costs a trap and the kernel's zeroing, which would otherwise
// sit on the writer's path.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace vesk::runtime::detail {

/// A region being filled from its start; `written` counts the bytes past `base` already written.
struct PrefaultRegion {
  char* base = nullptr;
  std::size_t length = 0;
  const std::atomic<std::size_t>* written = nullptr;
  std::size_t written_offset = 0;  ///< Where `written` starts counting, from `base`.
};

/// Asks the background thread to populate [from, to) of `region` (clamped to it, and to what is
/// not written yet); the region stays valid until forget_prefault(region.base). False once
/// populating is off for the process (no support, or no thread), so the caller may stop asking.
bool request_prefault(const PrefaultRegion& region, std::size_t from, std::size_t to) noexcept;

/// Drops the requests for the region at `base` and waits for one in progress: call it before the
/// region is unmapped.
void forget_prefault(const char* base) noexcept;

/// The number of free blocks of 2^order pages that a /proc/buddyinfo text lists, each larger
/// block counted as the blocks it holds; the DMA zone is left out, as no user page comes from it.
std::size_t free_blocks_of_order(std::string_view buddyinfo, unsigned order) noexcept;

/// Maps `bytes` of private memory (null on failure) to be written from its start. A region of
/// two huge pages or more is aligned to and backed by huge pages while the kernel holds enough
/// free huge-page blocks that faulting it in cannot wait for memory to be compacted: a fault
/// then maps 2 MiB instead of 4 KiB, which matters most where each fault is dear (a virtual
/// machine's shadow page tables: a large capture ran twice as fast on one). A huge-page fault
/// that waited for compaction took ten times as long as ordinary pages on one machine.
void* map_region(std::size_t bytes) noexcept;

}  // namespace vesk::runtime::detail
