// Scanning the arguments against the option table, then validating them into RunOptions.
#include "runner/cli/command_line.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "runner/cli/engine_variables.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/cli/number_variables.hpp"
#include "runner/cli/option_table.hpp"
#include "runner/cli/timeout_isolation.hpp"
#include "vesk/test_record.hpp"

namespace vesk::runner {
namespace {

using enum OptionId;

// Sizes the arrays in ScannedArguments, which are indexed by the numeric value of an OptionId.
// NoCaptureDeprecated must therefore stay the enumerator with the highest value; one placed after
// it would index past the end of both arrays.
constexpr std::size_t option_count = static_cast<std::size_t>(NoCaptureDeprecated) + 1;

// What the scan saw: how often each option was given, its values, and the free arguments.
struct ScannedArguments {
  // Indexed in parallel with `values`. A flag raises only its count, so its value list stays empty
  // and given() is the way to ask for it; a value option raises its count and adds one entry to
  // its list.
  std::array<std::size_t, option_count> counts{};
  std::array<std::vector<std::string>, option_count> values;
  std::vector<std::string> free;

  [[nodiscard]] bool given(OptionId id) const { return counts[index(id)] > 0; }
  /// The value of a non-repeatable option; absent when not given.
  [[nodiscard]] std::optional<std::string> value(OptionId id) const {
    // Taking the front is enough because parse_run_options refuses a repeated non-repeatable
    // option before anything asks for its value. For a repeatable option such as Skip or Tag this
    // would drop the later values, so those steps read `values` directly.
    const auto& all = values[index(id)];
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  static std::size_t index(OptionId id) { return static_cast<std::size_t>(id); }
};

// An option the executable does not offer is not found, so it is refused as any unknown one.
const OptionRow* find_long(std::string_view name, bool unstable_allowed) {
  // Without this, an argument like `--=x`, whose name part is empty, could match a row that has no
  // long name.
  if (name.empty()) return nullptr;
  for (const OptionRow& option : option_table()) {
    if (option.long_name == name && offered(option, unstable_allowed)) return &option;
  }
  return nullptr;
}

const OptionRow* find_short(std::string_view letter, bool unstable_allowed) {
  // A letter of several bytes, as character_length cuts it, cannot match a row, since a short name
  // is one char.
  if (letter.size() != 1) return nullptr;
  for (const OptionRow& option : option_table()) {
    // '\0' marks a row without a short name, so it must not take part in the comparison.
    if (option.short_name != '\0' && option.short_name == letter.front() &&
        offered(option, unstable_allowed)) {
      return &option;
    }
  }
  return nullptr;
}

// Length of the character starting at `text[at]`, so an error names a whole (UTF-8) letter.
std::size_t character_length(std::string_view text, std::size_t at) {
  // The lead byte alone gives the length. In `-é` the bytes after the dash are C3 A9; C3 is at
  // least 0xC0 and below 0xE0, so the length is 2 and the error quotes the whole letter. A stray
  // continuation byte counts as one character.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // A sequence cut off at the end of the argument is shortened to what is there. As `at` lies
  // inside the text, the result is at least 1, which keeps scan_short_group moving forward.
  return std::min(length, text.size() - at);
}

OptionError unrecognized(std::string_view name) {
  return {"Unrecognized option: '" + std::string(name) + "'"};
}

OptionError missing_argument(std::string_view name) {
  return {"Argument to option '" + std::string(name) + "' missing"};
}

// Walks the arguments once, with `next_` as the cursor shared by run() and take(): an option that
// needs a separate value consumes it in take(), so run() does not see that argument again. Values
// are stored as typed here; judging them is the Validator's work.
class Scanner {
 public:
  Scanner(std::span<const std::string> args, bool unstable_allowed)
      : args_(args), unstable_allowed_(unstable_allowed) {}

  std::optional<OptionError> run() {
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      // Everything after the first `--` is a free argument, even text that looks like an option. A
      // `--` that a value option consumes as its value does not get here and ends nothing.
      if (arg == "--") {
        while (next_ < args_.size()) seen_.free.push_back(args_[next_++]);
      } else if (arg.size() < 2 || arg.front() != '-') {
        // A lone `-` and an empty argument are free arguments too; the size test also keeps arg[1]
        // below within the text.
        seen_.free.push_back(arg);
      } else if (auto error = arg[1] == '-' ? scan_long(arg) : scan_short_group(arg)) {
        return error;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] ScannedArguments& seen() { return seen_; }

 private:
  std::optional<OptionError> scan_long(std::string_view arg) {
    const std::string_view body = arg.substr(2);
    // Only the first `=` splits, so `--format=a=b` has the name `format` and the value `a=b`.
    // Without an `=`, find gives npos and substr(0, npos) is the whole body.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionRow* option = find_long(name, unstable_allowed_);
    if (option == nullptr) return unrecognized(name);
    if (equals == std::string_view::npos) return take(*option, name, std::nullopt);
    // A flag refuses even an empty attached value, as in `--list=`.
    if (!option->takes_value()) {
      return OptionError{"Option '" + std::string(name) + "' does not take an argument"};
    }
    // `--format=` attaches an empty string, which differs from nothing attached: take() stores it
    // and does not reach for the next argument.
    return take(*option, name, std::string(body.substr(equals + 1)));
  }

  std::optional<OptionError> scan_short_group(std::string_view arg) {
    // Starts behind the dash and handles one letter per round, so flags can be grouped. In
    // `-qZfoo`, q is counted as a flag, then Z takes the rest, `foo`, as its value and ends the
    // group.
    std::size_t at = 1;
    while (at < arg.size()) {
      const std::string_view letter = arg.substr(at, character_length(arg, at));
      at += letter.size();
      const OptionRow* option = find_short(letter, unstable_allowed_);
      if (option == nullptr) return unrecognized(letter);
      // The rest of the argument is the value as it stands; an `=` is not stripped, so `-Z=foo`
      // gives `=foo`.
      if (option->takes_value() && at < arg.size()) {
        return take(*option, letter, std::string(arg.substr(at)));
      }
      // Reached by a flag, or by a value option that is the last letter; the latter takes the next
      // argument, and the loop then ends because `at` is at the end.
      if (auto error = take(*option, letter, std::nullopt)) return error;
    }
    return std::nullopt;
  }

  // Records one occurrence; a value option without an attached value takes the next argument.
  std::optional<OptionError> take(const OptionRow& option, std::string_view typed,
                                  std::optional<std::string> attached) {
    const std::size_t slot = ScannedArguments::index(option.id);
    ++seen_.counts[slot];
    if (!option.takes_value()) return std::nullopt;
    if (!attached) {
      // The next argument is taken whatever it looks like: in `--test-threads --list`, `--list`
      // becomes the value and is refused later as no number. Only the end of the arguments counts
      // as a missing value.
      if (next_ >= args_.size()) return missing_argument(typed);
      attached = args_[next_++];
    }
    seen_.values[slot].push_back(std::move(*attached));
    return std::nullopt;
  }

  std::span<const std::string> args_;
  bool unstable_allowed_;
  std::size_t next_ = 1;  // args_[0] is the program name.
  ScannedArguments seen_;
};

// Goes through the table, not the command line, so with several duplicates the one reported is the
// first in table order.
std::optional<OptionError> first_duplicate(const ScannedArguments& seen) {
  for (const OptionRow& option : option_table()) {
    if (!option.repeatable && seen.counts[ScannedArguments::index(option.id)] > 1) {
      return OptionError{"Option '" + option.display_name() + "' given more than once"};
    }
  }
  return std::nullopt;
}

std::string unstable_refusal(std::string_view what, std::string_view name) {
  return "the " + std::string(what) + " \"" + std::string(name) +
         "\" is only accepted in the unstable mode, enabled by `-Z unstable-options`";
}

// The validation steps, in order; each returns the error that ends parsing, if any.
class Validator {
 public:
  Validator(const ScannedArguments& seen, const Environment& env,
            std::span<const FormatOption> formats, const RequestAccepted& accepted,
            bool unstable_allowed)
      : seen_(seen),
        env_(env),
        formats_(formats),
        accepted_(accepted),
        unstable_allowed_(unstable_allowed) {}

  std::variant<RunOptions, OptionError> run() {
    using Step = std::optional<OptionError> (Validator::*)();
    // The order carries data between steps. unstable_mode sets `unstable_`, which the next two
    // steps and format read; capture, color and format must precede appearance; selection must
    // precede report_file and thread_count, which read `list`, and engine_variables, which appends
    // to the filters selection assigns. The size must match the list: too large a number would
    // leave null member pointers for the loop to call.
    static constexpr std::array<Step, 19> steps{
        &Validator::unstable_mode,
        &Validator::refuse_unstable_options,
        &Validator::time_and_shuffle,
        &Validator::selection,
        &Validator::capture,
        &Validator::test_threads,
        &Validator::repetition,
        &Validator::color,
        &Validator::format,
        &Validator::show_output,
        &Validator::appearance,
        &Validator::timeout_and_isolation,
        &Validator::require_tests,
        &Validator::report_file,
        &Validator::github_annotations,
        &Validator::tags_and_break,
        &Validator::engine_variables,
        &Validator::accept,
        &Validator::thread_count,
    };
    for (const Step step : steps) {
      if (auto error = (this->*step)()) return *error;
    }
    // The options are moved out, so run() is good for one call per Validator.
    return std::move(options_);
  }

 private:
  // An executable that allows the unstable options still takes -Z (engines pass it), without
  // the bootstrap variable.
  std::optional<OptionError> unstable_mode() {
    unstable_ = unstable_allowed_;
    const std::optional<std::string> value = seen_.value(Unstable);
    if (!value) return std::nullopt;
    // Only the presence of the variable is tested, not its value. Without `-Z` the variable has no
    // effect, as the step has returned by then.
    if (!unstable_allowed_ && !env_.get(bootstrap_variable)) {
      return OptionError{"the option `Z` is only accepted in the unstable mode, which needs the " +
                         std::string(bootstrap_variable) + " environment variable"};
    }
    // The value must be one the table lists for the option; this is checked even where unstable
    // options are allowed anyway.
    if (!option_row(Unstable).value_index(*value)) {
      return OptionError{"Unrecognized option to `Z`"};
    }
    unstable_ = true;
    return std::nullopt;
  }

  std::optional<OptionError> refuse_unstable_options() {
    if (unstable_) return std::nullopt;
    // As with duplicates, the first refused option in table order is the one named.
    for (const OptionRow& option : option_table()) {
      if (option.stability != Stability::Unstable || !seen_.given(option.id)) continue;
      return OptionError{unstable_refusal(option.takes_value() ? "option" : "flag",
                                          "--" + std::string(option.long_name))};
    }
    return std::nullopt;
  }

  // Steps 5 to 7; the environment is read in this order, so a broken variable stops the runner
  // before any later option error.
  std::optional<OptionError> time_and_shuffle() {
    options_.force_run_in_process = seen_.given(ForceRunInProcess);
    options_.exclude_expected_failures = seen_.given(ExcludeShouldPanic);
    options_.fail_fast = seen_.given(FailFast);
    // The three time variables are read only when one of the two options is given, so a malformed
    // one does no harm otherwise. Each call passes the current limits as the fallback argument.
    if (seen_.given(ReportTime) || seen_.given(EnsureTime)) {
      TimeOptions time;
      time.ensure_time = seen_.given(EnsureTime);
      time.unit = time_limits_from_variable(unit_time_variable, time.unit, env_);
      time.integration =
          time_limits_from_variable(integration_time_variable, time.integration, env_);
      time.documentation = time_limits_from_variable(doc_time_variable, time.documentation, env_);
      options_.time_options = time;
    }
    // The variable is consulted only in the unstable mode and only when the flag is absent.
    options_.shuffle = seen_.given(Shuffle) || (unstable_ && variable_is_on(shuffle_variable));
    if (const std::optional<std::string> seed = seen_.value(ShuffleSeed)) {
      const NumberParse parsed = parse_unsigned_number(*seed);
      if (!parsed.value) {
        return OptionError{"argument for --shuffle-seed must be a number (error: " +
                           std::string(parsed.reason) + ")"};
      }
      // A seed on the command line wins, and the seed variable is then not read at all. Setting a
      // seed does not turn shuffling on; `shuffle` is decided above on its own.
      options_.shuffle_seed = parsed.value;
    } else if (unstable_) {
      options_.shuffle_seed = shuffle_seed_from_variable(env_);
    }
    return std::nullopt;
  }

  // Steps 8 to 11.
  std::optional<OptionError> selection() {
    options_.filter_exact = seen_.given(Exact);
    options_.list = seen_.given(List);
    options_.skip = seen_.values[ScannedArguments::index(Skip)];
    options_.bench_benchmarks = seen_.given(Bench);
    // `--bench` alone leaves the ordinary tests out, and `--bench --test` brings them back.
    // Without `--bench` they run whether or not `--test` is given.
    options_.run_ordinary_tests = !seen_.given(Bench) || seen_.given(Test);
    options_.log_file = seen_.value(Logfile);
    if (seen_.given(IncludeIgnored) && seen_.given(Ignored)) {
      return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    if (seen_.given(IncludeIgnored)) {
      options_.ignored_selection = IgnoredSelection::IncludeIgnored;
    } else if (seen_.given(Ignored)) {
      options_.ignored_selection = IgnoredSelection::OnlyIgnored;
    }
    options_.filters = seen_.free;
    return std::nullopt;
  }

  std::optional<OptionError> capture() {
    // As bytes: any value but "0" turns capture off, UTF-8 or not.
    const std::optional<std::string> variable = env_.bytes(no_capture_variable);
    // An unset variable leaves capture on, but one set to an empty string turns it off, since that
    // is not "0".
    options_.no_capture = seen_.given(NoCapture) || seen_.given(NoCaptureDeprecated) ||
                          (variable && *variable != "0");
    return std::nullopt;
  }

  std::optional<OptionError> test_threads() {
    const std::optional<std::string> value = seen_.value(TestThreads);
    if (!value) return std::nullopt;
    const NumberParse parsed = parse_unsigned_number(*value);
    if (!parsed.value) {
      return OptionError{"argument for --test-threads must be a number > 0 (error: " +
                         std::string(parsed.reason) + ")"};
    }
    if (*parsed.value == 0) return OptionError{"argument for --test-threads must not be 0"};
    options_.thread_count = *parsed.value;
    // Tells the last step, thread_count, not to replace this number with the one from the
    // environment.
    threads_given_ = true;
    return std::nullopt;
  }

  // The three options exist only where unstable options are allowed (the scan refuses them
  // elsewhere).
  std::optional<OptionError> repetition() {
    // The exclusion matters for the loop below: both options write `repeat`, so at most one of
    // them may be present.
    if (seen_.given(Repeat) && seen_.given(UntilFail)) {
      return OptionError{"the options --repeat and --until-fail are mutually exclusive"};
    }
    for (const OptionId id : {Repeat, UntilFail, Retries}) {
      const std::optional<std::string> value = seen_.value(id);
      if (!value) continue;
      std::variant<std::uint32_t, OptionError> count = repetition_count(id, *value);
      if (auto* error = std::get_if<OptionError>(&count)) return std::move(*error);
      const std::uint32_t n = std::get<std::uint32_t>(count);
      if (id == Retries) {
        options_.retries = n;
      } else {
        options_.repeat = n;
        // `--until-fail 5` gives repeat 5 with until_fail true, `--repeat 5` the same number with
        // until_fail false.
        options_.until_fail = id == UntilFail;
      }
    }
    return std::nullopt;
  }

  // A count of 1 to most_repeats, as the errors of --test-threads say it.
  static std::variant<std::uint32_t, OptionError> repetition_count(OptionId id,
                                                                   std::string_view value) {
    const std::string name = "--" + std::string(option_row(id).long_name);
    const NumberParse parsed = parse_unsigned_number(value);
    if (!parsed.value) {
      return OptionError{"argument for " + name +
                         " must be a number > 0 (error: " + std::string(parsed.reason) + ")"};
    }
    if (*parsed.value == 0) return OptionError{"argument for " + name + " must not be 0"};
    // The upper bound is tested before the cast, so an oversized count is refused instead of
    // wrapping to a small one. This holds as long as most_repeats itself fits in 32 bits.
    if (*parsed.value > most_repeats) {
      return OptionError{"argument for " + name + " must be at most " +
                         std::to_string(most_repeats) + " (was " + std::string(value) + ")"};
    }
    return static_cast<std::uint32_t>(*parsed.value);
  }

  std::optional<OptionError> color() {
    const std::optional<std::string> value = seen_.value(Color);
    if (!value) return std::nullopt;
    static constexpr std::array choices{ColorChoice::Auto, ColorChoice::Always, ColorChoice::Never};
    const std::optional<std::size_t> index = option_row(Color).value_index(*value);
    if (!index) {
      return OptionError{"argument for --color must be auto, always, or never (was " + *value +
                         ")"};
    }
    // `choices` is indexed by the position of the value in the table's Color row, so both must
    // keep the same order. at() throws if the table has a value more than the array.
    color_ = choices.at(*index);
    return std::nullopt;
  }

  std::optional<OptionError> format() {
    const std::optional<std::string> value = seen_.value(Format);
    if (!value) {
      // -q is the alias the help names: --format=terse.
      options_.format = seen_.given(Quiet) ? "terse" : "pretty";
      // May be null when the default format is not among those offered; no error is raised here,
      // and appearance treats null as human-readable.
      format_ = find_format(options_.format);
      return std::nullopt;
    }
    // A format this executable does not offer is not found and gets the "must be" error with the
    // offered names. One that is offered but unstable passes here and is refused below unless the
    // unstable mode is on.
    format_ = find_format(*value);
    if (format_ == nullptr) {
      return OptionError{"argument for --format must be " + format_choices() + " (was " + *value +
                         ")"};
    }
    if (format_->stability == Stability::Unstable && !unstable_) {
      return OptionError{unstable_refusal("format", *value)};
    }
    options_.format = format_->name;
    return std::nullopt;
  }

  std::optional<OptionError> show_output() {
    options_.show_output = seen_.given(ShowOutput);
    return std::nullopt;
  }

  // Colour needs a human-readable format; the terminal description is read only for colour.
  std::optional<OptionError> appearance() {
    const bool human = format_ == nullptr || !format_->machine_readable;
    // Reads the results of color, capture and format, so it is right only after these three. A
    // machine-readable format rules colour out even with `--color always`.
    options_.colored = human && use_color(color_, options_.no_capture, env_.stdout_is_terminal());
    if (options_.colored) options_.terminal = env_.bytes(terminal_variable);
    return std::nullopt;
  }

  // Read in every executable, whether it offers the two options or not.
  std::optional<OptionError> timeout_and_isolation() {
    auto timeout = hard_timeout_from(seen_.value(Timeout), env_);
    if (auto* error = std::get_if<std::string>(&timeout)) return OptionError{std::move(*error)};
    options_.hard_timeout = std::get<std::optional<std::chrono::nanoseconds>>(timeout);
    auto isolation = isolation_from(seen_.given(Isolate), env_);
    if (auto* error = std::get_if<std::string>(&isolation)) return OptionError{std::move(*error)};
    options_.isolation = std::get<Isolation>(isolation);
    return std::nullopt;
  }

  // Read only where the option is offered: a gated executable's empty selection passes, as ever.
  std::optional<OptionError> require_tests() {
    if (!unstable_allowed_) return std::nullopt;
    auto required = require_tests_from(seen_.given(RequireTests), env_);
    if (auto* error = std::get_if<std::string>(&required)) return OptionError{std::move(*error)};
    options_.require_tests = std::get<bool>(required);
    return std::nullopt;
  }

  // Read only where the option is offered, like require_tests.
  std::optional<OptionError> report_file() {
    if (!unstable_allowed_) return std::nullopt;
    options_.report_file = seen_.value(ReportFile);
    if (options_.report_file && options_.report_file->empty()) {
      return OptionError{"argument for --report-file must be a path (was empty)"};
    }
    const std::optional<std::string> listing = env_.get(list_file_variable);
    // The variable stands in for the option only when listing. An empty variable counts as unset,
    // whereas an empty `--report-file` is an error.
    if (!options_.report_file && options_.list && listing && !listing->empty()) {
      options_.report_file = listing;
    }
    return std::nullopt;
  }

  // Only where the option is offered: the self-test writes no commands, in GitHub's runners too.
  std::optional<OptionError> github_annotations() {
    if (!unstable_allowed_) return std::nullopt;
    // Only the exact text "true" switches this on by the variable; an unset one compares unequal.
    options_.github_annotations =
        seen_.given(GithubAnnotations) || env_.get("GITHUB_ACTIONS") == "true";
    return std::nullopt;
  }

  // Only where the options are offered: the self-test's filters stay substrings.
  std::optional<OptionError> tags_and_break() {
    if (!unstable_allowed_) return std::nullopt;
    options_.glob_filters = true;
    for (const OptionId id : {Tag, SkipTag}) {
      for (const std::string& tag : seen_.values[ScannedArguments::index(id)]) {
        // An empty refusal means the tag is acceptable. Tags are checked before skip tags, and the
        // first bad one ends parsing.
        const std::string_view refusal = detail::tag_refusal(tag);
        if (refusal.empty()) continue;
        return OptionError{"argument for --" + std::string(option_row(id).long_name) +
                           " must be a tag, but `" + tag + "` is none: " + std::string(refusal)};
      }
    }
    options_.tags = seen_.values[ScannedArguments::index(Tag)];
    options_.skip_tags = seen_.values[ScannedArguments::index(SkipTag)];
    options_.break_on_failure = seen_.given(Break);
    // Combined with the earlier value, so that a ForceRunInProcess given on its own, recorded in
    // time_and_shuffle, is not cleared.
    options_.force_run_in_process = options_.force_run_in_process || options_.break_on_failure;
    return std::nullopt;
  }

  std::optional<OptionError> engine_variables() {
    // Fills `options_` in place and appends the engine's filter behind those of the command line.
    // On an error some fields may already be set, but run() then returns the error and the options
    // are dropped.
    if (std::optional<std::string> error = read_engine_variables(env_, options_)) {
      return OptionError{std::move(*error)};
    }
    return std::nullopt;
  }

  std::optional<OptionError> accept() {
    // The callback is optional; calling an empty std::function would throw. It sees the options
    // before the thread count is taken from the environment.
    if (!accepted_) return std::nullopt;
    if (std::optional<std::string> error = accepted_(options_)) {
      return OptionError{std::move(*error)};
    }
    return std::nullopt;
  }

  // Last: a malformed variable stops the runner only once the engine knows the run started, and
  // a listing, which runs nothing, never reads it.
  std::optional<OptionError> thread_count() {
    if (!threads_given_ && !options_.list) options_.thread_count = thread_count_from_variable(env_);
    return std::nullopt;
  }

  // Unset and "0" are off and any other value is on, so "00" or "false" is on as well.
  [[nodiscard]] bool variable_is_on(std::string_view name) const {
    const std::optional<std::string> value = env_.get(name);
    return value && *value != "0";
  }

  // The pointer returned points into the caller's `formats`, which must outlive this object.
  [[nodiscard]] const FormatOption* find_format(std::string_view name) const {
    for (const FormatOption& format : formats_) {
      if (format.name == name && format.offered(unstable_allowed_)) return &format;
    }
    return nullptr;
  }

  // "a, b, c or d".
  [[nodiscard]] std::string format_choices() const {
    std::vector<std::string_view> names;
    for (const FormatOption& format : formats_) {
      if (format.offered(unstable_allowed_)) names.push_back(format.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // With three names, the second is preceded by ", " and the third, where i + 1 equals 3, by "
      // or ". A single name stands alone.
      if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
      text += names[i];
    }
    return text;
  }

  // This and the other references and the span are borrowed, so a Validator must not outlive the
  // arguments of its constructor; parse_run_options uses it as a temporary.
  const ScannedArguments& seen_;
  const Environment& env_;
  std::span<const FormatOption> formats_;
  const RequestAccepted& accepted_;
  bool unstable_allowed_;
  // Unlike `unstable_allowed_`, which is fixed by the executable and decides what is offered, this
  // is the mode of the current run, also reached by `-Z`.
  bool unstable_ = false;
  ColorChoice color_ = ColorChoice::Auto;
  const FormatOption* format_ = nullptr;
  bool threads_given_ = false;
  RunOptions options_;
};

}  // namespace

// The order decides which answer wins. A scan error or a duplicate beats a help request, while a
// bad value does not: `--help --test-threads=x` gives the help text, but `--help --test-threads`
// fails for the missing argument.
ParseResult parse_run_options(std::span<const std::string> args, const Environment& env,
                              std::span<const FormatOption> formats,
                              const RequestAccepted& accepted, UnstableOptions unstable_options) {
  const bool allowed = unstable_options == UnstableOptions::allowed;
  Scanner scanner(args, allowed);
  if (auto error = scanner.run()) return *error;
  // Refers into `scanner`, which therefore has to live until validation is over.
  const ScannedArguments& seen = scanner.seen();
  if (auto error = first_duplicate(seen)) return *error;
  if (seen.given(Help)) {
    // An empty argument list is accepted: the scan starts at index 1 and finds nothing, and the
    // program name is then empty.
    return HelpRequest{help_text(args.empty() ? "" : args.front(), formats, unstable_options)};
  }
  auto validated = Validator(seen, env, formats, accepted, allowed).run();
  if (auto* error = std::get_if<OptionError>(&validated)) return std::move(*error);
  return std::get<RunOptions>(std::move(validated));
}

}  // namespace vesk::runner
