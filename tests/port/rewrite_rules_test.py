#!/usr/bin/env python3
"""The rewrites' rules, construct by construct, and the constructs they refuse: what each GoogleTest
and Catch2 line becomes, and the error (file:line: construct) that stops a rewrite instead of
dropping a check. Run: python3 tests/port/rewrite_rules_test.py
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "port"))
import catch2_to_vesk  # noqa: E402
import gtest_to_vesk  # noqa: E402
from cxxsource import PortError  # noqa: E402

GTEST_HEAD = '#include "gtest/gtest.h"\n'
CATCH2_HEAD = "#include <catch2/catch.hpp>\n"

# A GoogleTest line, and what it becomes.
GTEST_RULES = [
    ("TEST(Parser, Reads) {}", "VESK_SUITE_TEST(Parser, Reads) {}"),
    ("TEST(Parser, DISABLED_Slow) {}", 'VESK_SUITE_TEST(Parser, Slow, vesk::ignore("disabled")) {}'),
    ("TEST_F(Db, StartsEmpty) {}", "VESK_TEST_F(Db, StartsEmpty) {}"),
    ("EXPECT_EQ(1235, y.GetInt());", "VESK_EXPECT(1235 == y.GetInt());"),
    ("ASSERT_NE(a & mask, 0);", "VESK_CHECK((a & mask) != 0);"),
    ("EXPECT_LT(f(1, 2), v[3]);", "VESK_EXPECT(f(1, 2) < v[3]);"),
    ("EXPECT_GE(a < b, c);", "VESK_EXPECT((a < b) >= c);"),
    ("EXPECT_EQ(x ? 1 : 2, p->size());", "VESK_EXPECT((x ? 1 : 2) == p->size());"),
    ("EXPECT_TRUE(ok);", "VESK_EXPECT(ok);"),
    ("ASSERT_FALSE(table_->IsPrime(-5));", "VESK_CHECK(!table_->IsPrime(-5));"),
    ("EXPECT_FALSE(a == b);", "VESK_EXPECT(!(a == b));"),
    ("EXPECT_DOUBLE_EQ(x, 0.3);", "vesk::expect_float_eq(x, 0.3);"),
    ("ASSERT_FLOAT_EQ(x, 0.3f);", "vesk::check_float_eq(x, 0.3f);"),
    ("EXPECT_NEAR(x, 1.0, 1e-9);", "vesk::expect_near(x, 1.0, 1e-9);"),
    ("EXPECT_STREQ(nullptr, s.c_str());", "VESK_EXPECT(s.c_str() == nullptr);"),
    ("EXPECT_STREQ(\"hi\", s);", 'VESK_EXPECT(std::string_view("hi") == std::string_view(s));'),
    ("EXPECT_THROW(f(), std::out_of_range);", "vesk::expect_throws<std::out_of_range>([&] { f(); });"),
    ("ASSERT_ANY_THROW(f());", "vesk::check_throws([&] { f(); });"),
    ("EXPECT_NO_THROW({ f(); g(); });", "vesk::expect_no_throw([&] { f(); g(); });"),
    ('EXPECT_TRUE(ok) << "after the resize";', 'VESK_EXPECT(ok, "after the resize");'),
    ('ASSERT_EQ(a, b) << "row " << i;', '{ const auto vesk_message = vesk::context("row ", i); VESK_CHECK(a == b); }'),
    ('FAIL() << "no rows";', 'vesk::fail("no rows");'),
    ('ADD_FAILURE() << "empty";', 'vesk::add_failure("empty");'),
    ('GTEST_SKIP() << "needs a server";', 'vesk::skip("needs a server");'),
    ("SCOPED_TRACE(name);", "const auto vesk_trace_2 = vesk::context(name);"),
    ("// EXPECT_EQ(1, 2) in a comment", "// EXPECT_EQ(1, 2) in a comment"),
    ('const char* s = "EXPECT_EQ(1, 2)";', 'const char* s = "EXPECT_EQ(1, 2)";'),
    ("EXPECT_EQ(f(\"a,b\"), 'x');", "VESK_EXPECT(f(\"a,b\") == 'x');"),
    ("class Db : public ::testing::Test {\n protected:\n  void SetUp() override {}\n};",
     "class Db {\n protected:\n  void SetUp() {}\n};"),
    ("using ::testing::Test;", ""),
]

# A GoogleTest construct with no mechanical form: the text its error names.
GTEST_REFUSALS = [
    ("EXPECT_THAT(v, ElementsAre(1, 2));", "t.cc:2: EXPECT_THAT: a gMock macro in a source that does not include"),
    ("EXPECT_CALL(mock, Run());", "t.cc:2: EXPECT_CALL"),
    ("EXPECT_DEATH(f(), \"boom\");", "t.cc:2: EXPECT_DEATH: has no mechanical vesk form"),
    ("EXPECT_PRED2(pred, a, b);", "t.cc:2: EXPECT_PRED2"),
    ("int main() { return RUN_ALL_TESTS(); }", "t.cc:2: RUN_ALL_TESTS: a main of its own"),
    ("class F : public testing::Test {\n  static void SetUpTestSuite() {}\n};", "t.cc:3: SetUpTestSuite"),
    ("using ::testing::UnitTest;", "t.cc:2: testing::UnitTest"),
    ("auto& listeners = testing::UnitTest::GetInstance()->listeners();", "t.cc:2: testing::UnitTest"),
    ("class F : public testing::TestWithParam<int> {};\nTEST_P(F, A) {}\n"
     "INSTANTIATE_TEST_SUITE_P(X, F, testing::Range(0, 3));", "t.cc:4: Range: this generator"),
    ("TYPED_TEST(Codec, RoundTrips) {}", "t.cc:2: TYPED_TEST: no TYPED_TEST_SUITE(Codec"),
]

CATCH2_RULES = [
    ('TEST_CASE("reads an empty file") {}', 'VESK_TEST_NAMED("reads an empty file") {}'),
    ('TEST_CASE("reads", "[parser][io]") {}', 'VESK_TEST_NAMED("reads", vesk::tags("parser", "io")) {}'),
    ('TEST_CASE("slow", "[.][io]") {}', 'VESK_TEST_NAMED("slow", vesk::ignore("hidden"), vesk::tags("io")) {}'),
    ('TEST_CASE("later", "[.db]") {}', 'VESK_TEST_NAMED("later", vesk::ignore("hidden"), vesk::tags("db")) {}'),
    ('TEST_CASE("fails", "[!shouldfail][!throws]") {}', 'VESK_TEST_NAMED("fails", vesk::expect_failure()) {}'),
    ('TEST_CASE_METHOD(Db, "starts empty", "[db]") {}', 'VESK_TEST_F_NAMED(Db, "starts empty", vesk::tags("db")) {}'),
    ('SECTION("basic") {}', 'VESK_SECTION("basic") {}'),
    ('SECTION(row.label, "a row") {}', "VESK_SECTION(row.label) {}"),
    ('DYNAMIC_SECTION("row " << i << " of " << n) {}', 'VESK_SECTION("row ", i, " of ", n) {}'),
    ("REQUIRE(v == std::vector<int>{1, 2});", "VESK_CHECK(v == std::vector<int>{1, 2});"),
    ("CHECK(x == 1);", "VESK_EXPECT(x == 1);"),
    ("REQUIRE_FALSE(v.empty());", "VESK_CHECK(!v.empty());"),
    ("CHECK_FALSE(a == b);", "VESK_EXPECT(!(a == b));"),
    ("CHECK(x == Approx(0.3).epsilon(0.01));", "VESK_EXPECT(x == vesk::approx(0.3).epsilon(0.01));"),
    ("REQUIRE(x == Catch::Approx(0.3));", "VESK_CHECK(x == vesk::approx(0.3));"),
    ("REQUIRE_THROWS_AS(parse(\"x\"), std::invalid_argument);",
     'vesk::check_throws<std::invalid_argument>([&] { static_cast<void>(parse("x")); });'),
    ("CHECK_THROWS(f());", "vesk::expect_throws([&] { static_cast<void>(f()); });"),
    ("REQUIRE_NOTHROW(f());", "vesk::check_no_throw([&] { static_cast<void>(f()); });"),
    ('INFO("row " << i);', 'const auto vesk_info_2 = vesk::context("row ", i);'),
    ("CAPTURE(i, j);", 'const auto vesk_capture_2 = vesk::context("i := ", i, ", j := ", j);'),
    ('FAIL("no rows");', 'vesk::fail("no rows");'),
    ('FAIL_CHECK("empty");', 'vesk::add_failure("empty");'),
    ("using Catch::Approx;", ""),
]

CATCH2_REFUSALS = [
    ("auto n = GENERATE(1, 2);", "t.cc:2: GENERATE: generators"),
    ('CHECK_THAT(s, Catch::Matchers::ContainsSubstring("x"));', "t.cc:2: CHECK_THAT: matchers"),
    ('REQUIRE_THROWS_WITH(f(), "boom");', "t.cc:2: REQUIRE_THROWS_WITH"),
    ('SCENARIO("a") {}', "t.cc:2: SCENARIO"),
    ('TEST_CASE("maybe", "[!mayfail]") {}', "t.cc:2: [!mayfail]"),
    ('TEST_CASE("spaced", "[two words]") {}', "t.cc:2: [two words]: a vesk tag is"),
    ("CHECK(x == Approx(1).scale(2));", "t.cc:2: Approx(...).scale"),
    ('TEMPLATE_TEST_CASE("t", "", int, long) {}', "t.cc:2: TEMPLATE_TEST_CASE"),
    ("using namespace Catch;", "t.cc:2: using namespace Catch"),
    ("auto s = Catch::StringMaker<int>::convert(1);", "t.cc:2: Catch::StringMaker"),
]


class Rules(unittest.TestCase):
    def check_rules(self, port, head, rules):
        for before, after in rules:
            with self.subTest(before=before):
                self.assertEqual(port("t.cc", head + before + "\n"), "#include <vesk/test.hpp>\n" + after + "\n")

    def check_refusals(self, port, head, refusals):
        for before, error in refusals:
            with self.subTest(before=before):
                with self.assertRaises(PortError) as caught:
                    port("t.cc", head + before + "\n")
                self.assertIn(error, str(caught.exception))

    def test_googletest_rules(self):
        self.check_rules(gtest_to_vesk.port, GTEST_HEAD, GTEST_RULES)

    def test_googletest_refusals(self):
        self.check_refusals(gtest_to_vesk.port, GTEST_HEAD, GTEST_REFUSALS)

    def test_catch2_rules(self):
        self.check_rules(catch2_to_vesk.port, CATCH2_HEAD, CATCH2_RULES)

    def test_catch2_refusals(self):
        self.check_refusals(catch2_to_vesk.port, CATCH2_HEAD, CATCH2_REFUSALS)

    def test_every_line_keeps_its_number(self):
        # A parameterized suite, whose port generates code, and a check spread over lines.
        source = (
            GTEST_HEAD
            + "class F : public testing::TestWithParam<int> {\n};\n"
            + "TEST_P(F, Runs) {\n  EXPECT_EQ(1,\n            GetParam());\n}\n"
            + "INSTANTIATE_TEST_SUITE_P(All, F,\n    testing::Values(1, 2));\n"
            + "TEST(S, Last) {}\n"
        )
        ported = gtest_to_vesk.port("t.cc", source).splitlines()
        # The headers the generated code needs, then a #line naming the next line as the
        # original's second.
        self.assertEqual(ported[:3], ["#include <vesk/test.hpp>", "#include <array>", "#line 2"])
        self.assertEqual(len(ported) - 3, source.count("\n") - 1)
        self.assertEqual(ported[-1], "VESK_SUITE_TEST(S, Last) {}")
        self.assertEqual(ported[6:8], ["  VESK_EXPECT(1 ==", "            GetParam());"])
        self.assertIn("VESK_TEST_EACH(Runs, (std::array<int, 2>{1, 2}), param)", ported[-2])

    def test_gmock_is_kept(self):
        # gMock's macros, matchers and using-declarations stay; GoogleTest's own are ported or
        # refused; <vesk/gmock.hpp> reports gMock's failures in vesk's tests.
        source = (
            '#include "gmock/gmock.h"\n#include "gtest/gtest.h"\nusing ::testing::Return;\n'
            "using ::testing::Test;\nTEST(Store, Saves) {\n  EXPECT_CALL(store, put(testing::_)).WillOnce(Return(1));\n"
            '  EXPECT_THAT(log, testing::HasSubstr("saved"));\n  EXPECT_EQ(1, save(store));\n}\n'
        )
        self.assertEqual(
            gtest_to_vesk.port("t.cc", source),
            "#include <vesk/gmock.hpp>\n#include <vesk/test.hpp>\n#line 2\n\nusing ::testing::Return;\n\n"
            "VESK_SUITE_TEST(Store, Saves) {\n  EXPECT_CALL(store, put(testing::_)).WillOnce(Return(1));\n"
            '  EXPECT_THAT(log, testing::HasSubstr("saved"));\n  VESK_EXPECT(1 == save(store));\n}\n',
        )
        with self.assertRaises(PortError) as caught:
            gtest_to_vesk.port("t.cc", source + "testing::UnitTest* unit = testing::UnitTest::GetInstance();\n")
        self.assertIn("t.cc:10: testing::UnitTest", str(caught.exception))

    def test_catch2_v3_headers_and_main(self):
        # v3's headers, one per part: the first is vesk's, the others go, as does the main's
        # define (vesk::runner_main is the main); their lines stay.
        source = (
            "#define CATCH_CONFIG_MAIN\n#include <catch2/catch_test_macros.hpp>\n"
            "#include <catch2/catch_approx.hpp>\nusing Catch::Approx;\n"
            'TEST_CASE("sums") {\n  SKIP("later");\n  CHECK(0.1 + 0.2 == Approx(0.3));\n}\n'
        )
        self.assertEqual(
            catch2_to_vesk.port("t.cpp", source),
            "\n#include <vesk/test.hpp>\n\n\n"
            'VESK_TEST_NAMED("sums") {\n  vesk::skip("later");\n  VESK_EXPECT(0.1 + 0.2 == vesk::approx(0.3));\n}\n',
        )

    def test_a_source_without_the_framework_header_is_refused(self):
        with self.assertRaises(PortError) as caught:
            gtest_to_vesk.port("t.cc", "TEST(S, N) {}\n")
        self.assertIn("t.cc:1: #include <gtest/gtest.h>", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
