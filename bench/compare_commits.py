#!/usr/bin/env python3
"""Commits of the runner side by side, beside GoogleTest and the floors, in the same rounds.

Each commit is checked out into a temporary git worktree and built alike (Release, -O2 -DNDEBUG,
benchmarks on, tests off). The benchmark programs (bench/*.cpp) of the working tree replace each
commit's own, so that both run the same workloads; what differs is the library. The programs that
do not use the runner (GoogleTest, the floors, the empty program) come from the second commit's
build (the last commit named). Every round runs each program of a row once, in an order that turns by one each round, so
that the machine's load drifts over all of them alike; the load average is read at each round's
start and printed with the row. Each ratio is the ratio of the medians, with the range of the
rounds' own ratios in brackets: a difference inside that range is noise.

Usage: python3 bench/compare_commits.py BASE [BASE...] NEW [--rounds N] [--only row,row]
                                       [--keep DIR]
  NEW is compared to each BASE; every commit's runner row to the peer of the row.
  rows: trivial, work, mixed, failing, single, startup, capture, sleepers, selection,
        discovery (all by default)
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ["vesk-gemm-e2e", "many_tests", "capture_print", "gtest_many", "floor",
            "empty_program"]
# Built where their headers are installed; gtest_macros where the commit's build has it.
PEERS = ["doctest_many", "catch2_many", "gtest_macros"]
PROCESSORS = len(os.sched_getaffinity(0))
MACROS = "GoogleTest, TEST macros"
LANES = max(1, min(8, (PROCESSORS + 2) // 4))  # as the runner has (lane_count), at least 1


def git(*args, cwd=ROOT):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout.strip()


def build(commit, where):
    """Checks `commit` out into `where` with the working tree's benchmark programs, builds it;
    returns its build directory."""
    source = os.path.join(where, "src")
    if not os.path.isdir(source):
        git("worktree", "add", "--detach", source, commit)
    for name in os.listdir(os.path.join(ROOT, "bench")):
        mine, theirs = os.path.join(ROOT, "bench", name), os.path.join(source, "bench", name)
        # A kept build stays built: an unchanged program is not copied again.
        if name.endswith((".cpp", ".hpp")) and not (os.path.exists(theirs) and
                                                    filecmp.cmp(mine, theirs, shallow=False)):
            shutil.copy(mine, theirs)
    out = os.path.join(where, "build")
    subprocess.run(["cmake", "-S", source, "-B", out, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=g++",
                    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
                    "-DVESK_BUILD_BENCHMARKS=ON", "-DVESK_BUILD_TESTS=OFF", "-DVESK_WERROR=OFF",
                    "-DVESK_BENCH_GTEST_MACROS=ON", "-DVESK_BENCH_DISCOVERY=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out, "-j3", "--target", *PROGRAMS], check=True,
                   stdout=subprocess.DEVNULL)
    for peer in PEERS + ["discovery_vesk"]:
        subprocess.run(["cmake", "--build", out, "-j3", "--target", peer],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def run_once(argv, env, pipe):
    """Wall and processor seconds (user + system, threads included) of one run, its standard
    output to /dev/null or to a pipe this process drains."""
    merged = {k: v for k, v in os.environ.items() if not k.startswith("VESK_")}
    merged.update(env)
    null = os.open(os.devnull, os.O_WRONLY)
    read_end = write_end = None
    actions = [(os.POSIX_SPAWN_DUP2, null, 2)]
    if pipe:
        read_end, write_end = os.pipe()
        actions.append((os.POSIX_SPAWN_DUP2, write_end, 1))
        actions.append((os.POSIX_SPAWN_CLOSE, read_end))
    else:
        actions.append((os.POSIX_SPAWN_DUP2, null, 1))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, merged, file_actions=actions)
    if pipe:
        os.close(write_end)
        while os.read(read_end, 1 << 16):
            pass
        os.close(read_end)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(null)
    code = os.waitstatus_to_exitcode(status)
    if code < 0:  # A failing run's status is each program's own; a signal is not.
        sys.exit("%s ended by signal %d" % (" ".join(argv), -code))
    return elapsed, usage.ru_utime + usage.ru_stime


def ratio(values, references):
    ratios = [v / r for v, r in zip(values, references)]
    return "%.2fx (%.2f-%.2f)" % (statistics.median(values) / statistics.median(references),
                                  min(ratios), max(ratios))


def compare(title, programs, rounds, references, pipe=False):
    """`programs`: (label, argv, env); `references`: the labels each ratio is taken to, with
    each commit's runner row also compared to the other commit's."""
    walls = {label: [] for label, _, _ in programs}
    cpus = {label: [] for label, _, _ in programs}
    loads = []
    for round_ in range(rounds):
        loads.append(os.getloadavg()[0])
        turn = round_ % len(programs)
        for label, argv, env in programs[turn:] + programs[:turn]:
            wall, cpu = run_once(argv, env, pipe)
            walls[label].append(wall)
            cpus[label].append(cpu)
    print("\n%s (%d rounds; load at each round's start: %s)" %
          (title, rounds, " ".join("%.1f" % load for load in loads)))
    for label, _, _ in programs:
        line = "  %-34s wall %9.2f ms  cpu %9.2f ms" % (
            label, statistics.median(walls[label]) * 1e3, statistics.median(cpus[label]) * 1e3)
        for reference in references.get(label, []):
            line += "\n      vs %-24s wall %-20s cpu %s" % (
                reference, ratio(walls[label], walls[reference]),
                ratio(cpus[label], cpus[reference]))
        print(line)
    sys.stdout.flush()


class Rows:
    def __init__(self, builds, names, rounds):
        """`builds` and `names`: the bases', then the new commit's, last."""
        self.builds, self.names, self.rounds = builds, names, rounds
        self.tool = lambda name: os.path.join(builds[-1], "bench", name)

    def commit_refs(self, labels, extra=()):
        """Each label compared to `extra`; the last one to every other as well."""
        refs = {label: list(extra) for label in labels}
        refs[labels[-1]] += labels[:-1]
        return refs

    def runners(self, name, args, env, extra, rounds_share=1, pipe=False, peer=None):
        """The row `name`: every commit's runner with `args` and `env`, beside `extra` programs
        and `peer` (the label the runners are compared to besides each other, and GoogleTest's
        TEST macros where `extra` has them)."""
        runs = [("vesk %s" % commit, [os.path.join(build, "bench", "many_tests")] + args, env)
                for commit, build in zip(self.names, self.builds)]
        compare(name, runs + extra, max(1, self.rounds // rounds_share),
                self.commit_refs([label for label, _, _ in runs],
                                 ([peer] if peer else []) +
                                 [label for label, _, _ in extra if label == MACROS]), pipe)

    def gtest(self, count, env=None):
        return ("GoogleTest", [self.tool("gtest_many"), "--tests", str(count)], env or {})

    def peers(self, count, env=None):
        """GoogleTest, then doctest and Catch2 where they were built (and for 10,000 empty tests
        GoogleTest's TEST macros)."""
        env = dict(env or {}, VESK_BENCH_TESTS=str(count))
        rows = [self.gtest(count, env)]
        if count == 10_000 and not env.keys() - {"VESK_BENCH_TESTS"} and \
                os.path.exists(self.tool("gtest_macros")):
            rows.append((MACROS, [self.tool("gtest_macros")], {}))
        for label, name in (("doctest", "doctest_many"), ("Catch2", "catch2_many")):
            if os.path.exists(self.tool(name)):
                rows.append((label, [self.tool(name)], env))
        return rows

    def trivial(self):
        for count, share in ((100, 1), (10_000, 1), (100_000, 3)):
            env = {"VESK_BENCH_TESTS": str(count)}
            floor = [self.tool("floor"), "--tests", str(count)]
            self.runners("%s empty tests, output to /dev/null" % format(count, ","), [], env,
                         self.peers(count) + [
                          ("floor, %d launchers" % LANES, floor + ["--launchers", str(LANES)], {})],
                         share, peer="GoogleTest")
        env = {"VESK_BENCH_TESTS": "10000"}
        self.runners("10,000 empty tests, output to a drained pipe", [], env, self.peers(10_000),
                     pipe=True, peer="GoogleTest")

    def work(self):
        for micros in (10, 100, 300, 1000):
            env = {"VESK_BENCH_TESTS": "500", "VESK_BENCH_BURN_US": str(micros)}
            self.runners("500 tests of %d us of work" % micros, [], env, self.peers(500, env),
                         peer="GoogleTest")

    def mixed(self):
        env = {"VESK_BENCH_TESTS": "500", "VESK_BENCH_MIXED": "1"}
        self.runners("500 tests of 1 us to 1 ms of work", [], env, self.peers(500, env),
                     peer="GoogleTest")

    def failing(self):
        env = {"VESK_BENCH_TESTS": "1000", "VESK_BENCH_FAIL": "1"}
        self.runners("1,000 failing tests", [], env, self.peers(1000, env), peer="GoogleTest")

    def single(self):
        env = {"VESK_BENCH_TESTS": "10000"}
        floor = [self.tool("floor"), "--tests", "10000", "--threads", "1"]
        self.runners("10,000 empty tests, --test-threads 1", ["--test-threads", "1"], env,
                     [("create-and-join floor", floor, {}),
                      ("the same on one processor", floor + ["--one-processor"], {}),
                      self.gtest(10_000)],
                     peer="create-and-join floor")

    def startup(self):
        empty = ("empty program", [self.tool("empty_program")], {})
        runs = [("vesk-gemm-e2e %s" % commit, [os.path.join(build, "vesk-gemm-e2e")], {})
                for commit, build in zip(self.names, self.builds)]
        compare("Start-up: the self-test", [empty] + runs, self.rounds * 10,
                self.commit_refs([label for label, _, _ in runs], ["empty program"]))

    def capture(self):
        bare = ("bare printf, 40-byte calls",
                [self.tool("capture_print"), "--bare", "print::printf_40"], {})
        runs = [("captured %s" % commit, [os.path.join(build, "bench", "capture_print"),
                                          "--exact", "print::printf_40"], {})
                for commit, build in zip(self.names, self.builds)]
        compare("A test printing 100 MB in 40-byte printf calls, captured", [bare] + runs,
                max(1, self.rounds // 3), self.commit_refs([label for label, _, _ in runs],
                                                           [bare[0]]))

    def sleepers(self):
        env = {"VESK_BENCH_TESTS": "64", "VESK_BENCH_BURN_MS": "20"}
        self.runners("64 tests of 20 ms of work (ideal: %d ms on %d processors)" %
                     (20 * -(-64 // PROCESSORS), PROCESSORS), [], env, [], max(1, 3))

    def selection(self):
        env = {"VESK_BENCH_TESTS": "100000"}
        self.runners("Selecting nothing from 100,000 tests with one filter", ["nothing-matches"],
                     env, [], max(1, 3))

    def discovery(self):
        """CTest discovery of 10,000 tests: the command each build runs after linking
        discovery_vesk (its listing and the CMake script that writes the CTest file)."""
        runs = []
        for commit, build in zip(self.names, self.builds):
            if not os.path.exists(os.path.join(build, "bench", "discovery_vesk")):
                continue
            edge = subprocess.run(["ninja", "-C", build, "-t", "commands",
                                   "bench/discovery_vesk"], check=True, capture_output=True,
                                  text=True).stdout.strip().splitlines()[-1]
            command = "cd " + edge.split(" && cd ", 1)[-1]
            runs.append(("discovery %s" % commit, ["/bin/sh", "-c", command],
                         {"VESK_BENCH_TESTS": "10000"}))
        if len(runs) > 1:
            compare("CTest discovery of 10,000 tests", runs, self.rounds,
                    self.commit_refs([label for label, _, _ in runs]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("commits", nargs="+", metavar="COMMIT")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--only", default="trivial,work,mixed,failing,single,startup,capture,"
                                          "sleepers,selection,discovery")
    parser.add_argument("--keep", help="build here and keep it (default: a temporary directory)")
    args = parser.parse_args()
    if len(args.commits) < 2:
        parser.error("name a base commit and the new one")
    where = args.keep or tempfile.mkdtemp(prefix="vesk-compare-")
    commits = [git("rev-parse", "--short", ref) for ref in args.commits]
    builds = []
    try:
        for commit in commits:
            builds.append(build(commit, os.path.join(where, commit)))
        rows = Rows(builds, commits, args.rounds)
        print("%d processors, %d launch lanes in the floor; %s against %s" %
              (PROCESSORS, LANES, commits[-1], ", ".join(commits[:-1])))
        for name in args.only.split(","):
            getattr(rows, name)()
    finally:
        if not args.keep:
            for commit in commits:
                subprocess.run(["git", "worktree", "remove", "--force",
                                os.path.join(where, commit, "src")], cwd=ROOT,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(where, ignore_errors=True)


if __name__ == "__main__":
    main()
