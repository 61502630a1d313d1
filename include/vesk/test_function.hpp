// The few names of <vesk/descriptor.hpp> that the registration macros need, without what makes
// that header heavy to compile (its texts, optionals and durations).
#pragma once

#include <cstdint>

namespace vesk {

class Bencher;
struct TestFnOutcome;

/// How a test that is expected to fail is expected to: not at all, by any failure, or by one whose
/// message contains a text.
enum class ExpectedFailureKind : std::uint8_t { NotExpected, Expected, ExpectedWithMessage };

/// Kind of test; sets time limits and report grouping.
enum class TestKind : std::uint8_t { Unit, Integration, Documentation, Unknown };

/// A test's body: a plain function (no state, no captures).
using TestFunction = TestFnOutcome (*)();
/// A test's body as the registration macros leave it: it passes by returning.
using PlainTestFunction = void (*)();
/// A benchmark's body: a plain function that drives the given Bencher.
using BenchFunction = void (*)(Bencher&);

}  // namespace vesk
