// How a thread a test started ends when its body throws: as a test body does, there, and the
// test fails with the report; the run goes on.
#pragma once

namespace vesk::runtime {

/// Whether the calling thread was started by a running test (it holds the test's record).
[[nodiscard]] bool started_by_a_test() noexcept;

/// Called inside a `catch (...)` on a thread a test started, for the exception in flight (a
/// forced unwind never gets here): writes its report where the test's output goes, unless the
/// raise wrote it already, and counts it for the test. A check's failure and a death check's
/// refusal are what they are; vesk::skip is refused, as only the test's own thread may skip.
/// False outside a test, where nothing would count it.
bool count_thread_ending_for_test() noexcept;

}  // namespace vesk::runtime
