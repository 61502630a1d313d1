#!/usr/bin/env python3
"""GoogleTest's own sample suites moved to vesk by tools/port/gtest_to_vesk.py alone.

    tests/port/gtest_samples.py [--work DIR] [--jobs N]

Copies the samples Debian's googletest package ships, and tests/port/gmock_sample's suite with
gMock mocks, ports them (no hand edits), builds each suite against GoogleTest and its port against
vesk (the mocks' suite against vesk::gmock), runs both and compares: the same tests, the same
outcomes. Then the same with a few checks mutated in a copy (the port made from the mutated
copy): both fail in the same tests, and vesk's report of each names the expression and the values.
sample9 and sample10 test GoogleTest's listener API, which is no test of the code: the rewrite
must refuse them, naming the construct. Exits non-zero on any difference.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import compare  # noqa: E402

SAMPLES_DIR = "/usr/src/googletest/googletest/samples"
# The samples' suites by number, and a suite with gMock mocks of tests/port/gmock_sample.
PORTED = [1, 2, 3, 4, 5, 6, 7, 8, "store"]
GMOCK_SUITE = os.path.join(HERE, "gmock_sample", "store_unittest.cc")
# The samples the rewrite must refuse, and what its error names.
REFUSED = {9: "testing::EmptyTestEventListener", 10: "testing::EmptyTestEventListener"}

# sample, the check as written, as mutated, how often it occurs, the tests that then fail (by
# vesk's names) and what each of their vesk reports must hold.
MUTATIONS = [
    (1, "EXPECT_EQ(40320, Factorial(8));", "EXPECT_EQ(40321, Factorial(8));", 1,
     ["FactorialTest::Positive"], ["40321 == Factorial(8)", "with expansion: 40321 == 40320"]),
    (2, "EXPECT_EQ(0u, s.Length());", "EXPECT_EQ(1u, s.Length());", 1,
     ["MyString::DefaultConstructor"], ["1u == s.Length()", "with expansion: 1 == 0"]),
    (3, "ASSERT_TRUE(n != nullptr);\n  EXPECT_EQ(1, *n);", "ASSERT_TRUE(n == nullptr);\n  EXPECT_EQ(1, *n);", 1,
     ["QueueTestSmpl3::Dequeue"], ["n == nullptr"]),
    (5, "EXPECT_TRUE(end_time - start_time_ <= 5)", "EXPECT_TRUE(end_time - start_time_ < 0)", 1,
     ["IntegerFunctionTest::Factorial", "IntegerFunctionTest::IsPrime", "QueueTest::DefaultConstructor",
      "QueueTest::Dequeue"], ["end_time - start_time_ < 0", "The test took too long."]),
    (6, "EXPECT_EQ(131, this->table_->GetNextPrime(128));", "EXPECT_EQ(137, this->table_->GetNextPrime(128));", 2,
     [f"{suite}::CanGetNextPrime<{table}>" for suite in ("PrimeTableTest", "OnTheFlyAndPreCalculated::PrimeTableTest2")
      for table in ("OnTheFlyPrimeTable", "PreCalculatedPrimeTable")],
     ["137 == this->table_->GetNextPrime(128)", "with expansion: 137 == 131"]),
    (7, "EXPECT_FALSE(table_->IsPrime(100));", "EXPECT_FALSE(table_->IsPrime(101));", 1,
     [f"OnTheFlyAndPreCalculated::PrimeTableTestSmpl7::ReturnsFalseForNonPrimes::{i}" for i in range(2)],
     ["!table_->IsPrime(101)"]),
    (8, "EXPECT_TRUE(table_->IsPrime(131));", "EXPECT_TRUE(table_->IsPrime(133));", 1,
     [f"MeaningfulTestParameters::PrimeTableTest::ReturnsTrueForPrimes::{i}" for i in range(4)],
     ["table_->IsPrime(133)"]),
    # gMock's failures, which vesk::gmock reports: a call no expectation matches, and the
    # expectation it missed.
    ("store", 'EXPECT_CALL(store, put("b", 2))', 'EXPECT_CALL(store, put("b", 3))', 1,
     ["SaverTest::PutsEachRow"], ['put("b", 3)', "Unexpected mock function call"]),
]


def source_name(sample):
    return f"sample{sample}_unittest.cc" if isinstance(sample, int) else f"{sample}_unittest.cc"


def port(sources, out):
    os.makedirs(out, exist_ok=True)
    return subprocess.run(
        [sys.executable, os.path.join(ROOT, "tools/port/gtest_to_vesk.py"), *sources, "-o", out],
        capture_output=True, text=True, check=False,
    )


def prepare(work):
    """as_shipped/ and mutated/, each with original/ and ported/."""
    for variant in ("as_shipped", "mutated"):
        shutil.copytree(SAMPLES_DIR, os.path.join(work, variant, "original"))
        shutil.copy(GMOCK_SUITE, os.path.join(work, variant, "original"))
    for sample, before, after, count, _, _ in MUTATIONS:
        path = os.path.join(work, "mutated", "original", source_name(sample))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if text.count(before) != count:
            raise SystemExit(f"sample{sample}: `{before}` occurs {text.count(before)} times, expected {count}")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(before, after))
    for variant in ("as_shipped", "mutated"):
        original = os.path.join(work, variant, "original")
        sources = [os.path.join(original, source_name(n)) for n in PORTED]
        result = port(sources, os.path.join(work, variant, "ported"))
        if result.returncode != 0:
            raise SystemExit(f"the rewrite failed on the {variant} samples:\n{result.stderr}")


def check_refused(work):
    problems = []
    for sample, construct in REFUSED.items():
        source = os.path.join(SAMPLES_DIR, f"sample{sample}_unittest.cc")
        result = port([source], os.path.join(work, "refused"))
        if result.returncode != 1 or f"{source}:" not in result.stderr or construct not in result.stderr:
            problems.append(f"sample{sample}: the rewrite should refuse it naming {construct}: {result.stderr!r}")
        else:
            print(f"sample{sample}: refused, as it should be: {result.stderr.strip()}")
    return problems


def build(work, jobs):
    build_dir = os.path.join(work, "build")
    subprocess.run(
        ["cmake", "-S", HERE, "-B", build_dir, "-G", "Ninja", f"-DVESK_SOURCE_DIR={ROOT}",
         f"-DPORT_WORK={work}", "-DPORT_VARIANTS=as_shipped;mutated",
         "-DPORT_SAMPLES=" + ";".join(str(n) for n in PORTED if isinstance(n, int))],
        check=True, stdout=subprocess.DEVNULL,
    )
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return build_dir


def run_variant(build_dir, work, variant):
    problems = []
    mutations = {m[0]: m for m in MUTATIONS} if variant == "mutated" else {}
    for n in PORTED:
        suite = f"sample{n}" if isinstance(n, int) else n
        ours = compare.vesk_outcomes(os.path.join(build_dir, f"{variant}_vesk_{suite}"), work)
        theirs = compare.gtest_outcomes(os.path.join(build_dir, f"{variant}_gtest_{suite}"), work)
        label = f"{variant} {suite}"
        expected, fragments = [], {}
        if n in mutations:
            expected = mutations[n][4]
            fragments = {name: mutations[n][5] for name in expected}
        found = compare.compare(label, ours, theirs, expected, fragments)
        problems += found
        if not found:
            print(compare.summary(label, ours))
        if n in mutations and not found:
            name = expected[0]
            print(f"  GoogleTest's report of {name}:\n    " +
                  compare.first_failure_lines(theirs[name][1]).replace("\n", "\n    "))
            print(f"  vesk's report:\n    " + compare.first_failure_lines(ours[name][1], 8).replace("\n", "\n    "))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", help="a folder to work in (kept); a temporary one by default")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    if not os.path.isdir(SAMPLES_DIR):
        message = f"{SAMPLES_DIR} is missing: install Debian's googletest package"
        if os.environ.get("CI"):
            raise SystemExit(message)
        print(f"skipped: {message}")
        return 0
    work = args.work or tempfile.mkdtemp(prefix="vesk-port-")
    try:
        prepare(work)
        problems = check_refused(work)
        build_dir = build(work, args.jobs)
        for variant in ("as_shipped", "mutated"):
            problems += run_variant(build_dir, work, variant)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
