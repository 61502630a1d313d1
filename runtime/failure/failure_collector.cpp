#include "vesk/failure_collector.hpp"

namespace vesk {
namespace {

// Only the thread that made a collector reaches it, so its messages need no lock.
thread_local FailureCollector* current_collector = nullptr;

}  // namespace

FailureCollector::FailureCollector() noexcept : previous_(current_collector) {
  current_collector = this;
}

FailureCollector::~FailureCollector() {
  current_collector = previous_;
}

namespace detail {

bool collect_failure(const std::string& message) {
  if (current_collector == nullptr) return false;
  current_collector->messages_.push_back(message);
  return true;
}

}  // namespace detail

}  // namespace vesk
