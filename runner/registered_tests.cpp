// The list VESK_TEST and VESK_BENCH add to, and the descriptors they build.
#include <algorithm>
#include <mutex>
#include <vector>
#include <vesk/test.hpp>

namespace vesk {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<const RegisteredTest*> tests;
};

// Built on first use, so registrations in any translation unit find it whatever the order of
// static initialisation.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

namespace detail {

void apply(TestDescriptor& desc, const Ignore& attribute) {
  desc.ignore = true;
  if (attribute.reason) desc.ignore_message = std::string(*attribute.reason);
}

void apply(TestDescriptor& desc, const ExpectFailure& attribute) {
  desc.expected_failure = attribute.substring
                              ? ExpectedFailure::with_message(std::string(*attribute.substring))
                              : ExpectedFailure::expected();
}

void apply(TestDescriptor& desc, const Kind& attribute) {
  desc.test_kind = attribute.value;
}

void apply(TestDescriptor& desc, const Isolated& /*attribute*/) {
  desc.isolated = true;
}

// A limit of zero or less would end the test before it starts: it sets no limit.
void apply(TestDescriptor& desc, const Timeout& attribute) {
  if (attribute.limit.count() > 0) desc.timeout = attribute.limit;
}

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

TestDescriptor macro_descriptor(std::string qualified_name, std::string_view name,
                                const std::source_location& location, std::uint64_t name_offset) {
  TestDescriptor desc;
  desc.name = std::move(qualified_name);
  desc.source_path = location.file_name();
  desc.start_line = location.line();
  desc.start_col = location.column() + name_offset;
  desc.end_line = desc.start_line;
  desc.end_col = desc.start_col + name.size();
  desc.test_kind = TestKind::Unit;
  return desc;
}

Registration::Registration(RegisteredTest entry) : entry_(std::move(entry)) {
  Registry& all = registry();
  const std::scoped_lock guard(all.lock);
  all.tests.push_back(&entry_);
}

}  // namespace detail

std::span<const RegisteredTest* const> registered_tests() {
  Registry& all = registry();
  const std::scoped_lock guard(all.lock);
  // Stable, so that a duplicate name keeps its registration order for the error that names it.
  std::stable_sort(all.tests.begin(), all.tests.end(),
                   [](const auto* a, const auto* b) { return a->desc.name < b->desc.name; });
  return all.tests;
}

}  // namespace vesk
