// The list the registration macros add to. A macro leaves a constant record and one call; the
// tests, their qualified names and descriptors are made here when the list is first asked for.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <vesk/test.hpp>

#include "runtime/threads/test_dirs.hpp"
#include "vesk/descriptor.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"
#include "vesk/registered_tests.hpp"

namespace vesk {

namespace detail {

/// The cases of one VESK_TEST_EACH family as its expansion adds them.
class CaseList {
 public:
  struct Added {
    std::string label;
    const void* value;
  };
  std::vector<Added> added;
};

void add_case(CaseList& list, const Text* label, const void* value) {
  list.added.push_back(
      {label != nullptr ? std::string(label->view()) : std::to_string(list.added.size()), value});
}

}  // namespace detail

namespace {

using detail::CaseExpansion;
using detail::CaseRunner;
using detail::TestRecord;
using detail::TypeCase;

// A registration as the macro made it: a record, with the types or the cases of a family.
struct Pending {
  const TestRecord* record = nullptr;
  const TypeCase* types = nullptr;
  std::size_t type_count = 0;
  CaseExpansion expand = nullptr;
  CaseRunner run = nullptr;
};

struct CaseCall {
  CaseRunner run;
  const void* value;
};

struct Registry {
  std::mutex lock;
  std::vector<Pending> pending;
  std::size_t made = 0;                ///< How many of `pending` have their tests.
  std::deque<RegisteredTest> entries;  ///< Stable addresses.
  std::vector<const RegisteredTest*> tests;
  std::map<std::string, CaseCall, std::less<>> cases;  ///< By test name.
  /// The bodies of the other tests, by the names of their entries.
  std::map<std::string_view, PlainTestFunction> plain;
  /// Every case's value, also of a case whose name another one took (the start refuses those).
  std::vector<const void*> case_values;
};

// Built on first use, so registrations in any translation unit find it whatever the order of
// static initialisation; never destroyed, as tests still running at an exit use it.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// A tag travels as it is into CTest labels, command lines and JSON: one that is no tag stops the
// start, naming the test, where it is written and why.
// A test without tags builds nothing.
TagList checked_tags(const TestRecord& record, const std::string& name) {
  const detail::TagSpan span = record.attributes.tags;
  if (span.size == 0) return {};
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < span.size; ++i) {
    const std::string_view tag = span.names[i];
    if (const std::string_view refusal = detail::tag_refusal(tag); !refusal.empty()) {
      raise_failure("the tag " + quoted_text(tag) + " of `" + name + "` at " +
                    std::string(record.site.file) + ":" + std::to_string(record.site.line) + ":" +
                    std::to_string(record.site.column) + " is no tag: " + std::string(refusal));
    }
    tags.emplace_back(tag);
  }
  return tags;
}

TestDescriptor descriptor_of(const TestRecord& record, std::string name) {
  TestDescriptor desc;
  desc.name = std::move(name);
  desc.source_path = record.site.file;
  desc.start_line = record.site.line;
  desc.start_col = record.site.column;
  desc.end_line = desc.start_line;
  desc.end_col = desc.start_col + record.site.width;
  desc.test_kind = record.attributes.kind;
  desc.ignore = record.attributes.ignore;
  if (record.attributes.has_ignore_reason) {
    desc.ignore_message = std::string(record.attributes.ignore_reason);
  }
  desc.expected_failure.kind = record.attributes.expected_failure;
  desc.expected_failure.expected_message = std::string(record.attributes.expected_text);
  desc.isolated = record.attributes.isolated;
  if (record.attributes.timeout_nanoseconds > 0) {
    desc.timeout = std::chrono::nanoseconds(record.attributes.timeout_nanoseconds);
  }
  desc.tags = checked_tags(record, desc.name);
  return desc;
}

std::string record_name(const TestRecord& record) {
  return detail::qualified_test_name(demangled_type_name(record.site.scope->name()),
                                     record.site.name);
}

// The test a VESK_TEST_EACH case runs: every case shares it, and finds its own by the name of
// the test its thread runs.
TestFnOutcome run_current_case() {
  const std::string_view name = runtime::running_test_name();
  std::optional<CaseCall> call;
  {
    Registry& all = registry();
    const std::scoped_lock guard(all.lock);
    const auto found = all.cases.find(name);
    if (found != all.cases.end()) call = found->second;
  }
  if (!call) {
    raise_failure("a case of VESK_TEST_EACH runs only from the runner, which names its test (" +
                  std::string(name.empty() ? "no test runs here" : name) + ")");
  }
  call->run(call->value);
  return {};
}

// The test of every VESK_TEST and typed test: a macro's body passes by returning, so that its
// source needs none of the outcome's texts. It finds its body as a case does.
TestFnOutcome run_current_test() {
  const std::string_view name = runtime::running_test_name();
  PlainTestFunction body = nullptr;
  {
    Registry& all = registry();
    const std::scoped_lock guard(all.lock);
    const auto found = all.plain.find(name);
    if (found != all.plain.end()) body = found->second;
  }
  if (body == nullptr) {
    raise_failure("a registered test runs only from the runner, which names its test (" +
                  std::string(name.empty() ? "no test runs here" : name) + ")");
  }
  body();
  return {};
}

// A family whose cases cannot become tests stops the start, naming the family and why.
[[noreturn]] void refuse_family(const TestRecord& record, const std::string& name,
                                const std::string& why) {
  raise_failure("the cases of VESK_TEST_EACH `" + name + "` at " + std::string(record.site.file) +
                ":" + std::to_string(record.site.line) + ":" + std::to_string(record.site.column) +
                " cannot become tests: " + why);
}

// Evaluates the family's range; what leaves it is the family's error, not an anonymous one.
std::optional<std::string> expand_family(const Pending& family, detail::CaseList& list) {
  try {
    family.expand(list);
    return std::nullopt;
  } catch (const Failure& failure) {
    return "making its range failed:\n" + failure.message();
  } catch (...) {
    const CaughtException caught = describe_current_exception();
    std::string why = "its range threw " + caught.type_name;
    if (caught.value.text) why += ": " + quoted_text(*caught.value.text);
    return why;
  }
}

// A name travels through command lines and environment variables (--exact, an isolated test's
// child, CTest), none of which can carry a NUL character.
std::optional<std::string> nul_label(const detail::CaseList& list) {
  for (const auto& added : list.added) {
    if (added.label.find('\0') == std::string::npos) continue;
    return "the label " + quoted_text(added.label) +
           " holds a NUL character, which no test name can hold";
  }
  return std::nullopt;
}

// Each label names its case's test, so two cases of one label would be two tests of one name.
std::optional<std::string> repeated_label(const detail::CaseList& list) {
  std::map<std::string_view, std::size_t> first_index;
  for (std::size_t i = 0; i < list.added.size(); ++i) {
    const auto [seen, added] = first_index.emplace(list.added[i].label, i);
    if (added) continue;
    return "the cases at index " + std::to_string(seen->second) + " and " + std::to_string(i) +
           " have one label, " + quoted_text(list.added[i].label) +
           ", and a test is named by its case's label";
  }
  return std::nullopt;
}

void make_cases(Registry& all, const Pending& family, const std::string& name) {
  detail::CaseList list;
  std::optional<std::string> refusal = expand_family(family, list);
  // Kept for the program's life, also when the family is refused.
  for (const auto& added : list.added) all.case_values.push_back(added.value);
  if (!refusal) refusal = nul_label(list);
  if (!refusal) refusal = repeated_label(list);
  if (refusal) refuse_family(*family.record, name, *refusal);
  for (auto& [label, value] : list.added) {
    std::string case_name = name + "::" + label;
    all.cases.emplace(case_name, CaseCall{family.run, value});
    all.entries.push_back({descriptor_of(*family.record, std::move(case_name)), &run_current_case});
  }
}

// The tests of one registration, added to the entries.
void make_tests(Registry& all, const Pending& registered) {
  const TestRecord& record = *registered.record;
  std::string name = record_name(record);
  if (registered.expand != nullptr) {
    make_cases(all, registered, name);
  } else if (registered.types != nullptr) {
    for (std::size_t i = 0; i < registered.type_count; ++i) {
      const TypeCase& type = registered.types[i];
      all.entries.push_back(
          {descriptor_of(record, name + "<" + demangled_type_name(type.type->name()) + ">"),
           &run_current_test});
      all.plain.emplace(all.entries.back().desc.name, type.test);
    }
  } else if (record.bench != nullptr) {
    all.entries.push_back({descriptor_of(record, std::move(name)), record.bench});
  } else {
    all.entries.push_back({descriptor_of(record, std::move(name)), &run_current_test});
    all.plain.emplace(all.entries.back().desc.name, record.test);
  }
}

void add_pending(const Pending& registered) noexcept {
  Registry& all = registry();
  const std::scoped_lock guard(all.lock);
  all.pending.push_back(registered);
}

}  // namespace

namespace detail {

std::string qualified_test_name(std::string_view scope_type, std::string_view name) {
  constexpr std::string_view anonymous = "(anonymous namespace)::";
  // The scope is everything before the type's own name.
  const std::size_t last = scope_type.rfind("::");
  std::string scope(last == std::string_view::npos ? std::string_view()
                                                   : scope_type.substr(0, last + 2));
  for (std::size_t at = scope.find(anonymous); at != std::string::npos;
       at = scope.find(anonymous)) {
    scope.erase(at, anonymous.size());
  }
  return scope + std::string(name);
}

Registrar::Registrar(const TestRecord& record) noexcept {
  add_pending({&record});
}

Registrar::Registrar(const TestRecord& record, const TypeCase* types, std::size_t count) noexcept {
  add_pending({&record, types, count});
}

Registrar::Registrar(const TestRecord& record, CaseExpansion expand, CaseRunner run) noexcept {
  add_pending({&record, nullptr, 0, expand, run});
}

}  // namespace detail

std::span<const RegisteredTest* const> registered_tests() {
  Registry& all = registry();
  const std::scoped_lock guard(all.lock);
  const std::size_t first_new = all.entries.size();
  for (; all.made < all.pending.size(); ++all.made) make_tests(all, all.pending[all.made]);
  for (std::size_t i = first_new; i < all.entries.size(); ++i) all.tests.push_back(&all.entries[i]);
  // Stable, so that a duplicate name keeps its registration order for the error that names it.
  std::stable_sort(all.tests.begin(), all.tests.end(),
                   [](const auto* a, const auto* b) { return a->desc.name < b->desc.name; });
  return all.tests;
}

}  // namespace vesk
