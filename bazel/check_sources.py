#!/usr/bin/env python3
"""Fails when the CMake build and the Bazel build list different files for a library.

The CMake lists are the primary ones: each vesk_layer() call in runtime/CMakeLists.txt and
runner/CMakeLists.txt names its sources, headers and the project libraries it depends on, and
vesk_runner and vesk_runner_main name their own sources and the public headers. The
cc_library of the same name in BUILD.bazel (without the vesk_ prefix) must name the same files
(srcs and hdrs together) and the same project libraries. Prints what to add or remove where.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CMAKE_LISTS = ["runtime/CMakeLists.txt", "runner/CMakeLists.txt"]
# Every source and header under these belongs to one of the libraries.
LIBRARY_TREES = ["include/vesk", "runtime", "runner"]
KEYWORDS = {"SOURCES", "INTERNAL_HEADERS", "DEPENDS"}


def cmake_variables(text, directory):
    variables = {
        "PROJECT_SOURCE_DIR": str(ROOT),
        "CMAKE_CURRENT_SOURCE_DIR": str(directory),
    }
    for name, value in re.findall(r"^\s*set\((\w+)\s+([^)]+)\)", text, re.M):
        variables[name] = " ".join(value.split())
    return variables


def expand(word, variables):
    for _ in range(4):  # a variable's value may name another
        word = re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), m.group(0)), word)
    return word


def words_after(body, keyword, stops):
    """The words of `body` that follow `keyword`, up to the next of `stops`."""
    words, taking = [], False
    for word in body.split():
        if word == keyword:
            taking = True
        elif word in stops:
            taking = False
        elif taking:
            words.append(word)
    return words


def resolved(words, variables, directory):
    files = set()
    for word in words:
        file = pathlib.Path(expand(word, variables))
        if not file.is_absolute():
            file = directory / file
        files.add(file.resolve().relative_to(ROOT).as_posix())
    return files


def cmake_libraries():
    """{name without vesk_: (files relative to the root, project dependencies)}

    The layers are vesk_layer() calls; the runner is made of every layer (the `layers` variable)
    and its own sources, and its FILE_SET lists the public headers, which Bazel keeps in a
    library of their own (public_headers) that every layer can include.
    """
    libraries = {}
    for listing in CMAKE_LISTS:
        path = ROOT / listing
        text = re.sub(r"#[^\n]*", "", path.read_text())
        variables = cmake_variables(text, path.parent)
        for name, body in re.findall(r"vesk_layer\(\s*(\w+)([^)]*)\)", text):
            files = resolved(words_after(body, "SOURCES", KEYWORDS) +
                             words_after(body, "INTERNAL_HEADERS", KEYWORDS), variables, path.parent)
            depends = {w.removeprefix("vesk_") for w in words_after(body, "DEPENDS", KEYWORDS)
                       if w.startswith("vesk_")}
            libraries[name.removeprefix("vesk_")] = (files, depends | {"public_headers"})
        runner = re.search(r"target_sources\(vesk_runner\b([^)]*)\)", text)
        if runner:
            body = runner.group(1)
            own = resolved(words_after(body, "PRIVATE", {"PUBLIC"}), variables, path.parent)
            public = resolved(words_after(body, "FILES", set()), variables, path.parent)
            layers = {w.removeprefix("vesk_") for w in variables.get("layers", "").split()}
            libraries["public_headers"] = (public, set())
            libraries["runner"] = (own, layers | {"public_headers"})
        main = re.search(r"add_library\(vesk_runner_main\s+([^)]*)\)", text)
        if main:
            libraries["runner_main"] = (resolved(main.group(1).split(), variables, path.parent),
                                        {"runner"})
    return libraries


def bazel_libraries():
    """The cc_library targets of BUILD.bazel, read by running the file with stand-in rules."""
    libraries = {}

    def cc_library(name, srcs=(), hdrs=(), deps=(), **_):
        own = {d.removeprefix(":") for d in deps if d.startswith(":")}
        libraries[name] = (set(srcs) | set(hdrs), own)

    def ignored(*_args, **_kwargs):
        return None

    scope = {"cc_library": cc_library, "load": ignored, "package": ignored,
             "exports_files": ignored, "cc_binary": ignored, "cc_test": ignored,
             "select": lambda branches: next(iter(branches.values())), "glob": None}

    def glob(*_args, **_kwargs):
        raise SystemExit("BUILD.bazel: list the library files by name, not with glob()")

    scope["glob"] = glob
    exec(compile((ROOT / "BUILD.bazel").read_text(), "BUILD.bazel", "exec"), scope)
    return libraries


def unlisted(cmake):
    """Library files on disk that no CMake list names."""
    listed = set().union(*(files for files, _ in cmake.values()))
    on_disk = {p.relative_to(ROOT).as_posix() for tree in LIBRARY_TREES
               for p in (ROOT / tree).rglob("*") if p.suffix in (".cpp", ".hpp")}
    return sorted(on_disk - listed)


def main():
    cmake, bazel = cmake_libraries(), bazel_libraries()
    problems = [f"{file} is in no library's list (CMake and BUILD.bazel)" for file in unlisted(cmake)]
    for name in sorted(set(cmake) | set(bazel)):
        if name not in bazel:
            problems.append(f"BUILD.bazel has no cc_library {name!r} (CMake's vesk_{name})")
            continue
        if name not in cmake:
            problems.append(f"BUILD.bazel's {name!r} is no vesk_layer or runner library in {', '.join(CMAKE_LISTS)}")
            continue
        (cmake_files, cmake_deps), (bazel_files, bazel_deps) = cmake[name], bazel[name]
        for file in sorted(cmake_files - bazel_files):
            problems.append(f"{name}: {file} is in CMake's list, not in BUILD.bazel")
        for file in sorted(bazel_files - cmake_files):
            problems.append(f"{name}: {file} is in BUILD.bazel, not in CMake's list")
        for dep in sorted(cmake_deps ^ bazel_deps):
            where = "CMake" if dep in cmake_deps else "BUILD.bazel"
            problems.append(f"{name}: only {where} makes it depend on {dep}")
    for problem in problems:
        print(f"check_sources: {problem}", file=sys.stderr)
    if not problems:
        print(f"check_sources: {len(cmake)} libraries list the same files in CMake and Bazel")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
