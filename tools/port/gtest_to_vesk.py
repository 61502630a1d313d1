#!/usr/bin/env python3
"""Rewrites GoogleTest sources to vesk, by the rules of docs/migrating.md.

    tools/port/gtest_to_vesk.py SOURCE... [-o OUTDIR]     (or --in-place)

Each source is rewritten whole or not at all: a construct with no mechanical form stops the
rewrite with `file:line: construct: why` on standard error and exit status 1, so that no check is
ever dropped in silence. gMock (its headers, mocks and matchers) is left as it is, and its
expectations and matcher assertions, which report to GoogleTest, stop the rewrite.
"""

import itertools
import re
import sys

from cxxsource import PortError, Rewriter, Source, flat, mask_source, negation, operand
import portmain

COMPARISONS = {"EQ": "==", "NE": "!=", "LT": "<", "LE": "<=", "GT": ">", "GE": ">="}
# GoogleTest's names, and the old "test case" spellings of the suite macros.
ALIASES = {
    "TYPED_TEST_CASE": "TYPED_TEST_SUITE",
    "TYPED_TEST_CASE_P": "TYPED_TEST_SUITE_P",
    "REGISTER_TYPED_TEST_CASE_P": "REGISTER_TYPED_TEST_SUITE_P",
    "INSTANTIATE_TYPED_TEST_CASE_P": "INSTANTIATE_TYPED_TEST_SUITE_P",
    "INSTANTIATE_TEST_CASE_P": "INSTANTIATE_TEST_SUITE_P",
}
# gMock's macros, kept as they are in a source that includes <gmock/gmock.h>: vesk::gmock reports
# their failures in vesk's tests.
GMOCK_MACROS = {"EXPECT_THAT", "ASSERT_THAT", "EXPECT_CALL", "ON_CALL"}
NO_FORM = {
    "RUN_ALL_TESTS": "a main of its own: write it with vesk::run_all (docs/migrating.md)",
    "FRIEND_TEST": "vesk's tests are no classes a fixture can befriend",
    "SetUpTestSuite": "a suite-wide set-up has no vesk form: a function-local static",
    "TearDownTestSuite": "a suite-wide tear-down has no vesk form",
    "SetUpTestCase": "a suite-wide set-up has no vesk form: a function-local static",
    "TearDownTestCase": "a suite-wide tear-down has no vesk form",
}
# What a using-declaration of GoogleTest's may bring in: the names the rewrite ports.
PORTED_NAMES = {"Test", "TestWithParam", "WithParamInterface", "Types", "Values", "ValuesIn", "Bool", "Combine"}
# GoogleTest's own names that are no part of gMock: refused also where gMock's are kept.
GTEST_API = {
    "UnitTest", "TestEventListener", "TestEventListeners", "EmptyTestEventListener", "InitGoogleTest",
    "InitGoogleMock", "Environment", "AddGlobalTestEnvironment", "TestInfo", "TestPartResult", "TestSuite",
    "TestCase", "TestParamInfo", "RegisterTest", "Range", "PrintToStringParamName", "FLAGS_gtest_filter",
} | PORTED_NAMES
GMOCK_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]gmock/gmock\.h[>"][ \t]*$', re.M)
GTEST_NAME = re.compile(
    r"(EXPECT|ASSERT|GTEST|GMOCK)_\w+|TEST(_F|_P)?|\w*TYPED_TEST\w*|INSTANTIATE_\w+|SCOPED_TRACE|"
    r"FAIL|ADD_FAILURE\w*|SUCCEED|testing"
)
FIXTURE_HEAD = re.compile(
    r"\b(class|struct)\s+(\w+)\s*(final\s*)?:\s*(public\s+)?((::\s*)?testing\s*::\s*)?"
    r"(Test|TestWithParam|WithParamInterface)\b"
)
DERIVED_HEAD = re.compile(r"\b(class|struct)\s+(\w+)\s*(final\s*)?:\s*(public\s+)?(\w+)\s*[{<]")


class GTestRewriter(Rewriter):
    def __init__(self, source):
        super().__init__(source)
        self.typed_suites = {}  # fixture -> its types, from TYPED_TEST_SUITE
        self.param_types = {}  # fixture -> its parameter's type
        self.param_tests = {}  # fixture -> the names of its TEST_Ps
        self.registered = {}  # fixture -> the names of its TYPED_TEST_Ps
        self.fixtures = set()
        self.using_testing = set()
        self.gmock = GMOCK_INCLUDE.search(source.text) is not None
        self._scan_fixtures()

    # Whole-file facts first: which classes are fixtures (their destructors and steps lose
    # `override`), what each TYPED_TEST_SUITE_P registers.
    def _scan_fixtures(self):
        mask = self.src.mask
        for m in FIXTURE_HEAD.finditer(mask):
            self.fixtures.add(m.group(2))
        grown = True
        while grown:
            grown = False
            for m in DERIVED_HEAD.finditer(mask):
                if m.group(5) in self.fixtures and m.group(2) not in self.fixtures:
                    self.fixtures.add(m.group(2))
                    grown = True
        for m in re.finditer(r"\bREGISTER_TYPED_TEST_(SUITE|CASE)_P\s*\(", mask):
            spans, _ = self.src.arguments(m.end() - 1)
            names = [self.src.text[a:b] for a, b in spans]
            self.registered[names[0]] = names[1:]
        for m in re.finditer(r"\busing\s+(::\s*)?testing\s*::\s*(\w+)\s*;", mask):
            self.using_testing.add(m.group(2))

    def handle(self, name, pos):
        name = ALIASES.get(name, name)
        src = self.src
        after = src.skip_space(pos + len(name))
        if name in NO_FORM:
            raise src.error(pos, name, NO_FORM[name])
        if name in GMOCK_MACROS:
            if not self.gmock:
                raise src.error(pos, name, "a gMock macro in a source that does not include <gmock/gmock.h>")
            return None
        if name in ("class", "struct"):
            return self.fixture_head(pos)
        if name == "using":
            return self.using(pos)
        if name in ("SetUp", "TearDown") or (name in self.fixtures and pos > 0 and src.mask[pos - 1] == "~"):
            return self.drop_override(name, pos)
        if name == "testing" or (name == "Types" and "Types" in self.using_testing):
            return self.testing_name(name, pos)
        handler = getattr(self, "m_" + name, None)
        if handler is not None and after < len(src.mask) and src.mask[after] == "(":
            return handler(name, pos, after)
        m = re.fullmatch(r"(EXPECT|ASSERT)_(EQ|NE|LT|LE|GT|GE)", name)
        if m and after < len(src.mask) and src.mask[after] == "(":
            return self.comparison(m.group(1), COMPARISONS[m.group(2)], name, pos, after)
        m = re.fullmatch(r"(EXPECT|ASSERT)_(\w+)", name)
        if m and after < len(src.mask) and src.mask[after] == "(":
            handler = getattr(self, "c_" + m.group(2), None)
            if handler is not None:
                return handler(m.group(1) == "EXPECT", name, pos, after)
        if GTEST_NAME.fullmatch(name) and after < len(src.mask) and src.mask[after] in "(:":
            raise src.error(pos, name, "has no mechanical vesk form")
        return None

    # --- the file's frame: includes, using-declarations, fixture classes -----------------------

    def fixture_head(self, pos):
        src = self.src
        m = FIXTURE_HEAD.match(src.mask, pos)
        if not m:
            return None
        kind, fixture = m.group(1), m.group(2)
        base_end = m.end()
        param_type = None
        if m.group(7) != "Test":
            if src.mask[src.skip_space(base_end)] != "<":
                raise src.error(pos, m.group(7), "a parameterized fixture needs its parameter's type")
            open_angle = src.skip_space(base_end)
            close = _closing_angle(src.mask, open_angle)
            param_type = src.text[open_angle + 1 : close - 1].strip()
            base_end = close
        brace = src.skip_space(base_end)
        if src.mask[brace] != "{":
            raise src.error(pos, fixture, "a fixture with several bases has no mechanical form")
        head = f"{kind} {fixture} {{"
        if param_type is not None:
            self.param_types[fixture] = param_type
            # GetParam() as GoogleTest's; the test sets the pointer before SetUp().
            head += (
                f"\x01 public:\x01  using ParamType = {param_type};\x01"
                "  [[nodiscard]] const ParamType& GetParam() const { return *vesk_param_; }\x01"
                "  const ParamType* vesk_param_ = nullptr;\x01"
            )
            if kind == "class":
                head += "\x01 private:"
        return brace + 1, head

    def using(self, pos):
        src = self.src
        m = re.compile(r"using\s+(namespace\s+)?(::\s*)?testing\b(\s*::\s*(\w+))?[^;]*;").match(src.mask, pos)
        if not m:
            return None
        if m.group(1) is None and m.group(4) not in PORTED_NAMES:
            if self.gmock and m.group(4) not in GTEST_API:
                return None  # one of gMock's, kept
            raise src.error(pos, f"testing::{m.group(4)}", "has no mechanical vesk form")
        if m.group(1) is not None and self.gmock:
            return None  # gMock's names are used through it
        return m.end(), ""

    def drop_override(self, name, pos):
        src = self.src
        m = re.compile(r"\w+\s*\(\s*\)\s*(const\s*)?override\b").match(src.mask, pos)
        if not m:
            return None
        text = src.text[pos : m.end()]
        return m.end(), re.sub(r"\s*override$", "", text)

    def testing_name(self, name, pos):
        src = self.src
        m = re.compile(r"(testing\s*::\s*)?Types\s*<").match(src.mask, pos)
        if m:
            return m.end(), "vesk::TypeList<"
        m = re.compile(r"testing\s*::\s*(\w+)").match(src.mask, pos)
        if self.gmock and m and m.group(1) not in GTEST_API:
            return m.end(), src.text[pos : m.end()]  # one of gMock's, kept
        raise src.error(pos, src.text[pos : pos + 30].split("(")[0].split("\n")[0], "has no mechanical vesk form")

    # --- tests ---------------------------------------------------------------------------------

    def names(self, name, after, count):
        spans, end = self.src.arguments(after)
        if len(spans) != count:
            raise self.src.error(after, name, f"takes {count} arguments")
        return [self.src.text[a:b] for a, b in spans], end

    def disabled(self, suite, test):
        attributes = ""
        if suite.startswith("DISABLED_") or test.startswith("DISABLED_"):
            attributes = ', vesk::ignore("disabled")'
        return suite.removeprefix("DISABLED_"), test.removeprefix("DISABLED_"), attributes

    def m_TEST(self, name, pos, after):
        (suite, test), end = self.names(name, after, 2)
        suite, test, attributes = self.disabled(suite, test)
        return end, f"VESK_SUITE_TEST({suite}, {test}{attributes})"

    def m_TEST_F(self, name, pos, after):
        (fixture, test), end = self.names(name, after, 2)
        if fixture.startswith("DISABLED_"):
            raise self.src.error(pos, name, "a disabled fixture's name is the fixture's own class")
        _, test, attributes = self.disabled("", test)
        return end, f"VESK_TEST_F({fixture}, {test}{attributes})"

    def m_TYPED_TEST_SUITE(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 2:
            raise self.src.error(pos, name, "a name generator has no mechanical form")
        fixture = self.src.text[spans[0][0] : spans[0][1]]
        self.typed_suites[fixture] = self.repeated(spans[1])
        return self.drop_statement(end)

    def m_TYPED_TEST(self, name, pos, after):
        (fixture, test), end = self.names(name, after, 2)
        if fixture not in self.typed_suites:
            raise self.src.error(pos, name, f"no TYPED_TEST_SUITE({fixture}, ...) before it in this file")
        _, test, attributes = self.disabled("", test)
        types = self.typed_suites[fixture]
        return end, f"VESK_TEST_TYPES_F({fixture}, {test}, TypeParam, {types}{{}}{attributes})"

    def m_TYPED_TEST_SUITE_P(self, name, pos, after):
        (fixture,), end = self.names(name, after, 1)
        tests = self.registered.get(fixture)
        if not tests:
            raise self.src.error(pos, name, f"no REGISTER_TYPED_TEST_SUITE_P({fixture}, ...) in this file")
        members = "".join(f"  void {test}();\x01" for test in tests)
        # The tests' bodies, as members of a class derived from the fixture; each instantiation
        # makes a typed test of each.
        struct = (
            f"template <typename TypeParam>\x01struct {fixture}_vesk_typed : {fixture}<TypeParam> {{\x01"
            f"  using TestFixture = {fixture}<TypeParam>;\x01{members}}}"
        )
        end, _ = self.drop_statement(end)
        return end, struct + ";\x01"

    def m_TYPED_TEST_P(self, name, pos, after):
        (fixture, test), end = self.names(name, after, 2)
        if test not in self.registered.get(fixture, []):
            raise self.src.error(pos, name, f"{test} is not registered for {fixture}")
        return end, f"template <typename TypeParam>\x01void {fixture}_vesk_typed<TypeParam>::{test}()"

    def m_REGISTER_TYPED_TEST_SUITE_P(self, name, pos, after):
        _, end = self.src.arguments(after)
        return self.drop_statement(end)

    def m_INSTANTIATE_TYPED_TEST_SUITE_P(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 3:
            raise self.src.error(pos, name, "a name generator has no mechanical form")
        prefix, fixture = (self.src.text[a:b] for a, b in spans[:2])
        types = self.repeated(spans[2])
        tests = "".join(
            f"VESK_TEST_TYPES_F({fixture}, {test}, TypeParam, {types}{{}}) {{ this->{test}(); }}\x01"
            for test in self.registered.get(fixture, [])
        )
        body = f"template <typename T>\x01using {fixture} = {fixture}_vesk_typed<T>;\x01{tests}"
        end, _ = self.drop_statement(end)
        return end, _in_namespace(prefix, body)

    def m_TEST_P(self, name, pos, after):
        (fixture, test), end = self.names(name, after, 2)
        if fixture not in self.param_types:
            raise self.src.error(pos, name, f"{fixture} is no TestWithParam fixture of this file")
        self.param_tests.setdefault(fixture, []).append(test)
        cls = f"{fixture}_vesk_param_{test}"
        # SetUp(), the body and TearDown() in turn, as VESK_TEST_F takes them, with the case's
        # value for GetParam().
        return end, (
            f"struct {cls} : {fixture} {{\x01"
            "  void vesk_body();\x01"
            f"  template <typename Test = {cls}>\x01"
            "  static void vesk_run(const typename Test::ParamType& param) {\x01"
            "    Test test;\x01"
            "    test.vesk_param_ = &param;\x01"
            "    if constexpr (requires { test.SetUp(); }) test.SetUp();\x01"
            "    try {\x01"
            "      test.vesk_body();\x01"
            "    } catch (...) {\x01"
            "      if constexpr (requires { test.TearDown(); }) test.TearDown();\x01"
            "      throw;\x01"
            "    }\x01"
            "    if constexpr (requires { test.TearDown(); }) test.TearDown();\x01"
            "  }\x01"
            "};\x01"
            f"void {cls}::vesk_body()"
        )

    def m_INSTANTIATE_TEST_SUITE_P(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 3:
            raise self.src.error(pos, name, "a name generator has no mechanical form")
        prefix, fixture = (self.src.text[a:b] for a, b in spans[:2])
        if fixture not in self.param_tests:
            raise self.src.error(pos, name, f"no TEST_P({fixture}, ...) before it in this file")
        cases = self.generator(spans[2], self.param_types[fixture])
        tests = "".join(
            f"VESK_TEST_EACH({test}, ({cases}), param) {{ {fixture}_vesk_param_{test}::vesk_run<>(param); }}\x01"
            for test in self.param_tests[fixture]
        )
        end, _ = self.drop_statement(end)
        return end, _in_namespace(prefix, f"namespace {fixture} {{\x01{tests}}}\x01")

    def generator(self, span, param_type):
        """The cases of a parameter generator, as a range of the parameter's type."""
        values = self.generator_values(span)
        if values is None:
            return self.valuesin(span)
        # Each row of a Combine spelled with its type: a braced row alone would be taken for the
        # array's own braces.
        values = [f"{param_type}{v}" if v.startswith("{") else v for v in values]
        return f"std::array<{param_type}, {len(values)}>{{{', '.join(values)}}}"

    def valuesin(self, span):
        src = self.src
        m = re.compile(r"((::\s*)?testing\s*::\s*)?ValuesIn\s*\(").match(src.mask, span[0])
        if not m:
            raise src.error(span[0], src.text[span[0] : span[1]].split("(")[0], "this generator has no mechanical form")
        spans, _ = src.arguments(m.end() - 1)
        return self.repeated(spans[0])

    def generator_values(self, span):
        """The values of Values(...), Bool() or Combine of those, as texts; None for ValuesIn."""
        src = self.src
        m = re.compile(r"((::\s*)?testing\s*::\s*)?(\w+)\s*\(").match(src.mask, span[0])
        if not m:
            raise src.error(span[0], src.text[span[0] : span[1]], "this generator has no mechanical form")
        kind = m.group(3)
        spans, _ = src.arguments(m.end() - 1)
        if kind == "Values":
            return [self.repeated(s) for s in spans]
        if kind == "Bool":
            return ["false", "true"]
        if kind == "Combine":
            parts = [self.generator_values(s) for s in spans]
            if any(p is None for p in parts):
                raise src.error(span[0], "Combine(ValuesIn(...))", "has no mechanical form")
            return ["{" + ", ".join(row) + "}" for row in itertools.product(*parts)]
        if kind == "ValuesIn":
            return None
        raise src.error(span[0], kind, "this generator has no mechanical form")

    def repeated(self, span):
        """An argument's text where the rewrite repeats it: on one line."""
        try:
            return flat(self.span_text(span))
        except ValueError as error:
            raise self.src.error(span[0], self.src.text[span[0] : span[1]].split("\n")[0], str(error)) from None

    def drop_statement(self, end):
        src = self.src
        k = src.skip_space(end)
        if k < len(src.mask) and src.mask[k] == ";":
            end = k + 1
        return end, ""

    # --- checks --------------------------------------------------------------------------------

    def message(self, end):
        """A `<< ...` message after a check: (end of the statement, literal text or None, the
        context pieces or None)."""
        src = self.src
        k = src.skip_space(end)
        if not src.mask.startswith("<<", k):
            return end, None, None
        stop = src.statement_end(k) - 1
        pieces = src.top_level_split(k + 2, stop, "<<")
        if all(src.is_string_literal(a, b) for a, b in pieces):
            return stop, " ".join(src.text[a:b] for a, b in pieces), None
        return stop + 1, None, [self.span_text(p) for p in pieces]

    def check(self, end, call):
        """`call` with its message, if any, where \\x02 stands (", text", or nothing)."""
        end, literal, pieces = self.message(end)
        if pieces is None:
            return end, call.replace("\x02", f", {literal}" if literal else "")
        note = f"{{ const auto vesk_message = vesk::context({', '.join(pieces)}); {call.replace(chr(2), '')}; }}"
        return end, note

    def comparison(self, kind, op, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 2:
            raise self.src.error(pos, name, "takes two arguments")
        left, right = (operand(self, s) for s in spans)
        return self.check(end, f"{_macro(kind)}({left} {op}{self.gap(spans[0], spans[1])}{right}\x02)")

    def gap(self, first, second):
        """What stood between two arguments, less the comma: a line break stays one."""
        between = self.src.text[first[1] : second[0]].replace(",", "", 1)
        return between if "\n" in between and "/" not in between else " "

    def joined(self, spans):
        out = self.span_text(spans[0])
        for previous, span in zip(spans, spans[1:]):
            out += "," + self.gap(previous, span) + self.span_text(span)
        return out

    def c_TRUE(self, expectation, name, pos, after):
        spans, end = self.one(name, pos, after)
        return self.check(end, f"{_macro(expectation)}({self.span_text(spans[0])}\x02)")

    def c_FALSE(self, expectation, name, pos, after):
        spans, end = self.one(name, pos, after)
        return self.check(end, f"{_macro(expectation)}({negation(self, spans[0])}\x02)")

    def c_NEAR(self, expectation, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 3:
            raise self.src.error(pos, name, "takes three arguments")
        args = self.joined(spans)
        return self.check(end, f"vesk::{_prefix(expectation)}_near({args}\x02)")

    def c_FLOAT_EQ(self, expectation, name, pos, after):
        spans, end = self.two(name, pos, after)
        args = self.joined(spans)
        return self.check(end, f"vesk::{_prefix(expectation)}_float_eq({args}\x02)")

    c_DOUBLE_EQ = c_FLOAT_EQ

    def c_STREQ(self, expectation, name, pos, after, op="=="):
        spans, end = self.two(name, pos, after)
        texts = [self.span_text(s) for s in spans]
        # A null pointer on one side: GoogleTest's texts are equal when both are null.
        nulls = [t.strip() in ("nullptr", "NULL", "0") for t in texts]
        if nulls[0] or nulls[1]:
            other = operand(self, spans[1] if nulls[0] else spans[0])
            return self.check(end, f"{_macro(expectation)}({other} {op} nullptr\x02)")
        sides = " {} ".format(op).join(f"std::string_view({t})" for t in texts)
        return self.check(end, f"{_macro(expectation)}({sides}\x02)")

    def c_STRNE(self, expectation, name, pos, after):
        return self.c_STREQ(expectation, name, pos, after, op="!=")

    def c_THROW(self, expectation, name, pos, after):
        spans, end = self.two(name, pos, after)
        exception = self.span_text(spans[1])
        return self.check(end, f"vesk::{_prefix(expectation)}_throws<{exception}>({self.statement(spans[0])}\x02)")

    def c_ANY_THROW(self, expectation, name, pos, after):
        spans, end = self.one(name, pos, after)
        return self.check(end, f"vesk::{_prefix(expectation)}_throws({self.statement(spans[0])}\x02)")

    def c_NO_THROW(self, expectation, name, pos, after):
        spans, end = self.one(name, pos, after)
        return self.check(end, f"vesk::{_prefix(expectation)}_no_throw({self.statement(spans[0])}\x02)")

    def statement(self, span):
        text = self.span_text(span)
        return f"[&] {text}" if text.startswith("{") else f"[&] {{ {text}; }}"

    def m_FAIL(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::fail")

    def m_ADD_FAILURE(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::add_failure")

    def m_GTEST_SKIP(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::skip", needs_text='"skipped"')

    def m_SUCCEED(self, name, pos, after):
        _, end = self.src.arguments(after)
        end, _, _ = self.message(end)
        return end, "static_cast<void>(0)"

    def explicit(self, name, pos, after, function, needs_text=None):
        spans, end = self.src.arguments(after)
        if spans:
            raise self.src.error(pos, name, "takes no arguments")
        end, literal, pieces = self.message(end)
        if pieces is not None:
            note = f"const auto vesk_message = vesk::context({', '.join(pieces)})"
            text = needs_text or ""
            return end, f"{{ {note}; {function}({text}); }}"
        return end, f"{function}({literal or needs_text or ''})"

    def m_SCOPED_TRACE(self, name, pos, after):
        spans, end = self.one(name, pos, after)
        return end, f"const auto vesk_trace_{self.src.line(pos)} = vesk::context({self.span_text(spans[0])})"

    def one(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 1:
            raise self.src.error(pos, name, "takes one argument")
        return spans, end

    def two(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if len(spans) != 2:
            raise self.src.error(pos, name, "takes two arguments")
        return spans, end

    def run(self):
        text = super().run()
        return _includes(self.src, text, self.gmock)


def _macro(kind):
    return "VESK_EXPECT" if kind in ("EXPECT", True) else "VESK_CHECK"


def _prefix(expectation):
    return "expect" if expectation else "check"


def _in_namespace(prefix, body):
    if not prefix:
        return body
    return f"namespace {prefix} {{\x01{body}}}\x01"


def _closing_angle(mask, open_pos):
    depth = 0
    for k in range(open_pos, len(mask)):
        if mask[k] == "<":
            depth += 1
        elif mask[k] == ">":
            depth -= 1
            if depth == 0:
                return k + 1
    raise ValueError("unbalanced template brackets")


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]gtest/gtest\.h[>"][ \t]*$', re.M)
# Standard headers that <gtest/gtest.h> brings in and a suite may lean on without including them:
# each is included after <vesk/test.hpp> when the rewritten source names what it declares.
STANDARD_HEADERS = {
    "array": r"std::array\b",
    "memory": r"std::(unique_ptr|shared_ptr|make_unique|make_shared)\b",
    "ostream": r"std::(ostream|endl)\b",
    "sstream": r"std::(o|i)?stringstream\b",
    "string": r"std::(string|to_string)\b",
    "tuple": r"std::(tuple|tie|make_tuple|get)\b",
    "utility": r"std::(pair|make_pair|move|forward)\b",
    "vector": r"std::vector\b",
}


def _includes(src, text, gmock):
    code = mask_source(text)
    # <vesk/gmock.hpp> includes gMock's and GoogleTest's headers, and reports their failures.
    wanted = ["#include <vesk/gmock.hpp>"] if gmock else []
    wanted.append("#include <vesk/test.hpp>")
    for header, pattern in STANDARD_HEADERS.items():
        if re.search(pattern, code) and not re.search(rf"#\s*include\s*<{header}>", text):
            wanted.append(f"#include <{header}>")
    first = min((m.start() for m in (INCLUDE.search(text), GMOCK_INCLUDE.search(text)) if m), default=None)
    if first is None:
        raise PortError(src.path, 1, "#include <gtest/gtest.h>", "not found: is this a GoogleTest source?")
    # The lines after the includes keep their numbers.
    if len(wanted) > 1:
        wanted.append(f"#line {text.count(chr(10), 0, first) + 2}")
    end = text.index("\n", first) if "\n" in text[first:] else len(text)
    rest = GMOCK_INCLUDE.sub("", INCLUDE.sub("", text[end:]))
    return text[:first] + "\n".join(wanted) + rest


def port(path, text):
    return GTestRewriter(Source(path, text)).run()


if __name__ == "__main__":
    sys.exit(portmain.main(port, __doc__))
