// The runner constructs the fixture without arguments.
#include <vesk/test.hpp>

struct Database {
  explicit Database(int rows);
};

VESK_TEST_F(Database, opens) {}
