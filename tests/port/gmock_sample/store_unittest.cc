// A GoogleTest suite with gMock mocks, for the port's check that gMock stays as it is:
// tests/port/gtest_samples.py ports it with the GoogleTest samples and builds the port against
// vesk::gmock.
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::_;
using ::testing::Return;

class Store {
 public:
  virtual ~Store() = default;
  virtual bool put(const std::string& key, int value) = 0;
  virtual int get(const std::string& key) const = 0;
};

class MockStore : public Store {
 public:
  MOCK_METHOD(bool, put, (const std::string& key, int value), (override));
  MOCK_METHOD(int, get, (const std::string& key), (const, override));
};

// Saves each row, and says how many the store took.
int save(Store& store, const std::map<std::string, int>& rows) {
  int taken = 0;
  for (const auto& [key, value] : rows) taken += store.put(key, value) ? 1 : 0;
  return taken;
}

class SaverTest : public ::testing::Test {
 protected:
  void SetUp() override { rows = {{"a", 1}, {"b", 2}}; }
  MockStore store;
  std::map<std::string, int> rows;
};

TEST_F(SaverTest, PutsEachRow) {
  EXPECT_CALL(store, put("a", 1)).WillOnce(Return(true));
  EXPECT_CALL(store, put("b", 2)).WillOnce(Return(true));
  EXPECT_EQ(2, save(store, rows));
}

TEST_F(SaverTest, CountsRefusedRows) {
  EXPECT_CALL(store, put(_, _)).WillOnce(Return(true)).WillOnce(Return(false));
  EXPECT_EQ(1, save(store, rows)) << "one row refused";
}

TEST(Store, ReadsBack) {
  MockStore store;
  ON_CALL(store, get("a")).WillByDefault(Return(7));
  EXPECT_CALL(store, get(_)).Times(1);
  EXPECT_THAT(store.get("a"), ::testing::Eq(7));
}

}  // namespace
