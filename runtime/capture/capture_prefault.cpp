#include "runtime/capture/capture_prefault.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "runtime/interpose/next_definition.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace vesk::runtime::detail {

namespace {

// Populating is bound by the kernel's work per page (allocating, zeroing, mapping), which runs
// in parallel on several processors.
constexpr std::size_t populator_threads = 3;

struct Request {
  PrefaultRegion region;
  std::size_t from = 0;
  std::size_t to = 0;
};

// The requests waiting and the region being populated. A writer asks once per window of several
// MiB and a region is forgotten once per large chunk, so a mutex costs nothing measurable here;
// the populating itself runs outside it.
struct Populator {
  std::mutex lock;
  std::condition_variable wake;     // A request is waiting.
  std::condition_variable settled;  // The region in progress is done.
  std::array<Request, 16> pending{};
  std::size_t pending_count = 0;
  std::array<const char*, populator_threads> active{};  // Per thread.
  bool started = false;
  bool off = false;
};

// Never destroyed: the threads may still wait on it while the process exits.
std::atomic<Populator*> current_populator{nullptr};

Populator& populator() noexcept {
  static Populator* const first = [] {
    auto* state = new Populator;
    current_populator.store(state, std::memory_order_release);
    return state;
  }();
  (void)first;
  return *current_populator.load(std::memory_order_acquire);
}

std::size_t page_size() noexcept {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Pages not yet present are faulted in, present ones left alone, and no byte is written, so the
// owner may write into the same region meanwhile.
bool populate(const Request& request) noexcept {
  const std::size_t page = page_size();
  const std::size_t written =
      request.region.written_offset + request.region.written->load(std::memory_order_relaxed);
  const std::size_t from = std::max(request.from, written) / page * page;
  const std::size_t to = std::min(request.to, request.region.length);
  if (from >= to) return true;
  return ::madvise(request.region.base + from, to - from, MADV_POPULATE_WRITE) == 0 ||
         errno != EINVAL;
}

void* run_populator(void* index_as_pointer) {
  const auto index = reinterpret_cast<std::uintptr_t>(index_as_pointer);
  Populator& state = populator();
  std::unique_lock guard(state.lock);
  for (;;) {
    state.wake.wait(guard, [&] { return state.pending_count > 0; });
    const Request request = state.pending[0];
    std::move(state.pending.begin() + 1, state.pending.begin() + state.pending_count,
              state.pending.begin());
    --state.pending_count;
    state.active[index] = request.region.base;
    guard.unlock();
    const bool supported = populate(request);
    guard.lock();
    state.active[index] = nullptr;
    if (!supported) {
      state.off = true;
      state.pending_count = 0;
    }
    state.settled.notify_all();
  }
}

// The child of a fork has none of the populator threads: it gets a fresh state, started again
// on its first request, and leaves the parent's (its lock held, its waiters gone) alone.
void prepare_fork() {
  populator().lock.lock();
}
void after_fork_parent() {
  populator().lock.unlock();
}
void after_fork_child() {
  auto* fresh = new (std::nothrow) Populator;
  if (fresh == nullptr) {
    // Then nothing is asked for any more, and no one waits for the parent's threads.
    Populator& state = populator();
    state.off = true;
    state.pending_count = 0;
    state.active.fill(nullptr);
    state.lock.unlock();
    return;
  }
  current_populator.store(fresh, std::memory_order_release);
}

// Under the lock. The thread takes no capture buffer and no signal: it is the system's
// thread, not one a test started.
bool start_populator() noexcept {
  static const bool registered =
      ::pthread_atfork(&prepare_fork, &after_fork_parent, &after_fork_child) == 0;
  if (!registered) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  ::pthread_attr_setstacksize(&attributes, 64 * 1024);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::size_t started = 0;
  for (; started < populator_threads; ++started) {
    pthread_t thread;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the thread's index, not an address.
    void* const index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(started));
    if (VESK_NEXT(pthread_create)(&thread, &attributes, &run_populator, index) != 0) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  return started > 0;
}

// Reads a small system file into `buffer` without allocating; the text read, empty on failure.
template <std::size_t N>
std::string_view read_system_file(const char* path, std::array<char, N>& buffer) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return {buffer.data(), length};
}

// The size of a transparent huge page, or 0 when the system has them off or has none.
std::size_t huge_page_bytes() noexcept {
  static const std::size_t size = [] {
    std::array<char, 128> buffer{};
    const std::string_view enabled =
        read_system_file("/sys/kernel/mm/transparent_hugepage/enabled", buffer);
    if (enabled.empty() || enabled.find("[never]") != std::string_view::npos) return std::size_t{0};
    const std::string_view text =
        read_system_file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", buffer);
    std::size_t bytes = 0;
    std::from_chars(text.data(), text.data() + text.size(), bytes);
    const std::size_t page = page_size();
    return bytes > page && std::has_single_bit(bytes) ? bytes : std::size_t{0};
  }();
  return size;
}

// Faulting in huge pages never waits for compaction while the free lists hold blocks for all
// of them with room to spare above the kernel's reserves.
bool huge_pages_free_for(std::size_t bytes, std::size_t huge) noexcept {
  std::array<char, 4096> buffer{};
  const std::string_view buddyinfo = read_system_file("/proc/buddyinfo", buffer);
  const auto order = static_cast<unsigned>(std::countr_zero(huge / page_size()));
  const std::size_t needed = (bytes + huge - 1) / huge;
  return free_blocks_of_order(buddyinfo, order) >= 2 * needed + 32;
}

void* map_private(std::size_t bytes) noexcept {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

// A huge-page-aligned mapping of `bytes` that asks for huge pages: mapped one huge page larger
// and trimmed, since older kernels align no anonymous mapping.
void* map_huge(std::size_t bytes, std::size_t huge) noexcept {
  auto* const wide = static_cast<char*>(map_private(bytes + huge));
  if (wide == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(wide);
  char* const start = wide + ((huge - address % huge) % huge);
  if (start != wide) ::munmap(wide, static_cast<std::size_t>(start - wide));
  const std::size_t tail = static_cast<std::size_t>(wide + bytes + huge - (start + bytes));
  if (tail > 0) ::munmap(start + bytes, tail);
  ::madvise(start, bytes, MADV_HUGEPAGE);
  return start;
}

}  // namespace

std::size_t free_blocks_of_order(std::string_view buddyinfo, unsigned order) noexcept {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / 2;
  std::size_t blocks = 0;
  while (!buddyinfo.empty()) {
    const std::size_t end = std::min(buddyinfo.find('\n'), buddyinfo.size());
    std::string_view line = buddyinfo.substr(0, end);
    buddyinfo.remove_prefix(std::min(end + 1, buddyinfo.size()));
    // "Node 0, zone   Normal   5052   8060 ...": the counts start after the zone's name.
    const std::size_t zone = line.find("zone");
    if (zone == std::string_view::npos) continue;
    line.remove_prefix(zone + 4);
    const std::size_t name = line.find_first_not_of(' ');
    if (name == std::string_view::npos) continue;
    line.remove_prefix(name);
    const std::size_t name_end = std::min(line.find(' '), line.size());
    if (line.substr(0, name_end) == "DMA") continue;
    line.remove_prefix(name_end);
    for (unsigned at = 0;; ++at) {
      const std::size_t digits = line.find_first_not_of(' ');
      if (digits == std::string_view::npos) break;
      line.remove_prefix(digits);
      std::size_t count = 0;
      const auto [past, error] = std::from_chars(line.data(), line.data() + line.size(), count);
      if (error != std::errc{}) break;
      line.remove_prefix(static_cast<std::size_t>(past - line.data()));
      if (at < order) continue;
      const unsigned shift = std::min(at - order, 30U);
      blocks = std::min(most, blocks + std::min(most >> shift, count) * (std::size_t{1} << shift));
    }
  }
  return blocks;
}

void* map_region(std::size_t bytes) noexcept {
  const std::size_t huge = huge_page_bytes();
  if (huge == 0 || bytes < 2 * huge || !huge_pages_free_for(bytes, huge)) {
    return map_private(bytes);
  }
  return map_huge(bytes, huge);
}

bool request_prefault(const PrefaultRegion& region, std::size_t from, std::size_t to) noexcept {
  Populator& state = populator();
  const std::lock_guard guard(state.lock);
  if (state.off) return false;
  if (!state.started) {
    state.started = true;
    if (!start_populator()) {
      state.off = true;
      return false;
    }
  }
  // A full queue drops the request: the writer then faults those pages in itself.
  if (state.pending_count == state.pending.size()) return true;
  state.pending[state.pending_count++] = Request{region, from, to};
  state.wake.notify_one();
  return true;
}

void forget_prefault(const char* base) noexcept {
  Populator& state = populator();
  std::unique_lock guard(state.lock);
  const auto end =
      std::remove_if(state.pending.begin(), state.pending.begin() + state.pending_count,
                     [&](const Request& request) { return request.region.base == base; });
  state.pending_count = static_cast<std::size_t>(end - state.pending.begin());
  state.settled.wait(guard, [&] {
    return std::find(state.active.begin(), state.active.end(), base) == state.active.end();
  });
}

}  // namespace vesk::runtime::detail
