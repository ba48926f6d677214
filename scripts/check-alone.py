#!/usr/bin/env python3
"""Compiles each changed source and header on its own, as the batched build never does.

The build compiles a program's sources in batches (VANTOR_UNITY), where a file sees every header
its batch neighbours included before it: a file that forgot an include of its own builds there
and fails to build anywhere else (a build with VANTOR_UNITY=OFF, a neighbour moved to another
batch, a tool that reads files one at a time). So each C++ file changed since the landing's base
(scripts/landing_base.py; the whole tree when there is none) is compiled alone, syntax only, with
the flags its target has in the build's compile_commands.json: a source as it is, a header
through a one-line source that includes it (with the flags of the source nearest to it in the
tree). The check fails on any file that doesn't compile so, naming it with the compiler's first
errors.

    check-alone.py BUILD [--jobs N] [--all]  check the changed files (--all: every file)
    check-alone.py BUILD FILE...             check these files
    check-alone.py BUILD --self-test         check that a planted file needing its neighbour is refused
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from landing_base import landing_base  # noqa: E402

FOLDERS = ("src", "squadcomm", "tests", "bench")
UNITY_INCLUDE = re.compile(r'^#include "(.*)"$', re.M)


def compile_flags(build):
    """Each source of the build (an absolute path) and the compiler command of its target, the
    batches' sources taken out of the batch that holds them."""
    flags = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        source = Path(entry["file"])
        sources = [source]
        if source.suffix == ".cxx" and "Unity" in source.parts:
            sources = [Path(s) for s in UNITY_INCLUDE.findall(source.read_text())]
        for s in sources:
            flags.setdefault(str(s.resolve()), (entry["directory"], args, str(source)))
    return flags


def syntax_command(args, batch, source):
    """The build's command for `batch` turned into a syntax-only compile of `source` alone: no
    compiler launcher, no output or dependency files, no precompiled header."""
    compiler_at = next(i for i, a in enumerate(args) if re.search(r"(^|/)(c\+\+|g\+\+|clang\+\+)(-[\d.]+)?$", a))
    out = [args[compiler_at]]
    skip = 0
    for a in args[compiler_at + 1:]:
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
        elif a == "-include":
            skip = 1
        elif a in ("-c", "-MD", "-MMD", "-Winvalid-pch") or a == batch:
            continue
        else:
            out.append(a)
    return out + ["-fsyntax-only", str(source)]


QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def common_folders(a, b):
    n = 0
    for x, y in zip(Path(a).parts, Path(b).parts):
        if x != y:
            break
        n += 1
    return n


def nearest_source(flags, path):
    """The built source sharing the longest stretch of folders with `path`."""
    return max(flags, key=lambda source: common_folders(source, path), default=None)


def includes_of(path, cache={}):
    """The quoted includes of a file, read once."""
    if path not in cache:
        try:
            cache[path] = QUOTED_INCLUDE.findall(Path(path).read_text(errors="replace"))
        except OSError:
            cache[path] = []
    return cache[path]


def includes(source, header):
    """Whether `source` includes `header` (absolute paths): by a path from the source's own folder,
    or by one that ends like the header's path and names a folder too (as from an include root)."""
    tail = {"/".join(Path(header).parts[i:]) for i in range(1, len(Path(header).parts) - 1)}
    return any(name in tail or (Path(source).parent / name).resolve() == Path(header)
               for name in includes_of(source))


def header_host(flags, path):
    """The built source whose flags a header is compiled with: of those that include it, through
    other headers if need be, the one nearest to it in the tree; else the nearest source."""
    root = Path(__file__).resolve().parent.parent
    headers = [str(h) for folder in FOLDERS for h in (root / folder).rglob("*.h")]
    wanted, seen = {path}, {path}
    for _ in range(4):
        hosts = [source for source in flags if any(includes(source, h) for h in wanted)]
        if hosts:
            return max(hosts, key=lambda source: common_folders(source, path))
        wanted = {h for h in headers if h not in seen and any(includes(h, w) for w in wanted)}
        seen |= wanted
        if not wanted:
            break
    return nearest_source(flags, path)


def compile_alone(flags, path, shown, scratch):
    """None when `path` (absolute) compiles alone, else the reason."""
    key = str(Path(path).resolve())
    if path.suffix == ".h":
        nearest = header_host(flags, key)
        if nearest is None:
            return f"{shown}: no built source to take a header's flags from"
        directory, args, batch = flags[nearest]
        probe = Path(scratch) / (re.sub(r"\W", "_", shown) + ".cpp")
        probe.write_text(f'#include "{key}"\n')
        command = syntax_command(args, batch, probe)
    elif key in flags:
        directory, args, batch = flags[key]
        command = syntax_command(args, batch, key)
    else:
        return None  # a source the build leaves out (a fuzz target, a generated file)
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True, check=False)
    if done.returncode == 0:
        return None
    errors = [line for line in done.stderr.splitlines() if ": error: " in line or "fatal error" in line]
    return f"{shown} doesn't compile alone:\n    " + "\n    ".join((errors or done.stderr.splitlines())[:5])


def changed_files(root, everything):
    """The C++ files to check (paths relative to `root`) and what they were chosen against."""
    base = None if everything else landing_base(root)
    if base is None:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "--", *FOLDERS], capture_output=True,
                                text=True, check=True).stdout.split("\n")
        against = "every file"
    else:
        listed = subprocess.run(["git", "-C", str(root), "diff", "--name-only", "--diff-filter=d", base, "--",
                                 *FOLDERS], capture_output=True, text=True, check=True).stdout.split("\n")
        listed += subprocess.run(["git", "-C", str(root), "ls-files", "--others", "--exclude-standard", "--",
                                  *FOLDERS], capture_output=True, text=True, check=True).stdout.split("\n")
        against = f"the files changed since {base[:12]}"
    files = sorted({f for f in listed if f.endswith((".cpp", ".h")) and (root / f).is_file()})
    return files, against


def check(root, flags, files, jobs):
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(jobs) as pool:
        results = pool.map(lambda f: compile_alone(flags, root / f, str(f), scratch), files)
        return [r for r in results if r is not None]


def self_test(root, build):
    """A test file that builds only after its batch neighbour, and a header that needs what its
    includer included before it: each passes in its batch and is refused alone."""
    neighbour = ('#include "base/hex.h"\n\n#include <gtest/gtest.h>\n\nnamespace neighbour_test {\n\n'
                 'TEST(Neighbour, Hexes) { EXPECT_EQ(vantor::to_hex(std::string_view("A")), "41"); }\n\n'
                 '}  // namespace neighbour_test\n')
    planted = ('#include <gtest/gtest.h>\n\nnamespace planted_test {\n\n'
               'TEST(Planted, HexesThroughItsNeighboursInclude) {\n'
               '  EXPECT_EQ(vantor::to_hex(std::string_view("B")), "42");\n}\n\n}  // namespace planted_test\n')
    header = '#pragma once\n\nnamespace vantor {\n\ninline Sha256Digest planted_digest() { return {}; }\n\n}\n'
    with tempfile.TemporaryDirectory() as temp:
        copy = Path(temp)
        tests = copy / "tests" / "core" / "files"
        tests.mkdir(parents=True)
        (tests / "neighbour_test.cpp").write_text(neighbour)
        (tests / "planted_test.cpp").write_text(planted)
        (copy / "src" / "base").mkdir(parents=True)
        (copy / "src" / "base" / "planted.h").write_text(header)
        # The batch as the unity build makes it: the neighbour first, then the planted files.
        (tests / "batch_test.cpp").write_text(f'#include "{tests / "neighbour_test.cpp"}"\n'
                                              f'#include "{tests / "planted_test.cpp"}"\n'
                                              f'#include "{copy / "src" / "base" / "planted.h"}"\n')
        built = compile_flags(build)
        # The planted files take the flags of the build's sources where they would stand.
        test_flags = built[nearest_source(built, str(root / "tests" / "core" / "files" / "x_test.cpp"))]
        flags = {str(tests / name): test_flags for name in ("neighbour_test.cpp", "planted_test.cpp", "batch_test.cpp")}
        header_flags = {str(copy / "src" / "base" / "x.cpp"): built[nearest_source(built, str(root / "src" / "base" / "x.cpp"))]}
        planted_header = copy / "src" / "base" / "planted.h"
        runs = [(flags, tests / "batch_test.cpp", "the batch"),
                (flags, tests / "neighbour_test.cpp", "tests/core/files/neighbour_test.cpp"),
                (flags, tests / "planted_test.cpp", "tests/core/files/planted_test.cpp"),
                (header_flags, planted_header, "src/base/planted.h")]
        with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(len(runs)) as pool:
            batch, alone, refused, refused_header = pool.map(lambda r: compile_alone(*r, scratch), runs)
    if batch is not None or alone is not None:
        print(f"self-test: the planted batch or its neighbour didn't compile:\n{batch or alone}")
        return False
    if refused is None or "planted_test.cpp:6:" not in refused:
        print(f"self-test: a test file that needs its neighbour's include was not refused ({refused})")
        return False
    if refused_header is None or "planted.h:5:" not in refused_header:
        print(f"self-test: a header that needs its includer's includes was not refused ({refused_header})")
        return False
    print("alone self-test: a test file and a header that compile only after a batch neighbour are refused:")
    print("    " + refused.replace("\n", "\n    "))
    print("    " + refused_header.replace("\n", "\n    "))
    return True


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("files", nargs="*", help="these files (paths from the tree's root) instead of the changed ones")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_intermixed_args()
    build = args.build.resolve()
    if args.self_test:
        return 0 if self_test(root, build) else 1
    if args.files:
        files, against = args.files, "as named"
    else:
        files, against = changed_files(root, args.all)
    flags = compile_flags(build)
    left_out = [f for f in files if f.endswith(".cpp") and str((root / f).resolve()) not in flags]
    if left_out:
        print("alone: left out, as the build has no command for them: " + ", ".join(left_out))
    files = [f for f in files if f not in left_out]
    print(f"alone: compiling {len(files)} C++ files on their own, {against}:")
    for f in files:
        print(f"    {f}")
    faults = check(root, flags, files, args.jobs)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} file(s) compile only beside their batch neighbours: include what each one uses")
        return 1
    print(f"alone: all {len(files)} compile on their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
