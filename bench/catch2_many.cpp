// Catch2 running the workload of bench/workload.hpp (10,000 trivial tests by default), for the
// peer rows of compare_commits.py.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "workload.hpp"

namespace {

// Registers one function under many generated names, then lets Catch2's session call it once per
// selected test. main must fill this workload first, since both the registration count and each
// test read it.
bench::Workload work;
std::size_t next_value = 0;

void trivial() {
  work.run_one();
  volatile std::size_t value = next_value++;
  CHECK(value + 1 != 0);
  // With failing at 0 this holds; with 1, value 5 gives 6 == 5 and the test fails.
  REQUIRE(value + work.failing == value);
}

}  // namespace

int main(int argc, char** argv) {
  work = bench::Workload::from_environment(10'000);
  static std::deque<std::string> names;
  // A deque grows without moving its elements, so AutoReg need not be movable.
  static std::deque<Catch::AutoReg> registrations;
  for (std::size_t index = 0; index < work.tests; ++index) {
    // Room for the 9-character prefix, up to 20 digits of a 64-bit index and the terminator: 30
    // bytes.
    char name[32];
    std::snprintf(name, sizeof name, "trivial/t%05zu", index);
    names.emplace_back(name);
    registrations.emplace_back(Catch::makeTestInvoker(&trivial), CATCH_INTERNAL_LINEINFO,
                               Catch::StringRef(), Catch::NameAndTags{names.back().c_str()});
  }
  return Catch::Session().run(argc, argv);
}
