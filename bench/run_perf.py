#!/usr/bin/env python3
"""Whole-process measures of the runner, each program beside its reference in one interleaved run.

Every round runs each program of a row once, in turn, so that the machine's load drifts over all
of them alike; the median over the rounds is reported, with the ratio to the row's reference.
Wall time comes from the parent's clock, processor time (user + system, the child's and its
threads') from the kernel's account of the child. Peak memory comes from GNU time (/usr/bin/time): a
child spawned by this script would report this interpreter's peak as its own, since the kernel
carries the peak across exec. Standard output goes to /dev/null (never a terminal).

Usage: python3 bench/run_perf.py [--rounds N]
                                 [--only startup,selection,overhead,peers,memory,listing]
Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench); VESK_BENCH_BEFORE_DIR,
a bench build of another revision (built beforehand): every runner row then also runs that
build's program, in the same rounds (ratios stay relative to each row's reference).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VESK_BENCH_BUILD_DIR", os.path.join(ROOT, "build", "bench"))
BIN = os.path.join(BUILD, "bench")
BEFORE = os.environ.get("VESK_BENCH_BEFORE_DIR")
TARGETS = ["vesk-gemm-e2e", "empty_program", "floor", "many_tests", "gtest_many"]


def build():
    subprocess.run(["cmake", "--preset", "bench", "-B", BUILD], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", *TARGETS], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def run_once(argv, env, with_memory):
    """Seconds of wall time, seconds of processor time and peak resident kilobytes (0 unless
    `with_memory`) of one run."""
    merged = dict(os.environ)
    for name in [n for n in merged if n.startswith("VESK_")]:
        del merged[name]
    merged.update(env)
    report = os.path.join(BUILD, "peak-memory.txt")
    if with_memory:
        argv = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, merged,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 101):
        sys.exit("%s ended with status %d" % (" ".join(argv[:8]), code))
    peak = int(open(report).read().split()[-1]) if with_memory else 0
    return elapsed, usage.ru_utime + usage.ru_stime, peak


def compare(title, programs, rounds, with_memory=False, with_cpu=False):
    """programs: (label, argv, env); the first is the reference. `with_cpu` adds the processor
    time's median and ratio, and each ratio's range over the rounds (a round's program against
    the same round's reference)."""
    for _, argv, env in programs:  # warm-up
        run_once(argv, env, with_memory)
    times = {label: [] for label, _, _ in programs}
    cpu = {label: [] for label, _, _ in programs}
    memory = {label: [] for label, _, _ in programs}
    for _ in range(rounds):
        for label, argv, env in programs:
            elapsed, processor, rss = run_once(argv, env, with_memory)
            times[label].append(elapsed)
            cpu[label].append(processor)
            memory[label].append(rss)
    print("\n%s (%d rounds)" % (title, rounds))
    reference_label = programs[0][0]
    if with_cpu:
        print("  %-44s %9s %7s %13s %9s %7s %13s" % ("program", "wall ms", "ratio", "range",
                                                       "cpu ms", "ratio", "range"))
    else:
        print("  %-52s %10s %8s %10s" % ("program", "median ms", "ratio", "peak MB"))
    reference = statistics.median(times[reference_label])
    reference_cpu = statistics.median(cpu[reference_label])
    result = {}
    for label, _, _ in programs:
        median = statistics.median(times[label])
        peak = max(memory[label]) / 1024
        result[label] = (median, peak)
        if with_cpu:
            processor = statistics.median(cpu[label])
            print("  %-44s %9.2f %7.2f %13s %9.2f %7.2f %13s" % (
                label, median * 1e3, median / reference,
                ratio_range(times[label], times[reference_label]), processor * 1e3,
                processor / reference_cpu, ratio_range(cpu[label], cpu[reference_label])))
        else:
            print("  %-52s %10.2f %8.2f %10s" % (label, median * 1e3, median / reference,
                                                 "%.1f" % peak if with_memory else "-"))
    return result


def ratio_range(values, references):
    """The lowest and highest ratio of a round's value to the same round's reference."""
    ratios = [v / r for v, r in zip(values, references) if r > 0]
    return "%.2f-%.2f" % (min(ratios), max(ratios)) if ratios else "-"


def bench(name):
    return os.path.join(BIN, name)


def with_before(programs):
    """Each runner row (many_tests, vesk-gemm-e2e), followed by the same row run by the BEFORE
    build."""
    if not BEFORE:
        return programs
    runners = {bench("many_tests"): os.path.join(BEFORE, "bench", "many_tests"),
               os.path.join(BUILD, "vesk-gemm-e2e"): os.path.join(BEFORE, "vesk-gemm-e2e")}
    rows = []
    for label, argv, env in programs:
        rows.append((label, argv, env))
        if argv[0] in runners:
            rows.append((label + " (before)", [runners[argv[0]]] + argv[1:], env))
    return rows


def many(count, extra_env=None):
    env = {"VESK_BENCH_TESTS": str(count)}
    env.update(extra_env or {})
    return env


def startup(rounds):
    gemm = os.path.join(BUILD, "vesk-gemm-e2e")
    compare("Start-up: the self-test vs an empty C++ program", with_before([
        ("empty program (libstdc++)", [bench("empty_program")], {}),
        ("vesk-gemm-e2e", [gemm], {}),
        ("vesk-gemm-e2e --help", [gemm, "--help"], {}),
        ("vesk-gemm-e2e --list", [gemm, "--list"], {}),
    ]), rounds * 10)


def selection(rounds):
    prog = bench("many_tests")
    none = ["other::case_%06d" % i for i in range(10_000)]
    compare("Selecting nothing from 100,000 tests", with_before([
        ("one filter", [prog, "nothing-matches"], many(100_000)),
        ("--exact, 1,000 names", [prog, "--exact", *none[:1000]], many(100_000)),
        ("--exact, 10,000 names", [prog, "--exact", *none], many(100_000)),
        ("10,000 substring filters", [prog, *none], many(100_000)),
        ("10,000 --skip patterns and one filter",
         [prog, "nothing-matches"] + [a for n in none for a in ("--skip", n)], many(100_000)),
    ]), rounds)


def overhead(rounds):
    prog, floor = bench("many_tests"), bench("floor")
    threads = str(os.cpu_count() or 1)
    compare("10,000 trivial tests vs the floor", with_before([
        ("floor", [floor, "--tests", "10000", "--threads", threads], {}),
        ("runner", [prog], many(10_000)),
    ]), rounds)
    compare("100,000 trivial tests vs the floor", with_before([
        ("floor", [floor, "--tests", "100000", "--threads", threads], {}),
        ("runner", [prog], many(100_000)),
    ]), max(1, rounds // 3))
    compare("10,000 trivial tests on one thread vs a one-thread floor", with_before([
        ("floor, 1 thread", [floor, "--tests", "10000", "--threads", "1"], {}),
        ("runner --test-threads 1", [prog, "--test-threads", "1"], many(10_000)),
    ]), rounds)


def peers(rounds):
    """Trivial tests at default settings beside GoogleTest (serial, one process) and the floors of
    a thread per test (bench/floor.cpp: with a runner thread, on one processor, and started by
    several launchers at once, the least a thread per test costs); one thread beside a bare
    create-and-join per test."""
    prog, floor, gtest = bench("many_tests"), bench("floor"), bench("gtest_many")
    threads = str(os.cpu_count() or 1)
    launchers = str(min(4, os.cpu_count() or 1))
    for count, share in ((10_000, 1), (100_000, 3)):
        compare("%s trivial tests vs GoogleTest" % format(count, ","), with_before([
            ("GoogleTest", [gtest, "--tests", str(count)], {}),
            ("runner", [prog], many(count)),
            ("floor, %s threads" % threads, [floor, "--tests", str(count), "--threads", threads],
             {}),
            ("floor, %s threads, one processor" % threads,
             [floor, "--tests", str(count), "--threads", threads, "--one-processor"], {}),
            ("thread floor, %s launchers" % launchers,
             [floor, "--tests", str(count), "--launchers", launchers], {}),
        ]), max(1, rounds // share), with_cpu=True)
    compare("10,000 trivial tests, --test-threads 1, vs a one-thread floor", with_before([
        ("floor, 1 thread", [floor, "--tests", "10000", "--threads", "1"], {}),
        ("runner --test-threads 1", [prog, "--test-threads", "1"], many(10_000)),
        ("floor, 1 thread, one processor",
         [floor, "--tests", "10000", "--threads", "1", "--one-processor"], {}),
        ("GoogleTest", [gtest, "--tests", "10000"], {}),
    ]), rounds, with_cpu=True)


def memory(rounds):
    prog = bench("many_tests")
    threads = os.cpu_count() or 1
    megabyte = {"VESK_BENCH_PRINT_BYTES": str(1 << 20)}
    result = compare("1,000 passing tests printing 1 MB each, output never shown", [
        ("pretty", [prog], many(1000, megabyte)),
        ("junit", [prog, "-Zunstable-options", "--format", "junit"],
         many(1000, dict(megabyte, VESK_BOOTSTRAP="1"))),
    ], max(1, rounds // 3), with_memory=True)
    goal = 1.25 * threads + 10
    for label, (_, peak) in result.items():
        print("  %s: peak %.1f MB, goal %.1f MB (1.25 x %d tests of 1 MB running at once + 10 MB)"
              % (label, peak, goal, threads))
    small, large = 1000, 100_000
    per_test = compare("Memory per registered test (100,000 tests vs 1,000)", with_before([
        ("1,000 tests", [prog], many(small)),
        ("100,000 tests", [prog], many(large)),
        ("100,000 tests, junit", [prog, "-Zunstable-options", "--format", "junit"],
         many(large, {"VESK_BOOTSTRAP": "1"})),
        ("100,000 tests, shuffled", [prog, "-Zunstable-options", "--shuffle"],
         many(large, {"VESK_BOOTSTRAP": "1"})),
        ("100,000 tests, --list", [prog, "--list"], many(large)),
    ]), max(1, rounds // 3), with_memory=True)
    for label, (_, peak) in per_test.items():
        base = per_test["1,000 tests (before)" if label.endswith("(before)") else "1,000 tests"][1]
        if not label.startswith("1,000 tests"):
            print("  %s: %.2f KB per test (goal 0.5)" % (label, (peak - base) * 1024 / (large - small)))


def listing(rounds):
    prog = bench("many_tests")
    trace = subprocess.run(["strace", "-f", "-c", "-e", "trace=write", prog, "--list"],
                           env=dict(os.environ, VESK_BENCH_TESTS="100000"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    calls = [line.split() for line in trace.stderr.splitlines() if line.endswith(" write")]
    print("\n--list of 100,000 tests: %s write calls" % (calls[0][3] if calls else "(strace missing)"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--only", default="startup,selection,overhead,peers,memory,listing")
    args = parser.parse_args()
    build()
    print("machine: %d processors" % (os.cpu_count() or 1))
    for name in args.only.split(","):
        {"startup": startup, "selection": selection, "overhead": overhead, "peers": peers,
         "memory": memory, "listing": listing}[name](args.rounds)


if __name__ == "__main__":
    main()
