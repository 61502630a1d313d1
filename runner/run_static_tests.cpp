// The runner's entry: arguments in, help / listing / run out, and the exit status.
#include "vesk/run_static_tests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "runner/cli/command_line.hpp"
#include "runner/console/console.hpp"
#include "runner/console/engine_protocol.hpp"
#include "runner/control/isolation.hpp"
#include "runner/formatters/held_descriptor.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runner/run_entry.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/capture/held_output.hpp"
#include "runtime/capture/utf8.hpp"
#include "runtime/failure/raise.hpp"
#include "runtime/failure/terminate_rule.hpp"
#include "runtime/process/high_descriptor.hpp"
#include "vesk/failure.hpp"
#include "vesk/process.hpp"
#include "vesk/quoted_text.hpp"
#include "vesk/test_record.hpp"

namespace vesk::runner {
namespace {

constexpr int failure_status = 101;

// The crash path, the routed streams and the held output serve one run at a time: a run started
// from a test of a run going on (a test of an entry function, say) is refused as that test's
// failure instead of waiting forever on the one around it.
std::atomic<bool> run_going{false};

class RunGoing {
 public:
  RunGoing() {
    if (run_going.exchange(true, std::memory_order_acq_rel)) {
      raise_failure(
          "run_static_tests cannot start a run while another run of this process is going on; "
          "check an entry function in a death check (vesk::check_exits), whose process is its "
          "own");
    }
  }
  ~RunGoing() { run_going.store(false, std::memory_order_release); }
  RunGoing(const RunGoing&) = delete;
  RunGoing& operator=(const RunGoing&) = delete;
};

// Arguments are texts; anything else is refused before any option is looked at. Argument 0 is the
// program name.
std::vector<std::string> argument_texts() {
  std::vector<std::string> texts;
  const std::span<char* const> arguments = process_arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string text = arguments[i] == nullptr ? std::string() : std::string(arguments[i]);
    if (!runtime::is_valid_utf8(text)) {
      runtime::raise_failure("process argument " + std::to_string(i) + " is not valid UTF-8");
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

bool has_function(const RegisteredTest& test) {
  return std::visit(
      [](const auto& body) {
        if constexpr (std::is_same_v<std::decay_t<decltype(body)>, BenchAsTest>) {
          return body.function != nullptr;
        } else {
          return body != nullptr;
        }
      },
      test.body);
}

// Every entry must carry a plain function; a null one would only crash later on a test thread.
void check_entries(std::span<const RegisteredTest* const> tests) {
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (tests[i] == nullptr) {
      runtime::raise_failure("registered test entry " + std::to_string(i) + " is null");
    }
    if (!has_function(*tests[i])) {
      runtime::raise_failure("registered test `" + tests[i]->desc.name + "` has no function");
    }
    // The macros' tags were checked as they were registered; an explicit list's are here.
    if (tests[i]->desc.tags.empty()) continue;
    for (const std::string& tag : tests[i]->desc.tags) {
      const std::string_view refusal = detail::tag_refusal(tag);
      if (refusal.empty()) continue;
      runtime::raise_failure("registered test `" + tests[i]->desc.name + "` has the tag " +
                             quoted_text(tag) + ", which is no tag: " + std::string(refusal));
    }
  }
}

// Each text goes out in one write. Nothing is left to report a failure of these writes to.
void write_out(std::string_view text) {
  static_cast<void>(runtime::detail::write_locked(STDOUT_FILENO, text));
}

void write_err(std::string_view text) {
  static_cast<void>(runtime::detail::write_locked(STDERR_FILENO, text));
}

// The runner's own errors end the entry with this status; the caller decides whether that
// ends the process.
[[nodiscard]] int error_status(std::string_view text) {
  write_err("error: " + std::string(text) + "\n");
  return failure_status;
}

// Names select and report tests, so two entries with one name are a mistake of the executable.
// The text of the error, if there is one.
std::optional<std::string> duplicate_name(std::span<const RegisteredTest* const> tests) {
  std::vector<const RegisteredTest*> by_name(tests.begin(), tests.end());
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const auto* a, const auto* b) { return a->desc.name < b->desc.name; });
  const auto duplicate =
      std::adjacent_find(by_name.begin(), by_name.end(),
                         [](const auto* a, const auto* b) { return a->desc.name == b->desc.name; });
  if (duplicate == by_name.end()) return std::nullopt;
  const auto place = [](const TestDescriptor& desc) {
    return desc.source_path + ":" + std::to_string(desc.start_line);
  };
  return "test name `" + (*duplicate)->desc.name + "` is registered twice: at " +
         place((*duplicate)->desc) + " and at " + place((*(duplicate + 1))->desc);
}

[[nodiscard]] int io_error_status(const IoError& error) {
  return error_status("io error when listing tests: " + error.description);
}

// The report goes out through a duplicate of standard output of the runner's own, so a test that
// closes or redirects descriptor 1 cannot take it along. A machine-readable report must moreover
// stay a valid document whatever a test writes: bytes that bypass every stream (a raw
// write(1, ..), a child process) cannot be given to a test, so with those formats descriptor 1
// points at standard error for the run, and what the run's stray threads print (tests already
// reported, threads the C library started) goes to standard error even after it. The
// human-readable formats keep descriptor 1 as it is:
// the duplicate shares its file description, so the bytes and their order are those of
// descriptor 1.
class ReportDescriptor {
 public:
  explicit ReportDescriptor(std::string_view format)
      : machine_readable_(report_format(format).option.machine_readable) {
    if (machine_readable_) runtime::keep_stray_output_off_standard_output();
    // Close-on-exec: a child process must not reach the report either. High: a test's stray
    // write to a descriptor it never opened (3, 4, ...) must not land in the report.
    const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, runtime::high_descriptor_floor());
    if (copy < 0) return;  // Out of descriptors: the report shares descriptor 1 as before.
    if (machine_readable_ && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      ::close(copy);
      return;
    }
    report_fd_ = copy;
    held_.emplace(copy);
    if (!machine_readable_) set_standard_output_descriptor(copy);
  }
  ~ReportDescriptor() {
    if (report_fd_ < 0) return;
    if (!machine_readable_) set_standard_output_descriptor(STDOUT_FILENO);
    // A number a test took over is the test's file now: neither put back nor closed.
    if (!held_->still_held()) return;
    if (machine_readable_) ::dup2(report_fd_, STDOUT_FILENO);
    ::close(report_fd_);
  }
  ReportDescriptor(const ReportDescriptor&) = delete;
  ReportDescriptor& operator=(const ReportDescriptor&) = delete;

  /// The sink for the report; null for the default (standard output, as set above).
  [[nodiscard]] std::unique_ptr<ReportSink> sink() const {
    if (report_fd_ < 0 || !machine_readable_) return nullptr;
    return make_plain_sink(report_fd_);  // These formats never colour.
  }

 private:
  bool machine_readable_;
  int report_fd_ = -1;
  std::optional<HeldDescriptor> held_;
};

// A JUnit document for a CI server has every test's time, asked for or not; the self-test's
// document stays as it was.
RunOptions with_ci_times(const RunOptions& options, const RunControlSettings& settings) {
  RunOptions timed = options;
  timed.measure_times = settings.unstable_options == UnstableOptions::allowed &&
                        (options.format == "junit" || options.xml_output_file);
  return timed;
}

IoResult<bool> run_routed(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                          std::unique_ptr<ReportSink> sink, const RunControlSettings& settings) {
  if (options.no_capture) {
    // Tests' output is held back per thread and written in large pieces, all of it before the
    // report's descriptors are put back.
    const runtime::HeldOutputScope held;
    return run_console(options, tests, std::move(sink), settings);
  }
  runtime::set_capture_sharing(true);
  const runtime::UncatchableFailureRule rule;
  return run_console(options, tests, std::move(sink), settings);
}

IoResult<bool> run_tests(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                         std::unique_ptr<ReportSink> report_file,
                         const RunControlSettings& settings) {
  // Routed either way: uncaptured tests then write straight to the descriptors, unbuffered, so
  // their output is not held back behind the report. Routed for the rest of the process: threads
  // the run leaves behind may go on printing, and must not reach a finished document.
  runtime::install_capture_streams();
  // A report file is the runner's alone (a high, close-on-exec descriptor): what the tests print
  // stays on the standard descriptors as it is.
  if (report_file) return run_routed(options, tests, std::move(report_file), settings);
  const ReportDescriptor report(options.format);
  return run_routed(options, tests, report.sink(), settings);
}

// The sink of --report-file, or null when the report goes to standard output.
IoResult<std::unique_ptr<ReportSink>> open_report_file(const RunOptions& options) {
  if (!options.report_file) return std::unique_ptr<ReportSink>{};
  return make_file_sink(*options.report_file);
}

}  // namespace

int run_static_tests_status(std::span<const RegisteredTest* const> tests,
                            const RunControlSettings& embedder_settings) {
  if (!process_arguments_recorded()) {
    return error_status(
        "run_static_tests cannot read the command line: the process was not started through "
        "vesk::run_process (call it from the entry function given to run_process, or "
        "link vesk::runner_main)");
  }
  const std::vector<std::string> args = argument_texts();
  check_entries(tests);
  // Started by a runner to run one of its tests in a process of its own.
  if (const std::optional<int> status = run_as_child(tests)) return *status;
  const RunGoing going;
  if (const std::optional<std::string> duplicate = duplicate_name(tests)) {
    return error_status(*duplicate);
  }
  RunControlSettings settings = embedder_settings;
  if (!settings.junit_root_word) {
    settings.junit_root_word = program_root_word(args.empty() ? "" : args.front());
  }
  // Once the request is valid the engine learns the run started, and the deprecation is told;
  // both come before the thread count, whose malformed variable stops the runner.
  std::optional<TestEngine> engine;
  const RequestAccepted accepted = [&](const RunOptions& options) -> std::optional<std::string> {
    TestEngineStart started = start_test_engine(options);
    if (auto* error = std::get_if<std::string>(&started)) return std::move(*error);
    engine = std::get<TestEngine>(std::move(started));
    // The self-test's warning has no line end, so its later standard-error text continues on the
    // same line; executables that allow unstable options end the line.
    if (options.log_file) {
      const bool allowed = settings.unstable_options == UnstableOptions::allowed;
      write_err(allowed ? "warning: `--logfile` is deprecated\n"
                        : "warning: `--logfile` is deprecated");
    }
    return std::nullopt;
  };
  const ParseResult parsed = parse_run_options(args, Environment::of_process(), format_options(),
                                               accepted, settings.unstable_options);
  if (const auto* error = std::get_if<OptionError>(&parsed)) return error_status(error->text);
  if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
    write_out(help->text);
    return 0;
  }
  const RunOptions& options = std::get<RunOptions>(parsed);
  IoResult<std::unique_ptr<ReportSink>> report_file = open_report_file(options);
  if (!report_file) {
    return error_status("cannot write the report to " + *options.report_file + ": " +
                        report_file.error().description);
  }
  if (options.list) {
    const Status listed = list_console(options, tests, std::move(report_file.value()));
    if (!listed.ok()) return io_error_status(listed.error());
    engine->ended();
    return 0;
  }
  const IoResult<bool> result =
      run_tests(with_ci_times(options, settings), tests, std::move(report_file.value()), settings);
  if (!result.ok()) return io_error_status(result.error());
  engine->ended();
  return result.value() ? 0 : failure_status;
}

}  // namespace vesk::runner

namespace vesk {

std::string program_root_word(std::string_view program) {
  std::string word(program.substr(program.rfind('/') + 1));
  for (char& c : word) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) c = '_';
  }
  return word.empty() ? "main" : word;
}

void run_static_tests(std::span<const RegisteredTest* const> tests,
                      const RunControlSettings& settings) {
  const int status = runner::run_static_tests_status(tests, settings);
  if (status != 0) exit_process(status);
}

}  // namespace vesk
