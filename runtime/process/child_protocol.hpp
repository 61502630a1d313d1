// The executable started again to run one test, or one death check of a test, in a process of
// its own. Never a fork of the threaded runner: the child is a fresh start of /proc/self/exe with
// the parent's arguments and environment, plus one private variable that names the test by its
// exact name, the ordinal of the death check (0 for the whole test), the descriptor of its result
// channel (result_channel.hpp) and settings the runner passes to itself.
//
// How the child's process ended is the parent's own observation; the records only add what the
// test did before (its completion, an exit it called), never overrule it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/process/result_channel.hpp"

namespace vesk::runtime {

/// What this process was started to do; absent in any process the runner did not start so.
struct ChildRequest {
  std::uint64_t check_ordinal = 0;  ///< 0: run the test; n: run only its nth death check.
  std::string settings;             ///< The runner's own words; no spaces.
  std::string test_name;
};

/// The request of this process, read (and removed from the environment, so the test's own child
/// processes are not children of this kind) the first time it is asked for; null when none. Its
/// result channel is attached then (send_child_record).
[[nodiscard]] const ChildRequest* child_request();

/// Where the child's descriptors 1 and 2 go.
enum class ChildStreams : std::uint8_t {
  Inherited,  ///< The parent's own descriptors.
  Merged,     ///< One pipe for both, so their bytes keep the order they were written in.
  Separate,   ///< A pipe each.
};

/// Receives the child's output as it arrives: `stream` 1 or 2 (1 for merged streams).
struct ChildOutput {
  void (*receive)(void* context, int stream, std::string_view bytes) = nullptr;
  void* context = nullptr;
};

/// How to start the child.
struct ChildLaunch {
  std::uint64_t check_ordinal = 0;
  std::string_view test_name;
  std::string_view settings;
  ChildStreams streams = ChildStreams::Merged;
  /// Once the child has run this long it is asked for its test's backtrace (the request signal),
  /// given a moment to answer, then ended (SIGTERM, then SIGKILL after a short grace).
  std::optional<std::chrono::nanoseconds> timeout;
  ChildOutput output;
};

/// How the child ended, and the records it sent.
struct ChildEnd {
  enum class Kind : std::uint8_t { Exited, Signalled, NotStarted };
  Kind kind = Kind::NotStarted;
  int status = 0;          ///< Exited: the exit status.
  int signal = 0;          ///< Signalled: the signal.
  int error = 0;           ///< NotStarted: the errno of the failed start.
  bool timed_out = false;  ///< Its timeout passed before it ended, and it was ended.
  /// What it sent; once it timed out, only what it had sent by then.
  std::vector<ChildRecord> records;
  std::string channel_fault;  ///< Why its records are incomplete (result_channel.hpp), if so.
  std::string backtrace;  ///< Its answer to the request at its timeout (encoded addresses), if any.
};

/// The signal a timed-out child is asked for its test's backtrace with, and the tag of the record
/// it answers with (its payload: sent_addresses.hpp).
[[nodiscard]] int backtrace_request_signal() noexcept;
inline constexpr char backtrace_record = 'B';

/// Starts the child, passes its output on as it comes, and waits until it has ended (or has been
/// ended at its timeout). Output that processes the child left running still write after it
/// ended is not waited for. Callable from any thread; the child dies with the calling thread.
[[nodiscard]] ChildEnd run_child(const ChildLaunch& launch);

/// "SIGSEGV" for a signal number; "signal N" for one without a name.
[[nodiscard]] std::string signal_text(int signal);

}  // namespace vesk::runtime
