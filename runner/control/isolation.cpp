// The runner's side of an isolated test: start the child, pass its output on, and turn how it
// ended into the test's completion.
#include "runner/control/isolation.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "runner/control/deadlines.hpp"
#include "runner/control/running_tests.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/process/child_protocol.hpp"
#include "runtime/process/sent_addresses.hpp"
#include "runtime/threads/test_dirs.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;
using namespace isolation_detail;

// The context is the capture buffer that run_isolated_task pairs with this function. The stream
// number can be ignored because a buffer is only used together with merged streams, so bytes are
// kept in the order they are delivered.
void append_output(void* context, int /*stream*/, std::string_view bytes) {
  static_cast<runtime::CaptureBuffer*>(context)->append(bytes);
}

const runtime::ChildRecord* end_record_of(const runtime::ChildEnd& end) {
  for (const runtime::ChildRecord& record : end.records) {
    if (record.tag == end_record) return &record;
  }
  return nullptr;
}

// The test ended by its timeout: it was still running then, and had not ended its process itself
// (which may take longer to go).
bool ended_by_timeout(const runtime::ChildEnd& end, std::optional<std::chrono::nanoseconds> limit) {
  return end.timed_out && limit && end_record_of(end) == nullptr;
}

// The line that says how the process ended before the test completed.
std::string end_line(const runtime::ChildEnd& end, std::optional<std::chrono::nanoseconds> limit) {
  using Kind = runtime::ChildEnd::Kind;
  if (const runtime::ChildRecord* record = end_record_of(end)) return record->payload;
  if (ended_by_timeout(end, limit)) return std::string(TimeoutText(*limit).text());
  switch (end.kind) {
    case Kind::Exited:
      return "process of the test exited with status " + std::to_string(end.status);
    case Kind::Signalled:
      return "process of the test was killed by signal " + runtime::signal_text(end.signal);
    case Kind::NotStarted:
      break;
  }
  return "process of the test could not be started: " + std::string(std::strerror(end.error)) +
         " (os error " + std::to_string(end.error) + ")";
}

struct ChildCompletion {
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> duration;
};

// "KIND DURATION MESSAGE", DURATION "-" when not measured.
std::optional<ChildCompletion> decode_completion(std::string_view payload) {
  // For "2 1500 too slow" the spaces are at 1 and 6, so the duration is the four characters from 2
  // and the message is all that follows, its own spaces included. Without any space, first is
  // npos, first + 1 wraps to 0 and the second search fails too.
  const std::size_t first = payload.find(' ');
  const std::size_t second = payload.find(' ', first + 1);
  if (first != 1 || second == std::string_view::npos) return std::nullopt;
  ChildCompletion completion;
  const int kind = payload[0] - '0';
  // The kind is a single digit, accepted up to the value of TimedOut; an enumerator placed after
  // that one would be rejected here until the bound is moved.
  if (kind < 0 || kind > static_cast<int>(TestOutcome::Kind::TimedOut)) return std::nullopt;
  completion.outcome.kind = static_cast<TestOutcome::Kind>(kind);
  completion.outcome.message = payload.substr(second + 1);
  const std::string_view duration = payload.substr(first + 1, second - first - 1);
  if (duration != "-") {
    std::int64_t count = 0;
    std::from_chars(duration.data(), duration.data() + duration.size(), count);
    completion.duration = std::chrono::nanoseconds(count);
  }
  return completion;
}

// The status the child ends with once it has sent its completion.
constexpr int completed_status = 0;

// How the process ended decides: a completion counts only from a child that then ended as the
// protocol ends it, and sent it in time (the records of a child that timed out are those it had
// sent by its deadline).
std::optional<ChildCompletion> child_completion(const runtime::ChildEnd& end) {
  if (end.kind != runtime::ChildEnd::Kind::Exited || end.status != completed_status) {
    return std::nullopt;
  }
  std::optional<std::string> skip_reason;
  std::optional<std::string> closing_line;
  std::vector<SectionRun> sections;
  for (const runtime::ChildRecord& record : end.records) {
    if (record.tag == skip_record) skip_reason = record.payload;
    if (record.tag == closing_record) closing_line = record.payload;
    if (record.tag == sections_record) {
      sections = sections_from(record.payload).value_or(std::vector<SectionRun>());
    }
    if (record.tag != completion_record) continue;
    std::optional<ChildCompletion> completion = decode_completion(record.payload);
    if (completion) completion->outcome.sections = std::move(sections);
    if (completion && completion->outcome.kind == TestOutcome::Kind::Ignored) {
      completion->outcome.skip_reason = std::move(skip_reason);
    }
    if (completion && completion->outcome.kind == TestOutcome::Kind::FailedWithMessage) {
      completion->outcome.closing_line = std::move(closing_line);
    }
    return completion;
  }
  return std::nullopt;
}

// The backtrace a timed-out test's process gave, as the output of a run in one process shows it;
// or why there is none.
std::string timeout_backtrace(const runtime::ChildEnd& end) {
  const std::string text = runtime::name_return_addresses(end.backtrace);
  if (text.empty()) {
    return "note: the process of the test gave no backtrace before its timeout ended it\n";
  }
  return text.ends_with('\n') ? text : text + "\n";
}

// The lines that say why the child's completion does not count, or never came.
std::string ending_text(const runtime::ChildEnd& end,
                        std::optional<std::chrono::nanoseconds> limit) {
  std::string text = ended_by_timeout(end, limit) ? timeout_backtrace(end) : std::string();
  text += end_line(end, limit) + "\n";
  const bool completed = std::ranges::any_of(end.records, [](const runtime::ChildRecord& record) {
    return record.tag == completion_record;
  });
  if (completed && end.kind == runtime::ChildEnd::Kind::Exited && end.status == completed_status) {
    text += "process of the test sent a completion record that does not read as one\n";
  }
  if (!end.channel_fault.empty()) text += "process of the test " + end.channel_fault + "\n";
  return text;
}

}  // namespace

bool runs_isolated(const TestTask& task) noexcept {
  switch (task.options->isolation) {
    // Never overrides the test's own attribute: the process of an isolated test must run its body
    // itself instead of starting yet another process.
    case IsolationRule::Never:
      return false;
    case IsolationRule::WhenAsked:
      return task.desc.registered().isolated;
    case IsolationRule::Always:
      break;
  }
  return true;
}

void run_isolated_task(TestTask& task) {
  const LaunchOptions& options = *task.options;
  runtime::CaptureHandle buffer;
  if (!options.no_capture) {
    buffer = std::make_shared<runtime::CaptureBuffer>();
    buffer->adopt();
  }
  // The runner's crash path shows the child's output so far from this buffer.
  running_tests::attach(task.slot, buffer);
  const std::string settings = settings_text(options.time_options);
  runtime::ChildLaunch launch;
  launch.test_name = task.desc.name();
  launch.settings = settings;
  launch.streams = buffer ? runtime::ChildStreams::Merged : runtime::ChildStreams::Inherited;
  const std::optional<std::chrono::nanoseconds> limit =
      hard_timeout_of(task.desc.registered(), options.hard_timeout);
  launch.timeout = limit;
  if (buffer) launch.output = {&append_output, buffer.get()};
  const Clock::time_point start = Clock::now();
  const runtime::ChildEnd end = runtime::run_child(launch);
  std::optional<std::chrono::nanoseconds> duration;
  if (options.measures()) duration = Clock::now() - start;
  runtime::CapturedOutput output = buffer ? buffer->take() : runtime::CapturedOutput{};
  TestOutcome outcome = TestOutcome::failed();
  if (std::optional<ChildCompletion> completed = child_completion(end)) {
    outcome = std::move(completed->outcome);
    if (duration && completed->duration) duration = completed->duration;
    // A skipped test reads as one ignored by its attribute, which printed nothing.
    if (outcome.kind == TestOutcome::Kind::Ignored) output = {};
  } else {
    // The line that says how the process ended is the failure's message too, as a crash's or a
    // timeout's is in one process.
    outcome = TestOutcome::failed_with(end_line(end, limit));
    outcome.message_in_output = buffer != nullptr;
    const std::string line =
        ending_text(end, limit) + runtime::isolated_kept_line(task.desc.name());
    if (buffer) {
      output += line;
    } else {
      runtime::write_standard(runtime::StandardStream::Error, line);
    }
  }
  task.completion = {task.run_index, task.desc, std::move(outcome), duration, std::move(output)};
  task.queue->push(task);
}

namespace isolation_detail {

// Writes seven numbers: the flag, then warn and critical for unit, integration and documentation,
// as in "1,50,100,500,1000,60,120". settings_from reads them by position, so both must change
// together.
std::string settings_text(const std::optional<TimeOptions>& time_options) {
  if (!time_options) return "-";
  std::string text = time_options->ensure_time ? "1" : "0";
  for (const TimeLimits& limits :
       {time_options->unit, time_options->integration, time_options->documentation}) {
    text +=
        "," + std::to_string(limits.warn.count()) + "," + std::to_string(limits.critical.count());
  }
  return text;
}

// Empty both for "-" and for text that does not hold seven numbers.
std::optional<TimeOptions> settings_from(std::string_view text) {
  if (text == "-") return std::nullopt;
  std::array<std::int64_t, 7> numbers{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc()) return std::nullopt;
    // Steps over one separator, but stays at the end when nothing follows. Text that is too short,
    // such as "1,5", therefore fails on its third read, from an empty range, instead of reading
    // past the end.
    at = next == end ? end : next + 1;
  }
  TimeOptions options;
  options.ensure_time = numbers[0] != 0;
  // Index 0 is the flag, so the pairs start at 1, 3 and 5.
  const auto limits = [&](std::size_t i) {
    return TimeLimits{std::chrono::nanoseconds(numbers[i]),
                      std::chrono::nanoseconds(numbers[i + 1])};
  };
  options.unit = limits(1);
  options.integration = limits(3);
  options.documentation = limits(5);
  return options;
}

namespace {

// A field is its length in decimal, ':' and its bytes, so a name may hold anything.
void put_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

std::optional<std::string_view> take_field(std::string_view& text) {
  std::size_t size = 0;
  const auto [colon, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  const std::size_t digits = static_cast<std::size_t>(colon - text.data());
  if (error != std::errc() || digits == text.size() || *colon != ':' ||
      size > text.size() - digits - 1) {
    return std::nullopt;
  }
  const std::string_view field = text.substr(digits + 1, size);
  text.remove_prefix(digits + 1 + size);
  return field;
}

}  // namespace

// Per run: its kind and whether a reason follows, the number of names, the names, the reason.
std::string sections_text(const std::vector<SectionRun>& runs) {
  std::string text;
  for (const SectionRun& run : runs) {
    const char head[] = {static_cast<char>('0' + static_cast<int>(run.kind)),
                         run.skip_reason ? 'r' : '-'};
    put_field(text, {head, 2});
    put_field(text, std::to_string(run.path.size()));
    for (const std::string& name : run.path) put_field(text, name);
    if (run.skip_reason) put_field(text, *run.skip_reason);
  }
  return text;
}

std::optional<std::vector<SectionRun>> sections_from(std::string_view text) {
  std::vector<SectionRun> runs;
  while (!text.empty()) {
    const std::optional<std::string_view> head = take_field(text);
    const std::optional<std::string_view> count = take_field(text);
    std::size_t names = 0;
    if (!head || head->size() != 2 || (*head)[0] < '0' || (*head)[0] > '2' || !count ||
        std::from_chars(count->data(), count->data() + count->size(), names).ptr !=
            count->data() + count->size()) {
      return std::nullopt;
    }
    SectionRun& run = runs.emplace_back();
    run.kind = static_cast<SectionRun::Kind>((*head)[0] - '0');
    for (std::size_t i = 0; i < names; ++i) {
      const std::optional<std::string_view> name = take_field(text);
      if (!name) return std::nullopt;
      run.path.emplace_back(*name);
    }
    if ((*head)[1] == 'r') {
      const std::optional<std::string_view> reason = take_field(text);
      if (!reason) return std::nullopt;
      run.skip_reason = std::string(*reason);
    }
  }
  return runs;
}

}  // namespace isolation_detail

}  // namespace vesk::runner
