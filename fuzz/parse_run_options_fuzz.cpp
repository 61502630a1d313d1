// libFuzzer target: arbitrary arguments and environment through parse_run_options.
#include <cstdio>
#include <cstdlib>

#include "fuzz/parse_run_options_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto problem = vesk::fuzz::check_parse_run_options({data, size})) {
    std::fprintf(stderr, "broken invariant: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
