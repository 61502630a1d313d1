// The floor the runner's per-test overhead is measured against: the least work any runner with
// our shape must do. One new std::thread per trivial test, at most N alive at once, each test's
// output into a std::string of its own, and one flushed line per test on standard output.
//
// Usage: floor [--tests COUNT] [--threads N]
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Completion {
  std::size_t index;
  std::string output;
};

// Completions travel from test threads to the main thread, which alone writes the report.
class CompletionQueue {
 public:
  void push(Completion completion) {
    {
      const std::lock_guard lock(mutex_);
      completions_.push_back(std::move(completion));
    }
    ready_.notify_one();
  }

  Completion pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !completions_.empty(); });
    Completion completion = std::move(completions_.front());
    completions_.pop_front();
    return completion;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Completion> completions_;
};

struct Settings {
  std::size_t tests = 10'000;
  std::size_t threads = 0;  // 0: the number of processors
};

Settings parse_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const auto value = static_cast<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10));
    if (option == "--tests") settings.tests = value;
    if (option == "--threads") settings.threads = value;
  }
  if (settings.threads == 0) settings.threads = std::max(1u, std::thread::hardware_concurrency());
  return settings;
}

// The trivial test: the same arithmetic check the runner's fixture tests make.
void trivial_test(std::size_t index, std::string& output) {
  volatile std::size_t value = index;
  if (value + 1 == 0) output += "overflow\n";
}

void report(std::size_t index) {
  std::printf("test floor::t%05zu ... ok\n", index);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parse_settings(argc, argv);
  CompletionQueue queue;
  std::vector<std::thread> threads(settings.tests);
  std::size_t started = 0;
  std::size_t finished = 0;
  while (finished < settings.tests) {
    while (started < settings.tests && started - finished < settings.threads) {
      threads[started] = std::thread([&queue, index = started] {
        std::string output;
        trivial_test(index, output);
        queue.push({index, std::move(output)});
      });
      ++started;
    }
    Completion completion = queue.pop();
    threads[completion.index].join();
    report(completion.index);
    ++finished;
  }
  return 0;
}
