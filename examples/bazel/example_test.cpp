// The tests of an outside Bazel project: some pass, two fail on purpose, one is ignored, some
// print, and one hangs. The hanging one is ignored, so that it runs only on request:
//   bazel test //:example_test --test_arg=--include-ignored --test_timeout=5
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vesk/test.hpp>
#include <vesk/test_dirs.hpp>

namespace example {

VESK_TEST(adds_small_numbers) {
  vesk::check_eq(2 + 2, 4);
}

VESK_TEST(multiplies_small_numbers) {
  vesk::check_eq(6 * 7, 42);
}

VESK_TEST(compares_names) {
  vesk::check_lt(std::string("bazel"), std::string("vesk"));
}

VESK_TEST(spells_the_name) {
  const std::string name = "vesk";
  vesk::check_eq(name, "vest", "the name as typed");
}

VESK_TEST(counts_on_purpose) {
  std::cout << "counting to three\n";
  vesk::check_eq(1 + 1, 3, "a count that is off on purpose");
}

VESK_TEST(rejects_an_empty_name, vesk::expect_failure("empty name")) {
  const std::string name;
  vesk::check_gt(name.size(), 0U, "empty name");
}

VESK_TEST(talks_to_a_server, vesk::ignore("needs a server")) {}

VESK_TEST(prints_a_greeting) {
  std::cout << "hello from a test\n";
  std::fprintf(stderr, "and a word on standard error\n");
}

VESK_TEST(prints_from_a_thread) {
  std::thread([] { std::puts("hello from a thread of the test"); }).join();
}

// Files in the temporary directory are removed when the test passes; those in the output
// directory are kept, by Bazel in bazel-testlogs/.../test.outputs.
VESK_TEST(writes_its_files) {
  std::ofstream(vesk::test_temp_dir() / "scratch.txt") << "scratch\n";
  std::ofstream(vesk::test_output_dir() / "example_report.txt") << "kept by the engine\n";
  vesk::check_eq(std::ifstream(vesk::test_temp_dir() / "scratch.txt").good(), true);
}

VESK_TEST(hangs_until_the_timeout, vesk::ignore("hangs; run on request to see a timeout")) {
  std::cout << "waiting for ever\n";
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace example
