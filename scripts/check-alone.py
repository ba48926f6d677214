#!/usr/bin/env python3
"""Compiles each changed source and header on its own, as the batched build never does.

The build compiles a program's sources in batches (VANTOR_UNITY), where a file sees every header
its batch neighbours included before it: a file that forgot an include of its own builds there
and fails to build anywhere else (a build with VANTOR_UNITY=OFF, a neighbour moved to another
batch, a tool that reads files one at a time). So each C++ file changed since the last landing
(scripts/landing_base.py; the whole tree when the clone lacks it), and each unchanged file that a
changed header may have broken (scripts/includes.py), is compiled alone, syntax only, with the
flags its target has in the build's compile_commands.json: a source as it is, a header through a
one-line source that includes it (with the flags of the source nearest to it of those that
include it). Some of them the build itself already compiled alone: a source first in its batch or
in none, and a header that such a source (or one compiled here) includes before anything else.
The check fails on any file that doesn't compile so, naming it with the compiler's first errors,
and on any changed source that the build folder has no command for (it was configured before the
source was added: configure it again).

    check-alone.py BUILD [--jobs N] [--all]  check the changed files (--all: every file)
    check-alone.py BUILD FILE...             check these files
    check-alone.py BUILD --self-test         check that planted files needing their neighbours are refused,
                                             landed by every history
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
from includes import Tree, nearest  # noqa: E402
from landing_base import (PlantedRepo, Refused, WrongRecord, changed_files, landing_base,  # noqa: E402
                          plant_histories, record)

UNITY_INCLUDE = re.compile(r'^#include "(.*)"$', re.M)


class Flags:
    """Each source of the build (an absolute path): the directory and compiler command of the
    target that compiles it and the batch holding it; and the sources the build compiled alone."""

    def __init__(self, of, alone_in_build=()):
        self.of = of
        self.alone_in_build = set(alone_in_build)

    @classmethod
    def read(cls, build):
        of, alone = {}, set()
        for entry in json.loads((Path(build) / "compile_commands.json").read_text()):
            args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            source = Path(entry["file"])
            sources = [source]
            if source.suffix == ".cxx" and "Unity" in source.parts:
                sources = [Path(s) for s in UNITY_INCLUDE.findall(source.read_text())]
            for s in sources:
                key = str(s.resolve())
                if key in of:
                    continue
                of[key] = (entry["directory"], args, str(source))
                # First in its batch, or in none, and nothing forced in before it.
                if s == sources[0] and "-include" not in args:
                    alone.add(key)
        return cls(of, alone)

    def nearest(self, path, among=None):
        """The built source nearest to `path` in the tree (of `among` when given)."""
        return nearest(self.of if among is None else among, path)


def syntax_command(args, batch, source, include_first=()):
    """The build's command for `batch` turned into a syntax-only compile of `source` alone: no
    compiler launcher, no output or dependency files, no precompiled header."""
    compiler_at = next(i for i, a in enumerate(args) if re.search(r"(^|/)(c\+\+|g\+\+|clang\+\+)(-[\d.]+)?$", a))
    out = [args[compiler_at], *(f"-I{folder}" for folder in include_first)]
    skip = 0
    for a in args[compiler_at + 1:]:
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-MF", "-MT", "-MQ", "-include"):
            skip = 1
        elif a in ("-c", "-MD", "-MMD", "-Winvalid-pch") or a == batch:
            continue
        else:
            out.append(a)
    return out + ["-fsyntax-only", str(source)]


def compile_alone(flags, tree, path, scratch, include_first=()):
    """None when `path` (from the tree's root) compiles alone, else the reason."""
    key = str(tree.root / path)
    if path.endswith(".h"):
        hosts = [str(tree.root / f) for f in tree.includers(path) if str(tree.root / f) in flags.of]
        host = flags.nearest(key, hosts or None)
        if host is None:
            return f"{path}: no built source to take a header's flags from"
        directory, args, batch = flags.of[host]
        probe = Path(scratch) / (re.sub(r"\W", "_", path) + ".cpp")
        probe.write_text(f'#include "{key}"\n')
        command = syntax_command(args, batch, probe, include_first)
    else:
        directory, args, batch = flags.of[key]
        command = syntax_command(args, batch, key, include_first)
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True, check=False)
    if done.returncode == 0:
        return None
    errors = [line for line in done.stderr.splitlines() if ": error: " in line or "fatal error" in line]
    return f"{path} doesn't compile alone:\n    " + "\n    ".join((errors or done.stderr.splitlines())[:5])


def plan(tree, flags, files):
    """How each file of `files` is checked: {file: how}, where how is "compile" (here), "the
    build" (compiled alone by it), "through SOURCE" (a header that a source compiled alone includes
    before anything else) or "left out" (a source the build has no command for)."""
    how = {}
    for f in files:
        key = str(tree.root / f)
        if f.endswith(".cpp"):
            how[f] = "left out" if key not in flags.of else "the build" if key in flags.alone_in_build else "compile"
    alone = {f for f, h in how.items() if h in ("compile", "the build")}
    alone |= {f for f in tree.files if str(tree.root / f) in flags.alone_in_build}
    opened_by = {}
    for source in sorted(alone):
        first = tree.first_include(source)
        if first is not None:
            # Prefer a source compiled here or by the build over none; any one will do.
            opened_by.setdefault(first, source)
    for f in files:
        if f.endswith(".h"):
            how[f] = f"through {opened_by[f]}" if f in opened_by else "compile"
    return how


def choose(root, tree, everything):
    """The files to check, why each was chosen ({file: why}) and what they were chosen against."""
    base, why = (None, "asked for every file") if everything else landing_base(root)
    changed = changed_files(root, base)
    chosen = {f: "changed" if base else "every file" for f in changed}
    if base is None:
        return chosen, f"every C++ file ({why})"
    headers = [f for f in changed if f.endswith(".h")]
    at_risk = tree.at_risk(tree.losses(base, headers), changed)
    chosen.update(at_risk)
    return chosen, f"{len(changed)} changed since {why}, {len(at_risk)} unchanged includers at risk"


def run(tree, flags, chosen, against, jobs, include_first=()):
    """Checks the chosen files, printing each with how it was checked; the faults found."""
    how = plan(tree, flags, sorted(chosen))
    to_compile = [f for f, h in how.items() if h == "compile"]
    print(f"alone: {against}: {len(to_compile)} compiled here, "
          f"{sum(h == 'the build' or h.startswith('through') for h in how.values())} compiled alone by the build or "
          f"through a source compiled alone, {sum(h == 'left out' for h in how.values())} left out "
          f"(no command in the build)")
    for f in sorted(how):
        why = chosen[f] if chosen[f] not in ("changed", "every file") else ""
        shown = {"compile": "", "the build": ": compiled alone by the build",
                 "left out": ": left out, the build has no command for it"}.get(how[f], f": {how[f]}, compiled alone")
        print(f"    {f}{shown}{' (at risk: ' + why + ')' if why else ''}")
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(jobs) as pool:
        faults = [r for r in pool.map(lambda f: compile_alone(flags, tree, f, scratch, include_first), to_compile)
                  if r is not None]
    # A source the build has no command for was added after the build folder was configured (or
    # is built nowhere): it would pass unchecked, so it is a fault until the folder is configured
    # again and compiles it.
    faults += [f"{f}: left out: the build folder has no command for it; configure it again "
               "(cmake -S . -B BUILD) and check again" for f, h in sorted(how.items()) if h == "left out"]
    return faults


def planted_files():
    """A planted tree as the last landing left it, and the files a landing brings to it: a source
    that needs its batch neighbour's include, a header that needs its includer's, a header that
    drops an include an unchanged source relied on (its batch neighbour still gives it), and a
    header that drops its include of a header renamed in the same landing, which an unchanged
    source relied on (a new batch neighbour includes the header under its new name)."""

    def source(name, includes, body):
        return (f"{includes}\nnamespace vantor::{name} {{\n\nint planted() {{ return {body}; }}\n\n}}"
                f"  // namespace vantor::{name}\n")

    def header(includes, name, body):
        return f"#pragma once\n\n{includes}\nnamespace vantor {{\n\ninline int {name}() {{ return {body}; }}\n\n}}\n"

    value = '#include "base/planted_value.h"\n'
    previous = {
        "src/base/planted_value.h": header("", "planted_value", "7"),
        "src/base/planted_digest.h": header(value, "planted_digest", "planted_value() * 2"),
        "src/base/planted_name.h": header("", "planted_h", "3"),
        "src/base/planted_front.h": header('#include "base/planted_name.h"\n', "planted_front", "5"),
        "tests/core/files/neighbour_test.cpp": source("neighbour_test", value, "planted_value()"),
        "tests/core/files/includer_test.cpp": source("includer_test", '#include "base/planted_digest.h"\n',
                                                     "planted_digest() + planted_value()"),
        "tests/core/files/front_test.cpp": source("front_test", '#include "base/planted_front.h"\n',
                                                  "planted_front() + planted_h()"),
    }
    landed = {
        "tests/core/files/planted_test.cpp": source("planted_test", "", "planted_value()"),
        "src/base/planted_digest.h": header("", "planted_digest", "14"),
        "src/base/planted_twice.h": header("", "planted_twice", "planted_value() * 2"),
        "src/base/planted_name.h": None,
        "src/base/planted_named.h": previous["src/base/planted_name.h"],
        "src/base/planted_front.h": header("", "planted_front", "5"),
        "tests/core/files/renamed_test.cpp": source("renamed_test", '#include "base/planted_named.h"\n', "planted_h()"),
    }
    # How the batch holds them: the neighbours that give the others what they forgot come first.
    neighbours = ["tests/core/files/neighbour_test.cpp", "tests/core/files/renamed_test.cpp"]
    refused = {"tests/core/files/planted_test.cpp", "tests/core/files/includer_test.cpp", "src/base/planted_twice.h",
               "tests/core/files/front_test.cpp"}
    return previous, landed, neighbours, refused


def self_test(root, build):
    """Landed by every history, the planted files are chosen and refused alone; a record moved
    past a commit whose header doesn't compile alone is refused by the check."""
    flags = Flags.read(build)
    # The planted files take the flags of the build's sources where they would stand.
    like = {"tests": flags.nearest(str(root / "tests" / "core" / "files" / "x_test.cpp")),
            "src": flags.nearest(str(root / "src" / "base" / "x.cpp"))}

    def planted_flags(tree):
        return Flags({str(tree.root / f): flags.of[like[f.split("/")[0]]] for f in tree.files if f.endswith(".cpp")})

    previous, landed, neighbours, want = planted_files()
    refused_everywhere = True
    with tempfile.TemporaryDirectory() as temp:
        for name, repo, _ in plant_histories(temp, previous, landed):
            tree = Tree(repo)
            planted = planted_flags(tree)
            print(f"  {name}:")
            chosen, against = choose(repo, tree, everything=False)
            faults = run(tree, planted, chosen, against, len(chosen), include_first=[tree.root / "src"])
            # The batch as the unity build makes it, the neighbours first: everything compiles there.
            batch = Path(temp) / f"{repo.name}_batch.cpp"
            batch.write_text("".join(f'#include "{tree.root / f}"\n' for f in [*neighbours, *sorted(want)]))
            planted.of[str(batch)] = planted.of[str(tree.root / neighbours[0])]
            in_batch = compile_alone(planted, tree, str(batch), temp,
                                     include_first=[tree.root / "src"])
            if in_batch is not None:
                print(f"self-test: {name}: the planted batch didn't compile:\n{in_batch}")
                refused_everywhere = False
            refused = {f.split(" ")[0] for f in faults}
            print("    refused: " + ", ".join(sorted(refused)))
            if refused != want:
                print(f"self-test: {name}: refused {sorted(refused)}, not {sorted(want)}:\n" + "\n".join(faults))
                refused_everywhere = False
        if not refused_everywhere or not record_self_test(Path(temp) / "record", planted_flags):
            return False
        if not left_out_self_test(Path(temp) / "left-out", planted_flags):
            return False
    print("alone self-test: in every history the planted file and header needing their neighbours' includes and the "
          "unchanged files whose header dropped their include (of a header kept, and of one renamed) are chosen and "
          "refused; a record moved past a header that doesn't compile alone is refused, as is one past a source the "
          "build folder has no command for")
    return True


def left_out_self_test(root, planted_flags):
    """A source added after the build folder was configured has no command there: --record over
    it is refused, even beside a source that compiles alone, and the record stays."""
    repo = PlantedRepo(root)
    last = repo.commit({"src/base/planted_base.cpp": "namespace vantor {}\n"}, "the last landing")
    repo.record()
    repo.commit({"src/base/planted_known.cpp": "namespace vantor {}\n",
                 "src/base/planted_new.cpp": "namespace vantor {}\n"}, "a source the build folder doesn't know yet")

    def checks(at):
        tree = Tree(at)
        known = planted_flags(tree)
        known.of.pop(str(tree.root / "src/base/planted_new.cpp"))
        chosen, against = choose(at, tree, everything=False)
        return "\n".join(run(tree, known, chosen, against, 2, include_first=[tree.root / "src"])) or None

    print("  --record over a source the build folder has no command for:")
    try:
        record(repo.root, checks, *repo.IDENTITY)
        print("self-test: the record moved past a source the alone check left out")
        return False
    except Refused as error:
        if "src/base/planted_new.cpp: left out" not in str(error) or landing_base(repo.root)[0] != last:
            print(f"self-test: --record: {error}; the record names {landing_base(repo.root)[0]}")
            return False
        print("    refused: " + str(error).replace("\n", "\n    "))
    return True


def record_self_test(root, planted_flags):
    """--record over a planted commit whose header doesn't compile alone: the check refuses it and
    the record stays, so the check keeps choosing the header."""
    repo = PlantedRepo(root)
    last = repo.commit({"src/base/planted_base.cpp": "namespace vantor {}\n"}, "the last landing")
    repo.record()
    repo.commit({"src/base/planted_max.h": ("#pragma once\n\n#include <cstdint>\n\nnamespace vantor {\n\n"
                                            "inline std::int64_t planted_max(std::int64_t a, std::int64_t b) "
                                            "{ return std::max(a, b); }\n\n}\n"),
                 "src/base/planted_max.cpp": '#include <algorithm>\n\n#include "base/planted_max.h"\n'},
                "a header that needs <algorithm> from its includer")

    def checks(at):
        tree = Tree(at)
        chosen, against = choose(at, tree, everything=False)
        faults = run(tree, planted_flags(tree), chosen, against, 2, include_first=[tree.root / "src"])
        return "\n".join(faults) or None

    print("  --record over a commit whose header needs its includer's <algorithm>:")
    try:
        record(repo.root, checks, *repo.IDENTITY)
        print("self-test: the record moved past a header that doesn't compile alone")
        return False
    except Refused as error:
        # The compiler quotes with ‘’ or '' as the locale has it.
        if not re.search(r"max.? is not a member of .std", str(error)) or landing_base(repo.root)[0] != last:
            print(f"self-test: --record: {error}; the record names {landing_base(repo.root)[0]}")
            return False
        print("    refused: " + str(error).replace("\n", "\n    "))
    return True


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("files", nargs="*", help="these files (paths from the tree's root) instead of the changed ones")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_intermixed_args()
    build = args.build.resolve()
    if args.self_test:
        return 0 if self_test(root, build) else 1
    tree = Tree(root)
    try:
        if args.files:
            chosen, against = {f: "named" for f in args.files}, f"{len(args.files)} files as named"
        else:
            chosen, against = choose(root, tree, args.all)
    except WrongRecord as error:
        print(f"alone: {error}")
        return 1
    faults = run(tree, Flags.read(build), chosen, against, args.jobs)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s): a file compiles only beside its batch neighbours; include what each one uses")
        return 1
    print(f"alone: all {len(chosen)} compile on their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
