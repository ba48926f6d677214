#!/usr/bin/env python3
"""Runs clang-tidy over what changed since the last landing: the changed sources of the launcher
and of squadcomm, and each changed header of theirs through a source that includes it.

clang-tidy reads sources, and checks a header's code only inside a source that includes it (its
HeaderFilterRegex shows what it finds in the tree's headers). So a changed header is checked
through one source that includes it, directly or through other headers: a changed source that
does when there is one, else the includer nearest to it in the tree; a header that no source
includes yet is checked through a one-line source of its own, with the flags of the source nearest
to it. The files changed are those between the last landing (scripts/landing_base.py) and the
working tree; every source when the clone lacks the last landing. The log names every source
checked and why; the check fails when files of its scope changed and it checked none of them.
Tests and benchmarks are outside clang-tidy's scope: they are named, not checked.

    tidy-changed.py COMMANDS TIDY JOBS   COMMANDS: a build folder configured without batches
    tidy-changed.py COMMANDS TIDY --self-test
"""

import argparse
import json
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from includes import Tree, nearest  # noqa: E402
from landing_base import WrongRecord, changed_files, landing_base, plant_histories  # noqa: E402

SOURCES = re.compile(r"^(src|squadcomm/src)/.*\.cpp$")
HEADERS = re.compile(r"^(src|squadcomm)/.*\.h$")


def choose(tree, changed, commanded):
    """What clang-tidy checks for the `changed` files: ({source: why}, {header: nearest source for a
    one-line source of its own}, [changed files outside the scope]). `commanded` holds the sources
    that have a compile command (paths from the root)."""
    sources = {f: "changed" for f in changed if SOURCES.match(f) and f in commanded}
    probes = {}
    for header in (f for f in changed if HEADERS.match(f)):
        hosts = {s for s in tree.includers(header) if SOURCES.match(s) and s in commanded}
        checked = hosts & set(sources)
        if checked:
            continue  # a source checked anyway reaches it
        if hosts:
            sources[nearest(hosts, header)] = f"includes {header}"
        else:
            probes[header] = nearest({s for s in commanded if SOURCES.match(s)}, header)
    outside = [f for f in changed if not SOURCES.match(f) and not HEADERS.match(f)]
    return sources, probes, outside


def changes(root):
    """The C++ files changed since the last landing and what they were chosen against; every
    source and header of the scope when the clone lacks the last landing. Raises WrongRecord."""
    base, why = landing_base(root)
    if base is None:
        return [f for f in changed_files(root, None) if SOURCES.match(f) or HEADERS.match(f)], f"every file ({why})"
    changed = changed_files(root, base)
    return changed, f"the {len(changed)} C++ files changed since {why}"


def database(commands):
    """The compile commands of the configuration without batches: {absolute source: entry}."""
    return {str(Path(e["file"]).resolve()): e for e in json.loads((Path(commands) / "compile_commands.json").read_text())}


def probe_entry(entry, probe):
    """`entry`'s command turned to compile `probe` instead."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    args = [probe if a == entry["file"] else a for a in args]
    args = [a for i, a in enumerate(args) if a != "-o" and (i == 0 or args[i - 1] != "-o")]
    return {"directory": entry["directory"], "arguments": args, "file": probe}


def tidy(tidy_runner, root, db, paths, probes, jobs, capture=False):
    """Runs clang-tidy over `paths` (from the root) and a one-line source for each header of
    `probes`; the finished run."""
    with tempfile.TemporaryDirectory() as scratch:
        entries = list(db.values())
        files = [str(root / p) for p in paths]
        for header, host in probes.items():
            probe = str(Path(scratch) / (re.sub(r"\W", "_", header) + ".cpp"))
            Path(probe).write_text(f'#include "{root / header}"\n')
            entries.append(probe_entry(db[str(root / host)], probe))
            files.append(probe)
        (Path(scratch) / "compile_commands.json").write_text(json.dumps(entries))
        # run-clang-tidy takes regular expressions: anchor each path. The configuration is the
        # tree's, wherever a source lies.
        patterns = ["^" + re.escape(f) + "$" for f in files]
        return subprocess.run([tidy_runner, "-quiet", "-p", scratch, "-j", str(jobs),
                               f"-config-file={Path(__file__).resolve().parent.parent / '.clang-tidy'}", *patterns],
                              capture_output=capture, text=True, check=False)


def report(sources, probes, outside, against):
    print(f"clang-tidy: {len(sources) + len(probes)} sources for {against}:")
    for source, why in sorted(sources.items()):
        print(f"    {source}" + ("" if why == "changed" else f" ({why})"))
    for header, host in sorted(probes.items()):
        print(f"    {header} (included by no source: through a one-line source with {host}'s flags)")
    if outside:
        print(f"clang-tidy: {len(outside)} changed files outside its scope (src, squadcomm), left to the other checks: "
              + ", ".join(outside))


def check(root, commands, tidy_runner, jobs):
    tree = Tree(root)
    try:
        changed, against = changes(root)
    except WrongRecord as error:
        print(f"clang-tidy: {error}")
        return 1
    db = database(commands)
    commanded = {str(Path(f).relative_to(root)) for f in db if Path(f).is_relative_to(root)}
    sources, probes, outside = choose(tree, changed, commanded)
    report(sources, probes, outside, against)
    in_scope = [f for f in changed if SOURCES.match(f) or HEADERS.match(f)]
    if not sources and not probes:
        if in_scope:
            print(f"clang-tidy: {len(in_scope)} files of its scope changed and none has a compile command: "
                  + ", ".join(in_scope))
            return 1
        print("clang-tidy: nothing of its scope changed")
        return 0
    return tidy(tidy_runner, root, db, sorted(sources), probes, jobs).returncode


def self_test(root, commands, tidy_runner):
    """Landed by every history, a header-only change is checked through the source that includes
    it, and its planted fault is refused; the changed test is named, not checked."""
    db = database(commands)
    like = db[str(root / "src" / "base" / "hex.cpp")]
    header = ("#pragma once\n\nnamespace vantor {{\n\nenum class PlantedMode {{ {first}, Second }};\n\n"
              "}}  // namespace vantor\n")
    previous = {
        "src/base/planted_mode.h": header.format(first="First"),
        "src/base/planted_mode.cpp": ('#include "base/planted_mode.h"\n\nnamespace vantor {\n\n'
                                      "int planted_mode() { return static_cast<int>(PlantedMode::Second); }\n\n"
                                      "}  // namespace vantor\n"),
        "tests/base/planted_mode_test.cpp": '#include "base/planted_mode.h"\n',
    }
    # The planted faults: an enumerator named against the rule, in a header a source includes and in
    # one no source includes yet.
    landed = {"src/base/planted_mode.h": header.format(first="first_mode"),
              "src/base/planted_alone.h": header.format(first="first_mode").replace("PlantedMode", "PlantedAlone"),
              "tests/base/planted_mode_test.cpp": '#include "base/planted_mode.h"\n\n// changed\n'}
    with tempfile.TemporaryDirectory() as temp:
        for name, repo, last in plant_histories(temp, previous, landed):
            tree = Tree(repo)
            # The planted sources take the flags of a source of the base module, their own tree first.
            planted_db = {}
            for f in tree.files:
                if SOURCES.match(f):
                    entry = probe_entry(like, str(tree.root / f))
                    entry["arguments"][1:1] = ["-I" + str(tree.root / "src")]
                    planted_db[entry["file"]] = entry
            changed, against = changes(repo)
            sources, probes, outside = choose(tree, changed, {f for f in tree.files if SOURCES.match(f)})
            print(f"  {name}:")
            report(sources, probes, outside, against)
            want_outside = ["tests/base/planted_mode_test.cpp"] if last else []
            want_probes = {"src/base/planted_alone.h": "src/base/planted_mode.cpp"}
            if list(sources) != ["src/base/planted_mode.cpp"] or probes != want_probes or outside != want_outside:
                print(f"self-test: {name}: checked {sources} {probes}, outside {outside}")
                return False
            done = tidy(tidy_runner, tree.root, planted_db, sorted(sources), probes, 2, capture=True)
            faults = [line for line in done.stdout.splitlines() if re.search(r"planted_(mode|alone)\.h:5:.*error", line)]
            if done.returncode == 0 or len(faults) != 1 + len(probes):
                print(f"self-test: {name}: the planted faults were not refused:\n{done.stdout}{done.stderr}")
                return False
            print("    refused: " + "\n    refused: ".join(faults))
    print("clang-tidy self-test: in every history a changed header is checked through its includer and its fault "
          "refused")
    return True


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("commands", type=Path)
    parser.add_argument("tidy")
    parser.add_argument("jobs", type=int, nargs="?", default=1)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test(root, args.commands.resolve(), args.tidy) else 1
    return check(root, args.commands.resolve(), args.tidy, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
