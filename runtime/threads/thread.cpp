#include "vesk/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/capture/capture.hpp"
#include "runtime/capture/held_output.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/sections.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/interpose/next_definition.hpp"
#include "runtime/process/stack_overflow.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "runtime/threads/raw_thread.hpp"
#include "runtime/threads/thread_setup.hpp"
#include "vesk/exception_value.hpp"

namespace vesk {

struct Thread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  runtime::detail::InheritedRouting inherited;
  std::atomic<bool> ended_by_failure{false};
  bool attached = true;
};

}  // namespace vesk

namespace vesk::runtime {
namespace {

// Signal stacks are handed from finished threads to new ones: a fresh one per thread would cost
// an allocation on the creating thread (the runner's, which starts a thread per test) and a free.
class SignalStackPool {
 public:
  std::unique_ptr<std::byte[]> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<std::byte[]> stack = std::move(free_.back());
        free_.pop_back();
        return stack;
      }
    }
    return std::make_unique_for_overwrite<std::byte[]>(signal_stack_size);
  }

  void give_back(std::unique_ptr<std::byte[]> stack) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(stack));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::byte[]>> free_;
};

SignalStackPool& signal_stack_pool() {
  static auto* const pool =
      new SignalStackPool;  // Never destroyed: detached threads may outlive main.
  return *pool;
}

VESK_HANDLES_THREAD_END bool run_body(std::function<void()>& body) {
  try {
    with_backtrace_boundary(body);
    return false;
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;  // Thread cancellation must finish unwinding.
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    return true;
  }
}

void* thread_start(void* argument) {
  std::shared_ptr<Thread::State> state(
      std::move(*static_cast<std::shared_ptr<Thread::State>*>(argument)));
  delete static_cast<std::shared_ptr<Thread::State>*>(argument);

  bool failed = false;
  {
    const detail::ThreadSetup setup(std::move(state->inherited));
    set_current_thread_name(std::move(state->name));
    std::function<void()> body = std::move(state->body);
    failed = run_body(body);
    body = nullptr;  // Whatever the body holds is released on its own thread.
  }
  state->ended_by_failure.store(failed, std::memory_order_release);
  return nullptr;
}

}  // namespace

namespace detail {

InheritedRouting InheritedRouting::from_current_thread() {
  // What the creator held back comes out ahead of anything the new thread writes.
  flush_thread_output();
  return {capture_sharing() ? thread_capture() : nullptr, current_test_directories(),
          current_expectations(), section_path_for_new_thread()};
}

// The signal stack is allocated, not carved from the thread's stack: a gap at the top of the
// stack would cost page faults on every thread, since the C library releases a finished thread's
// stack pages.
ThreadSetup::ThreadSetup(InheritedRouting inherited) : signal_stack_(signal_stack_pool().take()) {
  runtime::detail::note_thread_started_by_program();
  guard_.emplace(std::span<std::byte>(signal_stack_.get(), signal_stack_size));
  take(inherited);
}

ThreadSetup::ThreadSetup(InheritedRouting inherited, const PooledStack& stack) {
  runtime::detail::note_thread_started_by_program();
  guard_known_stack(stack.signal_stack, stack.stack.data(), stack.guard_size);
  take(inherited);
}

void ThreadSetup::take(InheritedRouting& inherited) {
  set_thread_capture(std::move(inherited.capture));
  set_test_directories(std::move(inherited.directories));
  set_expectations(std::move(inherited.expectations));
  section_path_ = std::move(inherited.section_path);
  set_inherited_section_path(section_path_.empty() ? nullptr : &section_path_);
}

ThreadSetup::~ThreadSetup() {
  set_thread_capture(nullptr);
  set_test_directories(nullptr);
  set_expectations(nullptr);
  set_inherited_section_path(nullptr);
  guard_.reset();
  if (signal_stack_) signal_stack_pool().give_back(std::move(signal_stack_));
}

}  // namespace detail
}  // namespace vesk::runtime

namespace vesk {

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  detach();
}

bool Thread::join() {
  if (!state_ || !state_->attached) return false;
  state_->attached = false;
  pthread_join(state_->handle, nullptr);
  return state_->ended_by_failure.load(std::memory_order_acquire);
}

void Thread::detach() {
  if (!state_ || !state_->attached) return;
  state_->attached = false;
  pthread_detach(state_->handle);
}

bool SpawnResult::temporary_refusal() const noexcept {
  return error == EAGAIN;
}

SpawnResult spawn_thread(std::string name, std::function<void()> body) {
  runtime::install_stack_overflow_handler();
  auto state = std::make_shared<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  state->inherited = runtime::detail::InheritedRouting::from_current_thread();

  auto* handoff = new std::shared_ptr<Thread::State>(state);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  runtime::request_generous_guard(attributes);
  // Past the interposition: thread_start does the inherited setup itself.
  const int error =
      VESK_NEXT(pthread_create)(&state->handle, &attributes, &runtime::thread_start, handoff);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete handoff;
    return {std::nullopt, error, std::move(state->body)};
  }
  return {Thread(std::move(state)), 0, {}};
}

}  // namespace vesk

namespace vesk::runtime {

int RawThread::start(std::string_view name, Body body, void* argument,
                     const ProcessorHold* hold) noexcept {
  install_stack_overflow_handler();
  name_ = name;
  body_ = body;
  argument_ = argument;
  ended_by_failure_ = false;
  inherited_ = detail::InheritedRouting::from_current_thread();
  stack_ = pooled_stacks_enabled() ? take_pooled_stack() : nullptr;
  held_ = hold != nullptr && hold->held();
  if (held_) processors_ = hold->original();
  const int error = create();
  if (error != 0) {
    inherited_ = {};
    give_back_pooled_stack(std::exchange(stack_, nullptr));
  }
  return error;
}

int RawThread::create() noexcept {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack_ != nullptr) {
    pthread_attr_setstack(&attributes, stack_->stack.data(), stack_->stack.size());
  } else {
    request_generous_guard(attributes);
  }
  const int error = VESK_NEXT(pthread_create)(&handle_, &attributes, &entry, this);
  pthread_attr_destroy(&attributes);
  return error;
}

bool RawThread::join() noexcept {
  pthread_join(handle_, nullptr);
  // The thread has ended: nothing runs on its stack any more.
  give_back_pooled_stack(std::exchange(stack_, nullptr));
  return ended_by_failure_;
}

void RawThread::detach() noexcept {
  pthread_detach(handle_);  // The thread keeps its stack for good, as it keeps this record.
}

VESK_HANDLES_THREAD_END void* RawThread::entry(void* self) {
  auto& thread = *static_cast<RawThread*>(self);
  if (thread.held_) take_back_processors(thread.processors_);
  bool failed = false;
  {
    const detail::ThreadSetup setup =
        thread.stack_ != nullptr ? detail::ThreadSetup(std::move(thread.inherited_), *thread.stack_)
                                 : detail::ThreadSetup(std::move(thread.inherited_));
    detail::set_current_thread_name_kept(thread.name_);
    auto call = [&thread] { thread.body_(thread.argument_); };
    try {
      with_backtrace_boundary(call);
    } catch (vesk::runtime::ForcedUnwind&) {
      throw;  // Thread cancellation must finish unwinding.
    } catch (...) {
      if (vesk::runtime::forced_unwinding()) throw;
      failed = true;
    }
  }
  thread.ended_by_failure_ = failed;
  return nullptr;
}

}  // namespace vesk::runtime
