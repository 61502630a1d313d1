// A runner executable with a configurable registered list, for whole-process measurements:
// VESK_BENCH_TESTS trivial tests (default 10,000) named "bench::many::test_NNNNNN", each printing
// VESK_BENCH_PRINT_BYTES bytes (default 0) through std::cout in 4 KiB writes, after the work of
// bench/workload.hpp (VESK_BENCH_BURN_MS, VESK_BENCH_BURN_US, VESK_BENCH_MIXED, VESK_BENCH_FAIL),
// as the peers' programs do. Built with VESK_BENCH_DEFAULT_TESTS, another default.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "vesk/checks.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"
#include "workload.hpp"

namespace {

using vesk::RegisteredTest;
using vesk::TestFnOutcome;

#ifndef VESK_BENCH_DEFAULT_TESTS
#define VESK_BENCH_DEFAULT_TESTS 10'000
#endif

std::size_t print_bytes = 0;
bench::Workload workload;

TestFnOutcome trivial() {
  workload.run_one();
  static const std::string block(4096, 'x');
  for (std::size_t left = print_bytes; left > 0;) {
    const std::size_t piece = std::min(left, block.size());
    std::cout.write(block.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
  vesk::check_eq(print_bytes + workload.failing, print_bytes);
  return TestFnOutcome::success();
}

void entry() {
  print_bytes = bench::setting("VESK_BENCH_PRINT_BYTES", 0);
  workload = bench::Workload::from_environment(VESK_BENCH_DEFAULT_TESTS);
  static std::vector<RegisteredTest> tests(workload.tests);
  static std::vector<const RegisteredTest*> registered;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::string number = std::to_string(i);
    tests[i].desc.name = "bench::many::test_" + std::string(6 - number.size(), '0') + number;
    tests[i].desc.source_path = "bench/many_tests.cpp";
    tests[i].desc.start_line = 23;
    tests[i].body = &trivial;
    registered.push_back(&tests[i]);
  }
  vesk::run_static_tests(registered);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, entry);
}
