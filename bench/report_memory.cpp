// A test that prints a large output, for report_memory.sh: `output::fails` prints it and fails,
// `output::passes` prints it and passes. VESK_BENCH_OUTPUT_BYTES sets the size (default 1 GB).
// The lines hold characters every format escapes, so no report can copy the bytes as they are.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/failure.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

using vesk::TestFnOutcome;

std::size_t output_bytes() {
  const char* text = std::getenv("VESK_BENCH_OUTPUT_BYTES");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000'000;
}

void print_output() {
  // 64 bytes: quotes, a tab, "]]>" and "<?" and a line end, which JSON and CDATA must escape.
  constexpr std::string_view line =
      "report memory \"bench\"\tline ]]> <? & of sixty-four bytes........\n";
  static_assert(line.size() == 64);
  std::string block;
  while (block.size() < 64 * 1024) block += line;
  const std::size_t total = output_bytes();
  for (std::size_t written = 0; written < total; written += block.size()) {
    std::cout.write(block.data(),
                    static_cast<std::streamsize>(std::min(block.size(), total - written)));
  }
}

TestFnOutcome fails() {
  print_output();
  vesk::raise_failure("failed after its output");
}

TestFnOutcome passes() {
  print_output();
  return TestFnOutcome::success();
}

void run_as_tests() {
  static std::vector<vesk::RegisteredTest> tests(2);
  tests[0].desc.name = "output::fails";
  tests[0].body = &fails;
  tests[1].desc.name = "output::passes";
  tests[1].body = &passes;
  static const std::vector<const vesk::RegisteredTest*> registered = {&tests[0], &tests[1]};
  vesk::run_static_tests(registered);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, run_as_tests);
}
