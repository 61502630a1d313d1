// The tests of a small outside project: one passes, one fails, one expects a failure, one is
// ignored, one prints.
#include <iostream>
#include <string>
#include <vesk/test.hpp>

namespace example {

VESK_TEST(adds_small_numbers) {
  vesk::check_eq(2 + 2, 4);
}

VESK_TEST(spells_the_name) {
  const std::string name = "vesk";
  vesk::check_eq(name, "vest", "the name as typed");
}

VESK_TEST(rejects_an_empty_name, vesk::expect_failure("empty name")) {
  const std::string name;
  vesk::check_gt(name.size(), 0U, "empty name");
}

VESK_TEST(talks_to_a_server, vesk::ignore("needs a server")) {}

VESK_TEST(prints_a_greeting) {
  std::cout << "hello from a test\n";
}

}  // namespace example
