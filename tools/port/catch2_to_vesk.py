#!/usr/bin/env python3
"""Rewrites Catch2 sources (v2 and v3 names) to vesk, by the rules of docs/migrating.md.

    tools/port/catch2_to_vesk.py SOURCE... [-o OUTDIR]     (or --in-place)

Each source is rewritten whole or not at all: a construct with no mechanical form stops the
rewrite with `file:line: construct: why` on standard error and exit status 1, so that no check is
ever dropped in silence. Every line keeps its number.
"""

import re
import sys

from cxxsource import PortError, Rewriter, Source, negation
import portmain

# Each macro a rewrite refuses, and why.
NO_FORM = {
    "GENERATE": "generators have no mechanical form: a VESK_TEST_EACH over the values",
    "TEMPLATE_TEST_CASE": "name the typed test by an identifier: VESK_TEST_TYPES(name, T, vesk::types<...>)",
    "TEMPLATE_PRODUCT_TEST_CASE": "has no vesk form",
    "TEMPLATE_LIST_TEST_CASE": "name the typed test by an identifier: VESK_TEST_TYPES(name, T, vesk::types<...>)",
    "SCENARIO": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "GIVEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "WHEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "THEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "AND_GIVEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "AND_WHEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "AND_THEN": "the BDD macros have no mechanical form: TEST_CASE and SECTION",
    "REQUIRE_THAT": "matchers have no mechanical form: vesk's text checks (docs/migrating.md)",
    "CHECK_THAT": "matchers have no mechanical form: vesk's text checks (docs/migrating.md)",
    "REQUIRE_THROWS_WITH": "an exception's text: check_throws<E> and a check of what() in a catch",
    "CHECK_THROWS_WITH": "an exception's text: check_throws<E> and a check of what() in a catch",
    "REQUIRE_THROWS_MATCHES": "matchers have no mechanical form",
    "CHECK_THROWS_MATCHES": "matchers have no mechanical form",
    "CHECK_NOFAIL": "a check that cannot fail the test has no vesk form",
    "CHECKED_IF": "has no vesk form",
    "CHECKED_ELSE": "has no vesk form",
    "UNSCOPED_INFO": "context outlives its scope in vesk only as a variable: vesk::context",
    "WARN": "a message that is no check has no vesk form: print it",
    "STATIC_REQUIRE": "static_assert",
    "STATIC_CHECK": "static_assert",
    "BENCHMARK": "VESK_BENCH is written by hand",
    "METHOD_AS_TEST_CASE": "has no vesk form",
    "REGISTER_TEST_CASE": "has no vesk form",
    "ANON_TEST_CASE": "has no vesk form",
    "TEST_CASE_PERSISTENT_FIXTURE": "has no vesk form",
}
CATCH_NAME = re.compile(r"(CATCH|REQUIRE|CHECK|TEST_CASE|SECTION|INFO|CAPTURE|FAIL|SUCCEED|SKIP)\w*|Catch")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]catch2/[\w/.]+[>"][ \t]*$', re.M)
CONFIG = re.compile(r"^[ \t]*#[ \t]*define[ \t]+CATCH_CONFIG_\w+.*$", re.M)


class Catch2Rewriter(Rewriter):
    def handle(self, name, pos):
        src = self.src
        after = src.skip_space(pos + len(name))
        followed_by_call = after < len(src.mask) and src.mask[after] == "("
        if name in NO_FORM and followed_by_call:
            raise src.error(pos, name, NO_FORM[name])
        if name == "using":
            return self.using(pos)
        if name == "Catch":
            return self.catch_name(pos)
        if name == "Approx" and followed_by_call:
            return self.approx(pos, after, pos + len(name))
        handler = getattr(self, "m_" + name, None)
        if handler is not None and followed_by_call:
            return handler(name, pos, after)
        if CATCH_NAME.fullmatch(name) and followed_by_call and name not in ("CHECK", "REQUIRE"):
            raise src.error(pos, name, "has no mechanical vesk form")
        return None

    def using(self, pos):
        m = re.compile(r"using\s+(namespace\s+)?(::\s*)?Catch\b[^;]*;").match(self.src.mask, pos)
        if not m:
            return None
        if m.group(1):
            raise self.src.error(pos, "using namespace Catch", "name Catch's constructs one by one")
        return m.end(), ""

    def catch_name(self, pos):
        src = self.src
        m = re.compile(r"Catch\s*::\s*Approx\s*\(").match(src.mask, pos)
        if m:
            return self.approx(pos, m.end() - 1, m.end() - 1)
        raise src.error(pos, src.text[pos : pos + 40].split("(")[0].split("\n")[0], "has no mechanical vesk form")

    def approx(self, pos, after, name_end):
        """Approx(x), with .epsilon() and .margin() as they are; .scale() has no vesk form."""
        spans, end = self.src.arguments(after)
        if len(spans) != 1:
            raise self.src.error(pos, "Approx", "takes one value")
        m = re.compile(r"\s*\.\s*(\w+)").match(self.src.mask, end)
        if m and m.group(1) not in ("epsilon", "margin"):
            raise self.src.error(pos, f"Approx(...).{m.group(1)}", "has no vesk form")
        return end, f"vesk::approx({self.span_text(spans[0])})"

    # --- tests and sections --------------------------------------------------------------------

    def attributes(self, pos, tags_span):
        """vesk's attributes for Catch2's tags: `[.]` and `[!hide]` hide a test (`[.db]` hides it
        and tags it `db`), `[!shouldfail]` expects it to fail, `[!throws]`, `[!nonportable]` and
        `[!benchmark]` go (they select nothing vesk runs by), and every other tag is a vesk tag."""
        if tags_span is None:
            return ""
        if not self.src.is_string_literal(*tags_span):
            raise self.src.error(pos, "TEST_CASE", "the tags must be a string literal")
        tags = re.findall(r"\[([^\]]*)\]", self.src.text[tags_span[0] : tags_span[1]])
        attributes, names = [], []
        if any(t.startswith(".") or t == "!hide" for t in tags):
            attributes.append('vesk::ignore("hidden")')
        if "!shouldfail" in tags:
            attributes.append("vesk::expect_failure()")
        if "!mayfail" in tags:
            raise self.src.error(pos, "[!mayfail]", "a test whose failure does not count has no vesk form")
        for tag in tags:
            tag = tag.removeprefix(".")
            if not tag or tag in ("!hide", "!shouldfail", "!throws", "!nonportable", "!benchmark"):
                continue
            if not re.fullmatch(r"[A-Za-z0-9_.:-]+", tag):
                raise self.src.error(pos, f"[{tag}]", "a vesk tag is ASCII letters, digits, `_`, `-`, `.` and `:`")
            names.append(_literal(tag))
        if names:
            attributes.append(f"vesk::tags({', '.join(names)})")
        return "".join(f", {a}" for a in attributes)

    def m_TEST_CASE(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if not 1 <= len(spans) <= 2 or not self.src.is_string_literal(*spans[0]):
            raise self.src.error(pos, name, "takes its name as a string literal, then its tags")
        title = self.src.text[spans[0][0] : spans[0][1]]
        attributes = self.attributes(pos, spans[1] if len(spans) == 2 else None)
        return end, f"VESK_TEST_NAMED({title}{attributes})"

    def m_TEST_CASE_METHOD(self, name, pos, after):
        spans, end = self.src.arguments(after)
        if not 2 <= len(spans) <= 3 or not self.src.is_string_literal(*spans[1]):
            raise self.src.error(pos, name, "takes a fixture, its name as a string literal, then its tags")
        fixture, title = (self.src.text[a:b] for a, b in spans[:2])
        attributes = self.attributes(pos, spans[2] if len(spans) == 3 else None)
        return end, f"VESK_TEST_F_NAMED({fixture}, {title}{attributes})"

    def m_DYNAMIC_SECTION(self, name, pos, after):
        # The streamed name's pieces, which VESK_SECTION joins as vesk::context does.
        pieces, end = self.message_pieces(after)
        return end, f"VESK_SECTION({', '.join(pieces)})"

    def m_SECTION(self, name, pos, after):
        # A second argument, the section's description, is documentation only.
        spans, end = self.src.arguments(after)
        if not 1 <= len(spans) <= 2:
            raise self.src.error(pos, name, "takes a name and a description")
        return end, f"VESK_SECTION({self.span_text(spans[0])})"

    # --- checks --------------------------------------------------------------------------------

    def whole(self, after):
        """A variadic macro's argument: the whole text between its parentheses."""
        end = self.src.closing(after)
        span = self.src.strip(after + 1, end - 1)
        return span, end

    def m_REQUIRE(self, name, pos, after):
        span, end = self.whole(after)
        return end, f"VESK_CHECK({self.span_text(span)})"

    def m_CHECK(self, name, pos, after):
        span, end = self.whole(after)
        return end, f"VESK_EXPECT({self.span_text(span)})"

    def m_REQUIRE_FALSE(self, name, pos, after):
        span, end = self.whole(after)
        return end, f"VESK_CHECK({negation(self, span)})"

    def m_CHECK_FALSE(self, name, pos, after):
        span, end = self.whole(after)
        return end, f"VESK_EXPECT({negation(self, span)})"

    def throwing(self, after, function, exception=None):
        spans, end = self.src.arguments(after)
        expression = self.span_text((spans[0][0], spans[-2 if exception else -1][1]))
        kind = f"<{self.span_text(spans[-1])}>" if exception else ""
        return end, f"vesk::{function}{kind}([&] {{ static_cast<void>({expression}); }})"

    def m_REQUIRE_THROWS(self, name, pos, after):
        return self.throwing(after, "check_throws")

    def m_CHECK_THROWS(self, name, pos, after):
        return self.throwing(after, "expect_throws")

    def m_REQUIRE_THROWS_AS(self, name, pos, after):
        return self.throwing(after, "check_throws", exception=True)

    def m_CHECK_THROWS_AS(self, name, pos, after):
        return self.throwing(after, "expect_throws", exception=True)

    def m_REQUIRE_NOTHROW(self, name, pos, after):
        return self.throwing(after, "check_no_throw")

    def m_CHECK_NOTHROW(self, name, pos, after):
        return self.throwing(after, "expect_no_throw")

    def message_pieces(self, after):
        span, end = self.whole(after)
        pieces = self.src.top_level_split(span[0], span[1], "<<") if span[0] < span[1] else []
        return [self.span_text(p) for p in pieces], end

    def explicit(self, name, pos, after, function, default):
        src = self.src
        span, end = self.whole(after)
        pieces = src.top_level_split(span[0], span[1], "<<") if span[0] < span[1] else []
        if not all(src.is_string_literal(a, b) for a, b in pieces):
            # The message as context of the failure it goes with.
            texts = ", ".join(self.span_text(p) for p in pieces)
            return end, f"{{ const auto vesk_message = vesk::context({texts}); {function}({default}); }}"
        return end, f"{function}({' '.join(self.span_text(p) for p in pieces) or default})"

    def m_FAIL(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::fail", "")

    def m_FAIL_CHECK(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::add_failure", "")

    def m_SKIP(self, name, pos, after):
        return self.explicit(name, pos, after, "vesk::skip", '"skipped"')

    def m_SUCCEED(self, name, pos, after):
        _, end = self.whole(after)
        return end, "static_cast<void>(0)"

    def m_INFO(self, name, pos, after):
        pieces, end = self.message_pieces(after)
        return end, f"const auto vesk_info_{self.src.line(pos)} = vesk::context({', '.join(pieces)})"

    def m_CAPTURE(self, name, pos, after):
        spans, end = self.src.arguments(after)
        parts = []
        for k, span in enumerate(spans):
            text = self.src.text[span[0] : span[1]]
            label = ("" if k == 0 else ", ") + f"{text} := "
            parts += [_literal(label), self.span_text(span)]
        return end, f"const auto vesk_capture_{self.src.line(pos)} = vesk::context({', '.join(parts)})"

    def run(self):
        text = super().run()
        return _includes(self.src, text)


def _literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _includes(src, text):
    """The first of Catch2's includes becomes vesk's, the others go (each leaving its line), and
    so do the CATCH_CONFIG_ defines: vesk::runner_main is the main."""
    first = INCLUDE.search(text)
    if first is None:
        raise PortError(src.path, 1, "#include <catch2/...>", "not found: is this a Catch2 source?")
    text = text[: first.start()] + "#include <vesk/test.hpp>" + INCLUDE.sub("", text[first.end() :])
    return CONFIG.sub("", text)


def port(path, text):
    return Catch2Rewriter(Source(path, text)).run()


if __name__ == "__main__":
    sys.exit(portmain.main(port, __doc__))
