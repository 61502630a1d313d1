// doctest running the workload of bench/workload.hpp (10,000 trivial tests by default), for the
// peer rows of compare_commits.py. Each test has a line of its own: doctest tells tests apart by
// file and line.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "workload.hpp"

namespace {

bench::Workload work;
std::size_t next_value = 0;

void trivial() {
  work.run_one();
  volatile std::size_t value = next_value++;
  CHECK(value + 1 != 0);
  REQUIRE(value + work.failing == value);
}

}  // namespace

int main(int argc, char** argv) {
  work = bench::Workload::from_environment(10'000);
  static std::deque<std::string> names;
  for (std::size_t index = 0; index < work.tests; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "trivial/t%05zu", index);
    names.emplace_back(name);
    doctest::detail::regTest(
        doctest::detail::TestCase(trivial, __FILE__, static_cast<unsigned>(index + 1),
                                  doctest_detail_test_suite_ns::getCurrentTestSuite()) *
        names.back().c_str());
  }
  doctest::Context context(argc, argv);
  return context.run();
}
