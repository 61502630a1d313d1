// A private SetUp() would never run: the fixture test is refused rather than set up without it.
#include <vesk/test.hpp>
class Database {
  void SetUp() {}
};
VESK_TEST_F(Database, starts_empty) {}
