#include "runtime/capture/capture.hpp"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "runtime/capture/capture_prefault.hpp"
#include "runtime/capture/held_output.hpp"
#include "runtime/capture/static_tls.hpp"

namespace vesk::runtime {

// The routed streams' lookup: a plain pointer, so reading it needs no TLS initialisation check.
namespace capture_tls {
VESK_STATIC_TLS CaptureBuffer* current_buffer = nullptr;
// Whether the runtime saw this thread start (its pthread_create stand-in, its own threads) or it
// is the main thread: 0 not known yet, 1 yes, 2 a thread the C library started for itself.
VESK_STATIC_TLS unsigned char started_by_program = 0;
}  // namespace capture_tls

namespace {

using capture_tls::current_buffer;
using capture_tls::started_by_program;

// Owns the thread's buffer; on thread exit the plain pointer goes with it, so output of later
// thread-local destructors reaches the descriptors instead of a released buffer.
struct CaptureSlot {
  CaptureHandle handle;
  CaptureSlot() = default;
  CaptureSlot(const CaptureSlot&) = delete;
  CaptureSlot& operator=(const CaptureSlot&) = delete;
  ~CaptureSlot() { current_buffer = nullptr; }
};
thread_local CaptureSlot current_capture;
std::atomic<bool> sharing_rule{false};
// Set once a machine-readable report has been written to standard output, for good: the
// document must stay whole even after the run, while threads it left behind still print.
std::atomic<bool> stray_output_to_error{false};

constexpr std::size_t first_chunk_bytes = 64 * 1024;
// Untouched pages of a chunk cost no memory, so chunks may grow large: few chunks for a large
// output.
constexpr std::size_t largest_chunk_bytes = 64 * 1024 * 1024;
// Below this, chunks come from malloc, which reuses a finished test's memory on the next test;
// above it, straight from the system, so a released chunk goes back to the system at once.
constexpr std::size_t mapped_chunk_bytes = 128 * 1024;
// A chunk this large (the buffer has taken as much before it) has its pages faulted in ahead of
// the writer by the populator threads, a window at a time, a bounded number of windows beyond the
// write position (so what it adds to the resident size is bounded too); a smaller buffer costs no
// thread and no call.
constexpr std::size_t prefault_window_bytes = 2 * 1024 * 1024;
constexpr std::size_t prefault_windows_ahead = 4;
constexpr std::size_t prefault_chunk_bytes = 4 * 1024 * 1024;
constexpr std::size_t no_prefault = static_cast<std::size_t>(-1);
std::atomic<bool> prefault_off{false};

// A forked child is a process of its own, not part of the test: what it prints reaches the
// descriptors, where a copy of the test's buffer in the child's memory would be lost with it. Its
// one thread is its main thread, and the streams' lock, which another of the parent's threads may
// have held at the fork, starts free.
void leave_capture_in_child() noexcept {
  current_buffer = nullptr;
  started_by_program = 1;
  // Kept, never released: releasing the buffer could wait for a lock a parent's thread held.
  alignas(CaptureHandle) static unsigned char kept[sizeof(CaptureHandle)];
  new (kept) CaptureHandle(std::move(current_capture.handle));
  new (&detail::standard_streams_lock()) std::mutex;
}

[[maybe_unused]] const int fork_rule = pthread_atfork(nullptr, nullptr, &leave_capture_in_child);

// What tells threads apart for the owner's check: the address of a thread-local object.
const void* this_thread_token() noexcept {
  return &current_buffer;
}

}  // namespace

// Sits at the start of its own allocation; the bytes follow it.
struct CaptureBuffer::Chunk {
  std::atomic<Chunk*> next{nullptr};
  std::atomic<std::size_t> used{0};
  std::size_t capacity = 0;
  std::size_t allocation = 0;
  bool prefaulted = false;  // The populator may hold requests for it.

  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
  [[nodiscard]] const char* bytes() const noexcept {
    return reinterpret_cast<const char*>(this + 1);
  }

  static Chunk* allocate(std::size_t allocation) {
    void* memory =
        allocation < mapped_chunk_bytes ? std::malloc(allocation) : detail::map_region(allocation);
    if (memory == nullptr) throw std::bad_alloc();
    auto* chunk = new (memory) Chunk;
    chunk->capacity = allocation - sizeof(Chunk);
    chunk->allocation = allocation;
    return chunk;
  }

  static void release(Chunk* chunk) noexcept {
    const std::size_t allocation = chunk->allocation;
    const bool prefaulted = chunk->prefaulted;
    chunk->~Chunk();
    if (allocation < mapped_chunk_bytes) {
      std::free(chunk);
    } else {
      if (prefaulted) detail::forget_prefault(reinterpret_cast<const char*>(chunk));
      ::munmap(chunk, allocation);
    }
  }

  static void release_all(Chunk* chunk) noexcept {
    while (chunk != nullptr) {
      Chunk* next = chunk->next.load(std::memory_order_relaxed);
      release(chunk);
      chunk = next;
    }
  }
};

// The chunks a buffer handed over; no one writes to them any more.
struct CapturedOutput::Chunks {
  CaptureBuffer::Chunk* head = nullptr;
  std::size_t size = 0;

  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks() { CaptureBuffer::Chunk::release_all(head); }
};

std::size_t CapturedOutput::size() const noexcept {
  return (chunks_ ? chunks_->size : 0) + tail_.size();
}

void CapturedOutput::visit_pieces(void (*visit)(void* context, std::string_view piece),
                                  void* context) const {
  if (chunks_) {
    for (const CaptureBuffer::Chunk* chunk = chunks_->head; chunk != nullptr;
         chunk = chunk->next.load(std::memory_order_relaxed)) {
      const std::size_t used = chunk->used.load(std::memory_order_relaxed);
      if (used > 0) visit(context, {chunk->bytes(), used});
    }
  }
  if (!tail_.empty()) visit(context, tail_);
}

std::string CapturedOutput::to_string() const {
  std::string text;
  text.reserve(size());
  for_each_piece([&](std::string_view piece) { text.append(piece); });
  return text;
}

void CaptureBuffer::SpinLock::lock() noexcept {
  while (locked_.exchange(true, std::memory_order_acquire)) {
    while (locked_.load(std::memory_order_relaxed)) sched_yield();
  }
}

CaptureBuffer::~CaptureBuffer() {
  Chunk::release_all(head_.load(std::memory_order_relaxed));
}

void CaptureBuffer::adopt() noexcept {
  const void* expected = nullptr;
  if (!owner_.compare_exchange_strong(expected, this_thread_token(), std::memory_order_relaxed) &&
      expected != this_thread_token()) {
    share();
  }
}

bool CaptureBuffer::owned_here() const noexcept {
  return !shared_.load(std::memory_order_relaxed) &&
         owner_.load(std::memory_order_relaxed) == this_thread_token();
}

void CaptureBuffer::add_chunk(std::size_t at_least) {
  std::size_t allocation = first_chunk_bytes;
  if (tail_ != nullptr) allocation = std::min(tail_->allocation * 2, largest_chunk_bytes);
  // One write larger than a chunk gets a chunk of its own size, so it is copied once.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t needed = (at_least + sizeof(Chunk) + page - 1) / page * page;
  allocation = std::max(allocation, needed);
  Chunk* chunk = Chunk::allocate(allocation);
  if (tail_ == nullptr) {
    head_.store(chunk, std::memory_order_release);
  } else {
    tail_->next.store(chunk, std::memory_order_release);
  }
  tail_ = chunk;
  prefault_mark_ = no_prefault;
  prefault_end_ = 0;
  if (allocation >= prefault_chunk_bytes && !prefault_off.load(std::memory_order_relaxed)) {
    prefault_from(0);
  }
}

void CaptureBuffer::prefault_from(std::size_t used) noexcept {
  // Windows in the chunk's own coordinates (it starts on a page): those from the one the write
  // position is in to a bounded number beyond it, each its own request so that several populator
  // threads share them; the next request is due when the position enters the next window.
  const std::size_t window = (sizeof(Chunk) + used) / prefault_window_bytes;
  const std::size_t end =
      std::min((window + 1 + prefault_windows_ahead) * prefault_window_bytes, tail_->allocation);
  const detail::PrefaultRegion region{reinterpret_cast<char*>(tail_), tail_->allocation,
                                      &tail_->used, sizeof(Chunk)};
  for (std::size_t at = std::max(prefault_end_, window * prefault_window_bytes); at < end;
       at += prefault_window_bytes) {
    if (!detail::request_prefault(region, at, std::min(at + prefault_window_bytes, end))) {
      prefault_off.store(true, std::memory_order_relaxed);
      prefault_mark_ = no_prefault;
      return;
    }
    tail_->prefaulted = true;
  }
  prefault_end_ = std::max(prefault_end_, end);
  const std::size_t next = (window + 1) * prefault_window_bytes;
  prefault_mark_ = next < tail_->allocation ? next - sizeof(Chunk) : no_prefault;
}

bool CaptureBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (owned_here()) return append_unlocked(bytes);
  const std::lock_guard lock(mutex_);
  return append_unlocked(bytes);
}

bool CaptureBuffer::append_unlocked(std::string_view bytes) {
  if (handed_over_.load(std::memory_order_relaxed)) return false;
  while (!bytes.empty()) {
    if (tail_ == nullptr || tail_->used.load(std::memory_order_relaxed) == tail_->capacity) {
      add_chunk(bytes.size());
    }
    const std::size_t used = tail_->used.load(std::memory_order_relaxed);
    const std::size_t count = std::min(bytes.size(), tail_->capacity - used);
    std::memcpy(tail_->bytes() + used, bytes.data(), count);
    // Published after the copy, so a signal-context reader never sees bytes not yet written.
    tail_->used.store(used + count, std::memory_order_release);
    if (used + count >= prefault_mark_) prefault_from(used + count);
    size_ += count;
    bytes.remove_prefix(count);
  }
  return true;
}

bool CaptureBuffer::append_filled(Fill fill, void* context) {
  if (owned_here()) return append_filled_unlocked(fill, context);
  const std::lock_guard lock(mutex_);
  return append_filled_unlocked(fill, context);
}

bool CaptureBuffer::append_filled_unlocked(Fill fill, void* context) {
  if (handed_over_.load(std::memory_order_relaxed)) return false;
  std::size_t used = tail_ == nullptr ? 0 : tail_->used.load(std::memory_order_relaxed);
  std::size_t room = tail_ == nullptr ? 0 : tail_->capacity - used;
  std::ptrdiff_t count = fill(context, room == 0 ? nullptr : tail_->bytes() + used, room);
  if (count < 0) return false;
  if (static_cast<std::size_t>(count) >= room) {
    // What does not fit starts a chunk of its own; the rest of this one stays unused.
    add_chunk(static_cast<std::size_t>(count) + 1);
    used = 0;
    room = tail_->capacity;
    count = fill(context, tail_->bytes(), room);
    if (count < 0 || static_cast<std::size_t>(count) >= room) return false;
  }
  // Published after the bytes, so a signal-context reader never sees bytes not yet written.
  tail_->used.store(used + static_cast<std::size_t>(count), std::memory_order_release);
  if (used + static_cast<std::size_t>(count) >= prefault_mark_) {
    prefault_from(used + static_cast<std::size_t>(count));
  }
  size_ += static_cast<std::size_t>(count);
  return true;
}

std::string CaptureBuffer::contents() const {
  const std::lock_guard lock(mutex_);
  std::string text;
  text.reserve(size_);
  for_each_chunk_unlocked(
      [](void* context, std::string_view bytes) {
        static_cast<std::string*>(context)->append(bytes);
      },
      &text);
  return text;
}

CapturedOutput CaptureBuffer::take() {
  CapturedOutput output;
  const std::lock_guard lock(mutex_);
  if (head_.load(std::memory_order_relaxed) == nullptr) return output;  // Most tests print nothing.
  auto chunks = std::make_shared<CapturedOutput::Chunks>();
  chunks->head = head_.exchange(nullptr, std::memory_order_acq_rel);
  chunks->size = size_;
  tail_ = nullptr;
  size_ = 0;
  prefault_mark_ = no_prefault;
  output.chunks_ = std::move(chunks);
  return output;
}

CapturedOutput CaptureBuffer::hand_over() {
  {
    const std::lock_guard lock(mutex_);
    handed_over_.store(true, std::memory_order_relaxed);
  }
  return take();
}

std::size_t CaptureBuffer::size() const {
  const std::lock_guard lock(mutex_);
  return size_;
}

void CaptureBuffer::for_each_chunk_unlocked(void (*visit)(void* context, std::string_view bytes),
                                            void* context) const noexcept {
  for (const Chunk* chunk = head_.load(std::memory_order_acquire); chunk != nullptr;
       chunk = chunk->next.load(std::memory_order_acquire)) {
    const std::size_t used = chunk->used.load(std::memory_order_acquire);
    if (used > 0) visit(context, {chunk->bytes(), used});
  }
}

CaptureHandle set_thread_capture(CaptureHandle buffer) {
  if (buffer) buffer->adopt();
  current_buffer = buffer.get();
  return std::exchange(current_capture.handle, std::move(buffer));
}

CaptureHandle thread_capture() {
  if (CaptureBuffer* buffer = current_buffer) buffer->share();
  return current_capture.handle;
}

void set_capture_sharing(bool on) {
  sharing_rule.store(on, std::memory_order_relaxed);
}

bool capture_sharing() {
  return sharing_rule.load(std::memory_order_relaxed);
}

void keep_stray_output_off_standard_output() noexcept {
  stray_output_to_error.store(true, std::memory_order_relaxed);
}

void write_standard(StandardStream stream, std::string_view bytes) {
  if (CaptureBuffer* buffer = current_buffer; buffer != nullptr && buffer->append(bytes)) return;
  detail::write_uncaptured(stream, bytes);
}

namespace detail {

namespace {

// 0 once `fd` takes bytes again; the errno of a failed wait otherwise.
int wait_writable(int fd) noexcept {
  pollfd entry{fd, POLLOUT, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;  // On POLLERR or POLLHUP the next write reports the real error.
}

}  // namespace

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // A slow reader is no error: wait for room and go on.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = wait_writable(fd); error != 0) return error;
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int write_locked(int fd, std::string_view bytes) noexcept {
  const std::lock_guard lock(standard_streams_lock());
  return write_all(fd, bytes);
}

std::mutex& standard_streams_lock() noexcept {
  // Never destroyed: the terminate rule holds it until the process ends.
  static auto* const lock = new std::mutex;
  return *lock;
}

CaptureBuffer* current_capture_buffer() noexcept {
  return current_buffer;
}

void note_thread_started_by_program() noexcept {
  started_by_program = 1;
}

namespace {

// The main thread is the one whose id is the process's.
bool thread_started_by_c_library() noexcept {
  if (started_by_program == 0) started_by_program = gettid() == getpid() ? 1 : 2;
  return started_by_program == 2;
}

// Where bytes go that no running test takes: those of a test already reported (a thread it left
// behind), and those of a thread the C library started, stay off the standard output that holds a
// machine-readable document; any other thread writes to the stream's own descriptor.
int uncaptured_descriptor(StandardStream stream) noexcept {
  if (!stray_output_to_error.load(std::memory_order_relaxed)) return static_cast<int>(stream);
  if (current_buffer != nullptr || thread_started_by_c_library()) return 2;
  return static_cast<int>(stream);
}

// A program's thread writing to standard output may hold its bytes (held_output.hpp); any other
// write first writes out what the thread holds, so its bytes keep their order.
bool may_hold(int fd) noexcept {
  return fd == STDOUT_FILENO && !thread_started_by_c_library();
}

}  // namespace

int write_uncaptured(StandardStream stream, std::string_view bytes) noexcept {
  const int fd = uncaptured_descriptor(stream);
  if (may_hold(fd)) {
    if (const std::optional<int> held = hold_output(bytes)) return *held;
  } else {
    write_out_before_direct_write();
  }
  return write_locked(fd, bytes);
}

bool hold_uncaptured_output(CaptureBuffer::Fill fill, void* context) noexcept {
  return may_hold(uncaptured_descriptor(StandardStream::Output)) &&
         hold_filled_output(fill, context);
}

bool route_standard(StandardStream stream, std::string_view bytes) noexcept {
  if (CaptureBuffer* buffer = current_buffer) {
    try {
      if (buffer->append(bytes)) return true;
    } catch (...) {
      return false;
    }
  }
  return write_uncaptured(stream, bytes) == 0;
}

}  // namespace detail

}  // namespace vesk::runtime
