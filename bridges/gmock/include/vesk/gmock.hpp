// gMock and GoogleTest's assertions inside vesk tests: link vesk::gmock and include this header
// (it includes gMock's and GoogleTest's own).
//
//     VESK_TEST(the_turtle_draws) {
//       MockTurtle turtle;
//       EXPECT_CALL(turtle, PenDown());
//       Painter(turtle).draw_circle(0, 0, 10);
//       EXPECT_THAT(log(), testing::HasSubstr("circle"));
//     }  // the turtle is verified here, as the test's body ends
//
// Every GoogleTest failure raised on a thread that works for a vesk test becomes that test's
// failure at the file and line GoogleTest names: a non-fatal one (EXPECT_*, EXPECT_THAT, gMock's
// unexpected, excessive and unsatisfied calls) a failed expectation, as vesk::report_failure_at
// reports it; a fatal one (ASSERT_*, FAIL()) a failed check, as vesk::raise_failure_at raises
// it, which ends the test where it stands, as a vesk check does, not at the return of the
// function the assertion is in. GTEST_SKIP() skips the test as vesk::skip does. gMock reports a
// call that matches no expectation with no place of its own (its message names the
// expectations it tried, with theirs), so that failure's report names none.
//
// A mock is verified when it is destroyed: one the test's body owns is verified as the body
// ends. A mock the test leaks is never verified, and one destroyed outside any test (a global)
// reports outside any test, which aborts the process. GoogleTest is initialised once, as the
// process entry starts, without arguments: its own command-line flags are not read.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
