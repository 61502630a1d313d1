// The floor the runner's per-test overhead is measured against: the least work any runner with
// our shape must do. One new std::thread per trivial test, at most N alive at once, each test's
// output into a std::string of its own, and one flushed line per test on standard output.
//
// Two lower floors for the cost of the threads alone:
// --one-processor: the whole program stays on the processor it starts on, so every test's thread
//   starts and ends there (no idle processor is woken for it).
// --launchers L: no runner thread; L threads, each held on a processor of its own, take the
//   tests in turn and each starts and joins a thread per test it takes, writing the test's line
//   itself: the most a thread per test can gain from starting threads in parallel.
//
// Usage: floor [--tests COUNT] [--threads N] [--one-processor] [--launchers L]
#include <sched.h>

#include <algorithm>
#include <atomic>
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
  std::size_t launchers = 0;
  bool one_processor = false;
};

Settings parse_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--one-processor") {
      settings.one_processor = true;
      continue;
    }
    if (i + 1 == argc) break;
    const auto value = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    if (option == "--tests") settings.tests = value;
    if (option == "--threads") settings.threads = value;
    if (option == "--launchers") settings.launchers = value;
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

// Keeps the calling thread (and the threads it starts) on `processor`.
void hold_on(int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(processor), &one);
  sched_setaffinity(0, sizeof one, &one);
}

// The processors the program may run on, in order.
std::vector<int> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> processors;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(static_cast<std::size_t>(processor), &set)) processors.push_back(processor);
  }
  return processors;
}

void run_by_launchers(const Settings& settings) {
  const std::vector<int> processors = allowed_processors();
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> launchers;
  for (std::size_t l = 0; l < settings.launchers; ++l) {
    launchers.emplace_back([&next, &settings, processor = processors[l % processors.size()]] {
      hold_on(processor);
      for (std::size_t index = next++; index < settings.tests; index = next++) {
        std::thread([index] {
          std::string output;
          trivial_test(index, output);
        }).join();
        report(index);
      }
    });
  }
  for (std::thread& launcher : launchers) launcher.join();
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parse_settings(argc, argv);
  if (settings.launchers != 0) {
    run_by_launchers(settings);
    return 0;
  }
  if (settings.one_processor) hold_on(sched_getcpu());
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
