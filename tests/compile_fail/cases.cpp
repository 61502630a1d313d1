// What VESK_TEST_EACH takes as cases. Case 0 compiles ranges of values that cannot be copied,
// compared or printed, which a case need not be: each refers to its element in a range that is
// kept. Case 1 is a range that makes its elements as it goes, which it must then keep: they must
// move.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>
#include <vesk/test.hpp>

namespace {

// Neither copied nor moved, compared nor printed.
struct Pinned {
  explicit Pinned(int number) : value(number) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  int value;
};

// Makes a Pinned for each position as it is read.
struct MadeOnRead {
  struct Iterator {
    int at;
    Pinned operator*() const { return Pinned(at); }
    Iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at != other.at; }
  };
  [[nodiscard]] Iterator begin() const { return {0}; }
  [[nodiscard]] Iterator end() const { return {2}; }
};

#if VESK_CASE == 0
const std::array pinned{Pinned(1), Pinned(2)};
VESK_TEST_EACH(refers_to_pinned_values, pinned, value) {
  vesk::check_gt(value.value, 0);
}

const std::array owned{vesk::case_of("one", std::make_unique<int>(1))};
VESK_TEST_EACH(refers_to_labelled_owners, owned, pointer) {
  vesk::check_eq(*pointer, 1);
}

std::vector<std::unique_ptr<int>> made() {
  std::vector<std::unique_ptr<int>> rows;
  rows.push_back(std::make_unique<int>(1));
  return rows;
}
VESK_TEST_EACH(keeps_a_range_of_owners, made(), pointer) {
  vesk::check_eq(*pointer, 1);
}
#elif VESK_CASE == 1
VESK_TEST_EACH(made_pinned_values, MadeOnRead{}, value) {  // case 1 fails here
  vesk::check_ge(value.value, 0);
}
#endif

}  // namespace
