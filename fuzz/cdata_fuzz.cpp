// libFuzzer target: captured output always becomes well-formed CDATA and attribute values.
#include <cstdio>
#include <cstdlib>

#include "fuzz/report_text_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto problem = vesk::fuzz::check_cdata({data, size})) {
    std::fprintf(stderr, "broken invariant: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
