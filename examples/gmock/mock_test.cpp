// A mock and GoogleTest's matchers in vesk tests: the first test gets the calls it expects, the
// second fails on purpose, as its mock is not called as expected.
#include <string>
#include <vector>
#include <vesk/gmock.hpp>
#include <vesk/test.hpp>

namespace shop {

class Ledger {
 public:
  virtual ~Ledger() = default;
  virtual void add(std::string item, int cents) = 0;
};

class MockLedger : public Ledger {
 public:
  MOCK_METHOD(void, add, (std::string item, int cents), (override));
};

void check_out(Ledger& ledger, const std::vector<std::string>& items) {
  for (const std::string& item : items) ledger.add(item, 100);
}

VESK_TEST(books_each_item) {
  MockLedger ledger;
  EXPECT_CALL(ledger, add("tea", 100));
  EXPECT_CALL(ledger, add("cake", 100));
  check_out(ledger, {"tea", "cake"});
  EXPECT_THAT(std::string("tea and cake"), testing::HasSubstr("cake"));
}

VESK_TEST(fails_on_purpose) {
  MockLedger ledger;
  EXPECT_CALL(ledger, add("tea", 250));
  check_out(ledger, {});
}

}  // namespace shop
