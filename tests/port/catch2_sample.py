#!/usr/bin/env python3
"""The option parser's Catch2 suite (tests/port/catch2_sample) moved to vesk by
tools/port/catch2_to_vesk.py alone.

    tests/port/catch2_sample.py [--work DIR] [--jobs N]

Ports the suite (no hand edits), builds it against Catch2 and the port against vesk, runs both
and compares: the same tests with the same outcomes, and every leaf section Catch2 ran is one
that vesk ran. Then the same with a few checks mutated in a copy (the port made from the mutated
copy): both fail in the same tests and sections, and vesk's report names the expression, the
values and the section. Exits non-zero on any difference.
"""

import argparse
import os
import shutil
import subprocess
import sys
import re
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUITE = os.path.join(HERE, "catch2_sample")
sys.path.insert(0, HERE)
import compare  # noqa: E402

# The check as written, as mutated, the test and the leaf section that then fail, and what vesk's
# report of the test must hold.
MUTATIONS = [
    ('{"an inline value", {"--level=4"}, "4"}', '{"an inline value", {"--level=4"}, "5"}',
     "options take their values", "an inline value",
     ['result.text("level") == row.level', '"4" == "5"', "an inline value"]),
    ('REQUIRE(result.count("verbose") == 2);', 'REQUIRE(result.count("verbose") == 3);',
     "flags are counted", "short flags / bundled",
     ['result.count("verbose") == 3', "2 == 3", "short flags / bundled"]),
    ("Approx(0.31).epsilon(0.05)", "Approx(0.31).epsilon(0.01)",
     "numbers are read within a tolerance", "a sum of tenths",
     ["ratio == vesk::approx(0.31).epsilon(0.01)", "0.3", "a sum of tenths"]),
    ('REQUIRE_THROWS_AS(parser.parse({"--level"}), options::missing_value);',
     'REQUIRE_THROWS_AS(parser.parse({"--level"}), options::unknown_option);',
     "bad command lines are refused", "an option without its value",
     ["options::unknown_option", "options::missing_value", "an option without its value"]),
]


def vesk_names(source):
    """{Catch2's name: the port's} where they differ: TEST_CASE_METHOD(F, "n") is `F::n`."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    return {name: f"{fixture}::{name}" for fixture, name in re.findall(r'TEST_CASE_METHOD\((\w+),\s*"([^"]*)"', text)}


def catch2_outcomes(executable, work, names):
    """({test: (outcome, failure text)}, {(test, leaf section path): failed}, {test: tags}) of a
    Catch2 run, by the port's names of the tests."""
    report = os.path.join(work, os.path.basename(executable) + ".xml")
    subprocess.run([executable, "-r", "xml", "-o", report], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    tests, leaves, tags = {}, {}, {}
    for case in ElementTree.parse(report).getroot().iter("TestCase"):
        name = names.get(case.get("name"), case.get("name"))
        tags[name] = sorted(t for t in re.findall(r"\[([^\]]*)\]", case.get("tags", "")) if not t.startswith("!"))
        failures = []
        for expression in case.iter("Expression"):
            if expression.get("success") == "false":
                failures.append(expression.findtext("Original", "").strip())
        for exception in case.iter("Exception"):
            failures.append((exception.text or "").strip())
        ok = case.find("OverallResult").get("success") == "true"
        tests[name] = ("ok" if ok else "failed", "\n".join(failures))
        runs = {}
        for section in case.findall("Section"):
            for path, failed in _leaves(section, []):
                runs[path] = runs.get(path, False) or failed
        # A run that entered a section and found no new section in it (after a failure ended an
        # earlier run there) is no leaf of its own.
        for path, failed in runs.items():
            if not any(other.startswith(path + " / ") for other in runs):
                leaves[(name, path)] = failed
    return tests, leaves, tags


def _leaves(section, above):
    path = above + [section.get("name")]
    children = section.findall("Section")
    if not children:
        results = section.find("OverallResults")
        yield " / ".join(path), int(results.get("failures")) > 0
    for child in children:
        yield from _leaves(child, path)


def prepare(work):
    for variant in ("as_written", "mutated"):
        os.makedirs(os.path.join(work, variant, "original"))
        shutil.copy(os.path.join(SUITE, "options_test.cpp"), os.path.join(work, variant, "original"))
    path = os.path.join(work, "mutated", "original", "options_test.cpp")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for before, after, *_ in MUTATIONS:
        if text.count(before) != 1:
            raise SystemExit(f"`{before}` occurs {text.count(before)} times in the suite, expected once")
        text = text.replace(before, after)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    for variant in ("as_written", "mutated"):
        out = os.path.join(work, variant, "ported")
        os.makedirs(out)
        result = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools/port/catch2_to_vesk.py"),
             os.path.join(work, variant, "original", "options_test.cpp"), "-o", out],
            capture_output=True, text=True, check=False,
        )
        if result.returncode != 0:
            raise SystemExit(f"the rewrite failed on the {variant} suite:\n{result.stderr}")


def build(work, jobs):
    build_dir = os.path.join(work, "build")
    subprocess.run(
        ["cmake", "-S", SUITE, "-B", build_dir, "-G", "Ninja", f"-DVESK_SOURCE_DIR={ROOT}",
         f"-DPORT_WORK={work}", "-DPORT_VARIANTS=as_written;mutated"],
        check=True, stdout=subprocess.DEVNULL,
    )
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return build_dir


def run_variant(build_dir, work, variant):
    paths = {}
    ours = compare.vesk_outcomes(os.path.join(build_dir, f"{variant}_vesk_options"), work, paths)
    names = vesk_names(os.path.join(work, variant, "original", "options_test.cpp"))
    theirs, leaves, tags = catch2_outcomes(os.path.join(build_dir, f"{variant}_catch2_options"), work, names)
    expected, fragments = None, {}
    problems = []
    # Every leaf section Catch2 ran, vesk ran, with the same outcome.
    if paths != leaves:
        problems.append(f"{variant}: the port's leaf sections {sorted(paths.items())}, Catch2's {sorted(leaves.items())}")
    # Catch2's tags, but for its flags, are the port's.
    vesk_tags = {name: sorted(t) for name, t in compare.vesk_tags(os.path.join(build_dir, f"{variant}_vesk_options")).items()}
    if vesk_tags != tags:
        problems.append(f"{variant}: the port's tags {vesk_tags}, Catch2's {tags}")
    failed_leaves = sorted(key for key, failed in leaves.items() if failed)
    if variant == "mutated":
        expected = [m[2] for m in MUTATIONS]
        for _, _, test, _, texts in MUTATIONS:
            fragments.setdefault(test, []).extend(texts)
        wanted = sorted((m[2], m[3]) for m in MUTATIONS)
        if failed_leaves != wanted:
            problems.append(f"{variant}: Catch2 failed in {failed_leaves}, expected {wanted}")
    elif failed_leaves:
        problems.append(f"{variant}: Catch2 failed in {failed_leaves}")
    problems += compare.compare(variant, ours, theirs, expected, fragments, lines=False)
    if not problems:
        print(compare.summary(f"{variant} options_test.cpp", ours) + f"; {len(leaves)} leaf sections in both, "
              f"{sum(leaves.values())} failed")
    if variant == "mutated" and not problems:
        for _, _, test, _, _ in MUTATIONS:
            print(f"  Catch2's failed check in {test}: {theirs[test][1].splitlines()[0]}")
        print(f"  vesk's report of {MUTATIONS[0][2]}:\n    " +
              compare.first_failure_lines(ours[MUTATIONS[0][2]][1], 8).replace("\n", "\n    "))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", help="a folder to work in (kept); a temporary one by default")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="vesk-port-catch2-")
    problems = []
    try:
        prepare(work)
        build_dir = build(work, args.jobs)
        for variant in ("as_written", "mutated"):
            problems += run_variant(build_dir, work, variant)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
