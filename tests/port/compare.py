"""Runs a suite built with its own framework and its port built with vesk, and compares them: the
same tests (by the names the port maps them to) with the same outcomes, and, for a mutated suite,
the failures it must have, each of whose vesk report must name what failed.
"""

import json
import os
import re
import subprocess

CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith("VESK_")}


def vesk_outcomes(executable, work, sections=None):
    """{test name: (outcome, failure text)} of a vesk executable's run; `sections`, when given,
    gets {(test name, "a / b"): whether that path failed} of the tests with sections."""
    report = os.path.join(work, os.path.basename(executable) + ".jsonl")
    subprocess.run(
        [executable, "--format", "json", "--report-file", report, "--test-threads", "2"],
        env=CLEAN_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
    )
    outcomes = {}
    with open(report, encoding="utf-8") as f:
        for line in f:
            event = json.loads(line)
            if event.get("type") == "test" and event["event"] in ("ok", "failed", "ignored"):
                outcomes[event["name"]] = (event["event"], event.get("stdout", "") + event.get("message", ""))
                for run in event.get("sections", []) if sections is not None else []:
                    sections[(event["name"], " / ".join(run["path"]))] = run["event"] == "failed"
    return outcomes


def vesk_tags(executable):
    """{test name: [tags]} of a vesk executable's listing."""
    listing = subprocess.run(
        [executable, "--list", "--format", "json"], env=CLEAN_ENV, capture_output=True, text=True, check=False
    ).stdout
    tags = {}
    for line in listing.splitlines():
        event = json.loads(line)
        if event.get("event") == "discovered":
            tags[event["name"]] = event.get("tags", [])
    return tags


def gtest_outcomes(executable, work):
    """{vesk's name of the test: (outcome, failure text)} of a GoogleTest executable's run."""
    report = os.path.join(work, os.path.basename(executable) + ".json")
    subprocess.run(
        [executable, f"--gtest_output=json:{report}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
    )
    with open(report, encoding="utf-8") as f:
        document = json.load(f)
    outcomes = {}
    for suite in document["testsuites"]:
        for test in suite["testsuite"]:
            name = vesk_name(suite["name"], test["name"], test.get("type_param"))
            failures = "\n".join(f["failure"] for f in test.get("failures", []))
            if failures:
                outcome = "failed"
            elif test.get("result") == "SKIPPED" or test.get("status") == "NOTRUN":
                outcome = "ignored"
            else:
                outcome = "ok"
            outcomes[name] = (outcome, failures)
    return outcomes


def vesk_name(suite, test, type_param=None):
    """The name the port gives a GoogleTest test: `Suite.Name` is `Suite::Name`, the value-
    parameterized `Prefix/Suite.Name/3` is `Prefix::Suite::Name::3`, and the typed `Suite/1.Name`
    (or `Prefix/Suite/1.Name`) is `[Prefix::]Suite::Name<Type>`."""
    parts = suite.split("/")
    if type_param is not None:
        return "::".join(parts[:-1] + [test]) + f"<{type_param}>"
    return "::".join(parts + test.split("/"))


def compare(label, ours, theirs, expected_failures=None, fragments=None, lines=True):
    """Problems found, as texts; none when the two runs agree (and the mutated one fails as it
    must). `fragments` maps a failing test to texts its vesk report must hold."""
    problems = []
    if set(ours) != set(theirs):
        only_vesk = sorted(set(ours) - set(theirs))
        only_peer = sorted(set(theirs) - set(ours))
        problems.append(f"{label}: tests differ: only in the port {only_vesk}, only in the original {only_peer}")
    for name in sorted(set(ours) & set(theirs)):
        if ours[name][0] != theirs[name][0]:
            problems.append(f"{label}: {name}: {ours[name][0]} in the port, {theirs[name][0]} in the original")
    failed = {name for name, (outcome, _) in ours.items() if outcome == "failed"}
    if expected_failures is not None and failed != set(expected_failures):
        problems.append(f"{label}: failed {sorted(failed)}, expected {sorted(expected_failures)}")
    # The port keeps every line where it was: a failure's line is the original's.
    for name in sorted(failed & set(theirs)) if lines else []:
        peer_lines = set(re.findall(r"_unittest\.cc:(\d+)", theirs[name][1]))
        vesk_lines = set(re.findall(r"_unittest\.cc:(\d+)", ours[name][1]))
        if peer_lines != vesk_lines:
            problems.append(f"{label}: {name}: failed at lines {sorted(vesk_lines)} of the port, {sorted(peer_lines)} of the original")
    for name, texts in (fragments or {}).items():
        report = ours.get(name, ("", ""))[1]
        for text in texts:
            if text not in report:
                problems.append(f"{label}: {name}: the report lacks {text!r}:\n{report}")
    return problems


def summary(label, outcomes):
    counts = {"ok": 0, "failed": 0, "ignored": 0}
    for outcome, _ in outcomes.values():
        counts[outcome] += 1
    return f"{label}: {len(outcomes)} tests, {counts['ok']} passed, {counts['failed']} failed, {counts['ignored']} ignored in both"


def first_failure_lines(text, count=6):
    return "\n".join(line for line in text.strip().splitlines()[:count])
