#include "runtime/capture/held_output.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "runtime/capture/static_tls.hpp"
#include "runtime/interpose/hooks.hpp"

namespace vesk::runtime {

// Named, not anonymous: the thread-locals below point at it (static_tls.hpp).
namespace held_records {

constexpr std::size_t held_capacity = 64 * 1024;

// One thread's held bytes, all for standard output. Taken from the pool when a thread first
// writes and given back when it ends; never freed, so the crash path may read any of them.
struct Record {
  // Taken by the owner to append and by any thread to write the bytes out.
  std::atomic<bool> locked{false};
  std::atomic<bool> in_use{true};
  // Stored after the bytes, so the crash path never writes bytes not yet there.
  std::atomic<std::size_t> used{0};
  Record* next = nullptr;  // The pool's list; set before the record is published.
  char bytes[held_capacity];
};

}  // namespace held_records

namespace {

using held_records::held_capacity;
using held_records::Record;

std::atomic<Record*> pool{nullptr};
std::atomic<bool> holding{false};
std::atomic<bool> terminal_output{false};

}  // namespace

namespace held_tls {
VESK_STATIC_TLS held_records::Record* own = nullptr;
// Set while the thread holds a record's lock: a write(2) made meanwhile (the write-out itself, a
// signal handler's) must not take it again.
VESK_STATIC_TLS bool in_record = false;
// Set once the thread's record went back to the pool at its end: later writes (other
// thread-locals' destructors) go straight to the descriptors.
VESK_STATIC_TLS bool thread_ended = false;
}  // namespace held_tls

namespace {

using held_tls::in_record;
using held_tls::own;
using held_tls::thread_ended;

class Locked {
 public:
  explicit Locked(Record& record) noexcept : record_(record) {
    in_record = true;
    while (record_.locked.exchange(true, std::memory_order_acquire)) {
      while (record_.locked.load(std::memory_order_relaxed)) sched_yield();
    }
  }
  ~Locked() {
    record_.locked.store(false, std::memory_order_release);
    in_record = false;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Record& record_;
};

// Writes out the record's bytes: all of them, or (`whole` false) up to the last line end when
// there is one, keeping the partial line. Under the record's lock; 0 or the write's errno.
int write_out_locked(Record& record, bool whole) noexcept {
  const std::size_t used = record.used.load(std::memory_order_relaxed);
  if (used == 0) return 0;
  std::size_t count = used;
  if (!whole) {
    if (const void* end = ::memrchr(record.bytes, '\n', used); end != nullptr) {
      count = static_cast<std::size_t>(static_cast<const char*>(end) - record.bytes) + 1;
    }
  }
  record.used.store(0, std::memory_order_relaxed);
  const int error = detail::write_locked(STDOUT_FILENO, {record.bytes, count});
  if (count < used) {
    std::memmove(record.bytes, record.bytes + count, used - count);
    record.used.store(used - count, std::memory_order_release);
  }
  return error;
}

// Written out at once on a terminal, as a line-buffered stream would.
int after_appended(Record& record, std::string_view added) noexcept {
  if (!terminal_output.load(std::memory_order_relaxed) ||
      std::memchr(added.data(), '\n', added.size()) == nullptr) {
    return 0;
  }
  return write_out_locked(record, true);
}

struct OwnSlot {
  bool armed = false;
  OwnSlot() = default;
  OwnSlot(const OwnSlot&) = delete;
  OwnSlot& operator=(const OwnSlot&) = delete;
  // What the thread still holds goes out when it ends; the record goes back to the pool.
  ~OwnSlot() {
    thread_ended = true;
    Record* const record = own;
    if (record == nullptr) return;
    {
      const Locked lock(*record);
      write_out_locked(*record, true);
    }
    own = nullptr;
    record->in_use.store(false, std::memory_order_release);
  }
};
thread_local OwnSlot own_slot;

Record* take_record() noexcept {
  for (Record* record = pool.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    bool free = false;
    if (record->in_use.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      return record;
    }
  }
  auto* const record = new (std::nothrow) Record;
  if (record == nullptr) return nullptr;
  record->next = pool.load(std::memory_order_relaxed);
  while (!pool.compare_exchange_weak(record->next, record, std::memory_order_release)) {
  }
  return record;
}

// The calling thread's record, taken on its first write; null when none can be had, or when the
// thread already holds a lock (a signal handler interrupted its own append).
Record* own_record() noexcept {
  if (in_record) return nullptr;
  if (own != nullptr) return own;
  if (thread_ended) return nullptr;
  own = take_record();
  // Touched so that its destructor runs when the thread ends.
  if (own != nullptr) own_slot.armed = true;
  return own;
}

// Holds `bytes`, or writes them out after what is held when they cannot fit.
int append(Record& record, std::string_view bytes) noexcept {
  int error = 0;
  if (bytes.size() > held_capacity - record.used.load(std::memory_order_relaxed)) {
    error = write_out_locked(record, false);
    if (bytes.size() > held_capacity - record.used.load(std::memory_order_relaxed)) {
      error = write_out_locked(record, true);
    }
    if (bytes.size() > held_capacity) {
      const int direct = detail::write_locked(STDOUT_FILENO, bytes);
      return direct != 0 ? direct : error;
    }
  }
  const std::size_t used = record.used.load(std::memory_order_relaxed);
  std::memcpy(record.bytes + used, bytes.data(), bytes.size());
  record.used.store(used + bytes.size(), std::memory_order_release);
  const int written = after_appended(record, bytes);
  return written != 0 ? written : error;
}

bool append_filled(Record& record, CaptureBuffer::Fill fill, void* context) noexcept {
  std::size_t used = record.used.load(std::memory_order_relaxed);
  std::ptrdiff_t count = fill(context, record.bytes + used, held_capacity - used);
  if (count < 0) return false;
  if (static_cast<std::size_t>(count) >= held_capacity - used) {
    write_out_locked(record, false);
    used = record.used.load(std::memory_order_relaxed);
    if (static_cast<std::size_t>(count) >= held_capacity - used) {
      write_out_locked(record, true);
      used = 0;
    }
    // Too large for the buffer: the caller's other path writes it, after what was held.
    if (static_cast<std::size_t>(count) >= held_capacity - used) return false;
    count = fill(context, record.bytes + used, held_capacity - used);
    if (count < 0 || static_cast<std::size_t>(count) >= held_capacity - used) return false;
  }
  record.used.store(used + static_cast<std::size_t>(count), std::memory_order_release);
  after_appended(record, {record.bytes + used, static_cast<std::size_t>(count)});
  return true;
}

// A forked child is a process of its own: it holds nothing of the parent's threads and writes
// straight to its descriptors, as the streams do without a scope. The parent's bytes go out
// before the fork, so they come ahead of anything the child writes.
void before_fork() {
  flush_thread_output();
}

void in_child() {
  holding.store(false, std::memory_order_relaxed);
  own = nullptr;
  in_record = false;
  for (Record* record = pool.load(std::memory_order_relaxed); record != nullptr;
       record = record->next) {
    record->locked.store(false, std::memory_order_relaxed);
    record->used.store(0, std::memory_order_relaxed);
    record->in_use.store(false, std::memory_order_relaxed);
  }
}

[[maybe_unused]] const int fork_rule = pthread_atfork(&before_fork, nullptr, &in_child);

}  // namespace

HeldOutputScope::HeldOutputScope() noexcept {
  terminal_output.store(::isatty(STDOUT_FILENO) == 1, std::memory_order_relaxed);
  holding.store(true, std::memory_order_release);
}

HeldOutputScope::~HeldOutputScope() {
  holding.store(false, std::memory_order_release);
  flush_held_output();
}

void flush_held_output() noexcept {
  if (in_record) return;
  for (Record* record = pool.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    if (record->used.load(std::memory_order_acquire) == 0) continue;
    const Locked lock(*record);
    write_out_locked(*record, true);
  }
}

void flush_thread_output() noexcept {
  Record* const record = own;
  if (record == nullptr || in_record || record->used.load(std::memory_order_relaxed) == 0) return;
  const Locked lock(*record);
  write_out_locked(*record, true);
}

void write_held_output_unlocked() noexcept {
  const bool was_in_record = in_record;
  in_record = true;
  for (Record* record = pool.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    const std::size_t used = record->used.exchange(0, std::memory_order_acq_rel);
    if (used > 0) detail::write_all(STDOUT_FILENO, {record->bytes, used});
  }
  in_record = was_in_record;
}

std::optional<int> detail::hold_output(std::string_view bytes) noexcept {
  if (!holding.load(std::memory_order_relaxed)) {
    flush_thread_output();
    return std::nullopt;
  }
  Record* const record = own_record();
  if (record == nullptr) return std::nullopt;
  const Locked lock(*record);
  return append(*record, bytes);
}

bool detail::hold_filled_output(CaptureBuffer::Fill fill, void* context) noexcept {
  if (!holding.load(std::memory_order_relaxed)) return false;
  Record* const record = own_record();
  if (record == nullptr) return false;
  const Locked lock(*record);
  return append_filled(*record, fill, context);
}

void detail::write_out_before_direct_write() noexcept {
  flush_thread_output();
}

void interpose::before_standard_write() noexcept {
  flush_thread_output();
}

void interpose::before_flush(std::FILE* file) noexcept {
  if (file == nullptr) {
    flush_held_output();
  } else if (interpose::is_routed_stream(file)) {
    flush_thread_output();
  }
}

}  // namespace vesk::runtime
