// A test that prints 100 MB, for run_capture.sh: as a registered test whose output the runner
// captures, or with --bare as a plain program writing the same bytes the same way, no runner.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

using vesk::TestFnOutcome;

constexpr std::size_t total_bytes = 100'000'000;

// 39 visible bytes and a line end.
constexpr std::string_view line = "capture benchmark: one line of 40 bytes\n";
static_assert(line.size() == 40);

void printf_40() {
  // Not a constant, so the compiler cannot turn the call into puts.
  const std::string text(line);
  for (std::size_t written = 0; written < total_bytes; written += text.size()) {
    std::printf("%s", text.c_str());
  }
}

void cout_40() {
  for (std::size_t written = 0; written < total_bytes; written += line.size()) std::cout << line;
}

std::string block_of_4k() {
  std::string block;
  while (block.size() < 4096) block += line;
  block.resize(4096);
  return block;
}

void cout_4k() {
  const std::string block = block_of_4k();
  for (std::size_t written = 0; written < total_bytes; written += block.size()) std::cout << block;
}

void printf_4k() {
  const std::string block = block_of_4k();
  for (std::size_t written = 0; written < total_bytes; written += block.size()) {
    std::printf("%s", block.c_str());
  }
}

struct Kind {
  const char* name;
  void (*print)();
};

constexpr Kind kinds[] = {{"print::cout_40", &cout_40},
                          {"print::cout_4k", &cout_4k},
                          {"print::printf_40", &printf_40},
                          {"print::printf_4k", &printf_4k}};

template <void (*Print)()>
TestFnOutcome as_test() {
  Print();
  return TestFnOutcome::success();
}

void run_as_tests() {
  static std::vector<vesk::RegisteredTest> tests;
  static std::vector<const vesk::RegisteredTest*> registered;
  const vesk::TestFunction bodies[] = {&as_test<&cout_40>, &as_test<&cout_4k>, &as_test<&printf_40>,
                                       &as_test<&printf_4k>};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    vesk::RegisteredTest test;
    test.desc.name = kinds[i].name;
    test.body = bodies[i];
    tests.push_back(std::move(test));
  }
  for (const auto& test : tests) registered.push_back(&test);
  vesk::run_static_tests(registered);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) {
    for (const Kind& kind : kinds) {
      if (std::strcmp(argv[2], kind.name) == 0) kind.print();
    }
    return 0;
  }
  return vesk::run_process(argc, argv, run_as_tests);
}
