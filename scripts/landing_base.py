#!/usr/bin/env python3
"""Prints the commit that the checks of changed files compare the tree with: the commit the last
landing ended on, as the tree records it in .ci/last-landing.

No shape of history says where a landing ended: branches merged with or without a fast-forward,
inner merges, commits made straight on the main line before, between and after the merges all
look alike. So the lead records it: at the start of each session, main stands where the last
landing's CI ran, and `landing_base.py --record BUILD` writes that commit into .ci/last-landing and
commits it. The checks then compare the whole tree of that commit with the tree checked, so every
file changed since, by whatever history, is among the changed files. A record left unchanged for
a session names an older landing: the checks look at more files, never fewer.

A record moved past commits that no check saw would hide them from the checks for good, so the
record moves only over checked ground:
  - `--record` runs both checks of changed files (the alone check and clang-tidy, with the build
    folder given) over the range it closes, from the record it replaces to HEAD, on a working tree
    that is HEAD's; it leaves the record where it was when they fail or can't run. A record moved
    after committing a change, or on a branch, has so had that change checked.
  - The commit that wrote the record sits on the commit it names, as `--record` commits it. One
    that doesn't (a record commit replayed by a rebase or a cherry-pick onto other commits, or
    merged from two records) names a tree no check saw with it: the record before it is taken
    instead, and the checks say so.

With no record, or a recorded commit that this clone lacks (a shallow clone), there is no base:
the callers then check the whole tree. A record that isn't a commit's hash, or that differs from
the one HEAD commits, is a wrong record, and the checks fail on it.

    landing_base.py [--root DIR]          prints the base commit, or nothing when there is none
    landing_base.py --changed             prints the C++ files changed since the base (every file without one)
    landing_base.py --record BUILD        checks the changed files with BUILD's compile commands, then records
                                          HEAD as the last landing and commits the record
    landing_base.py --self-test           checks the base and the changed files of planted histories, and
                                          that --record refuses what its checks refuse
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

RECORD = Path(".ci") / "last-landing"
# The folders whose C++ files the checks of changed files look at.
FOLDERS = ("src", "squadcomm", "tests", "bench")


class WrongRecord(Exception):
    """The record isn't one that `--record` committed on the tree checked."""


class Refused(Exception):
    """`--record` left the record where it was: the reason."""


def git(root, *args, check=True):
    done = subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True, check=False)
    if check and done.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {done.stderr.strip()}")
    return done


def recorded_at(root, commit):
    """The commit that `commit`'s record names, or None when it has no record."""
    shown = git(root, "show", f"{commit}:{RECORD}", check=False)
    if shown.returncode != 0:
        return None
    recorded = shown.stdout.strip()
    if not re.fullmatch(r"[0-9a-f]{40}", recorded):
        raise WrongRecord(f"{RECORD} at {commit[:12]} holds {recorded[:60]!r}, not a commit's full hash")
    return recorded


def warn_loudly(text):
    print(f"landing base: WARNING: {text}", file=sys.stderr)


def landing_base(root, warn=warn_loudly):
    """(base, why): the full hash of the last landing's commit and what it is, or (None, why not).
    A record that its commit doesn't sit on is set aside for the one before it, through `warn`."""
    path = Path(root) / RECORD
    if not path.is_file():
        return None, f"{RECORD} records no landing"
    recorded = path.read_text().strip()
    if not re.fullmatch(r"[0-9a-f]{40}", recorded):
        raise WrongRecord(f"{RECORD} holds {recorded[:60]!r}, not a commit's full hash")
    if recorded_at(root, "HEAD") != recorded:
        raise WrongRecord(f"{RECORD} names {recorded[:12]}, and HEAD's record differs: "
                          "only `landing_base.py --record` moves it, and commits it")
    at, set_aside = "HEAD", []
    while True:
        if git(root, "cat-file", "-e", recorded + "^{commit}", check=False).returncode != 0:
            return None, f"the last landing, {recorded[:12]}, is not in this clone (a shallow clone?)"
        # The commit that wrote this record: history simplified to the record's own changes.
        writer, *parents = git(root, "log", "-1", "--format=%H %P", at, "--", str(RECORD)).stdout.split()
        if parents == [recorded]:
            break
        sits = f"on {', '.join(p[:12] for p in parents)}" if parents else "on no commit of this clone"
        set_aside.append(f"{recorded[:12]} (written by {writer[:12]} {sits})")
        warn(f"{RECORD} names {recorded[:12]}, but {writer[:12]} that wrote it sits {sits}, not on the commit it "
             "names (replayed by a rebase or a cherry-pick, or merged): commits before it may be unchecked, so the "
             "checks start from the record before it")
        before = recorded_at(root, parents[0]) if parents else None
        if before is None:
            return None, f"no record before the one set aside, {set_aside[-1]}"
        at, recorded = parents[0], before
    if git(root, "merge-base", "--is-ancestor", recorded, "HEAD", check=False).returncode != 0:
        raise WrongRecord(f"{RECORD} names {recorded[:12]}, which HEAD doesn't descend from")
    why = f"the last landing, {recorded[:12]}"
    if set_aside:
        why += f" (records set aside, not written on the commit they name: {', '.join(set_aside)})"
    return recorded, why


def changed_files(root, base, folders=FOLDERS):
    """The C++ files (paths from the root) that differ between `base` and the working tree, or are
    new and not ignored; every C++ file of `folders` when `base` is None."""
    if base is None:
        listed = git(root, "ls-files", "--", *folders).stdout.split("\n")
    else:
        listed = git(root, "diff", "--name-only", "--no-renames", "--diff-filter=d", base, "--", *folders).stdout.split("\n")
    listed += git(root, "ls-files", "--others", "--exclude-standard", "--", *folders).stdout.split("\n")
    return sorted({f for f in listed if f.endswith((".cpp", ".h")) and (Path(root) / f).is_file()})


def write_record(root, *git_options):
    """Writes HEAD into the record and commits the record alone, on HEAD."""
    head = git(root, "rev-parse", "HEAD").stdout.strip()
    (Path(root) / RECORD).parent.mkdir(exist_ok=True)
    (Path(root) / RECORD).write_text(head + "\n")
    git(root, "add", str(RECORD))
    git(root, *git_options, "commit", "-q", "-m", f"The checks of changed files start from the last landing, {head[:12]}",
        "--", str(RECORD))
    return head


def record(root, checks, *git_options):
    """The lead's first step of a session: runs `checks` (root -> None, or why the changed files
    failed or couldn't be checked) over the changed files, from the record in place to HEAD, and
    records HEAD when they pass. Returns the commit recorded (the one in place when nothing but
    the record changed since); raises Refused, leaving the record as it was."""
    dirty = git(root, "status", "--porcelain", "--untracked-files=all").stdout.splitlines()
    if dirty:
        raise Refused(f"the working tree isn't HEAD's ({', '.join(line[3:] for line in dirty[:5])}"
                      f"{' …' if len(dirty) > 5 else ''}): the checks would see it and the record would name HEAD; "
                      "commit or put the changes away first")
    head = git(root, "rev-parse", "HEAD").stdout.strip()
    try:
        base, why = landing_base(root)
    except WrongRecord as error:
        raise Refused(str(error)) from error
    if base is not None and git(root, "diff", "--quiet", base, "HEAD", "--", ".", f":!{RECORD}",
                                check=False).returncode == 0:
        return base  # nothing landed since: the record stays
    try:
        fault = checks(root)
    except (OSError, RuntimeError) as error:
        fault = f"the checks couldn't run: {error}"
    if fault:
        raise Refused(f"the record stays at {why}: {fault}")
    return write_record(root, *git_options)


def run_checks(build):
    """The checks `--record` runs, as the test command runs them: the tree's own alone check and
    clang-tidy over the changed files, with the compile commands of `build`."""

    def checks(root):
        if not (Path(build) / "compile_commands.json").is_file():
            return f"{build} is no configured build folder (it has no compile_commands.json)"
        # Configured again first, with the settings it has: a source added since it was last
        # configured gets its command, which the alone check needs to compile it.
        done = subprocess.run(["cmake", "-S", str(root), "-B", str(build)], capture_output=True, text=True, check=False)
        if done.returncode != 0:
            return f"{build} couldn't be configured again: {(done.stderr or done.stdout).strip()[-400:]}"
        scripts = Path(root) / "scripts"
        for name, command in (("the alone check", [sys.executable, str(scripts / "check-alone.py"), str(build)]),
                              ("clang-tidy", ["bash", str(scripts / "tidy.sh"), "--changed", str(build)])):
            done = subprocess.run(command, cwd=root, check=False)
            if done.returncode != 0:
                return f"{name} failed (exit {done.returncode}; its faults are above)"
        return None

    return checks


class PlantedRepo:
    """A scratch repository for planted histories: commits of named files on named branches."""

    def __init__(self, root):
        self.root = Path(root)
        self.root.mkdir(parents=True)
        self.run("init", "-q", "-b", "main")

    IDENTITY = ("-c", "user.name=t", "-c", "user.email=t@t")

    def run(self, *args):
        return git(self.root, *self.IDENTITY, *args).stdout.strip()

    def commit(self, files, message=None):
        """Writes `files` ({path: text}, None to remove the file) and commits them; returns the commit."""
        for name, text in files.items():
            if text is None:
                self.run("rm", "-q", name)
                continue
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text(text)
            self.run("add", name)
        self.run("commit", "-q", "-m", message or " ".join(files))
        return self.run("rev-parse", "HEAD")

    def branch(self, name, start="main"):
        self.run("checkout", "-q", "-b", name, start)

    def switch(self, name):
        self.run("checkout", "-q", name)

    def merge(self, branch, fast_forward=False):
        self.run("merge", "-q", "--ff-only" if fast_forward else "--no-ff", "-m", "merge " + branch, branch)

    def record(self):
        """Records HEAD unchecked, as the lead's checked records of past landings stand."""
        return write_record(self.root, *self.IDENTITY)


REPLAYED = "a record moved onto unchecked commits, replayed by a rebase"


def plant_histories(temp, previous, landed):
    """Planted repositories under `temp`, one per history a landing can have: each starts from
    `previous` ({path: text}, the tree as the last landing left it) and lands the files of
    `landed` ({path: text}, None for a file removed) in its own way. Yields (name, repository root, the last landing's
    commit or None when the repository can't have it)."""
    items = list(landed.items())
    half = len(items) // 2
    first, rest = dict(items[:half] or items), dict(items[half:])

    def start(name):
        repo = PlantedRepo(Path(temp) / name)
        last = repo.commit(previous, "the last landing")
        repo.record()
        return repo, last

    # Branches merged with --no-ff, a commit on the main line between and after the merges.
    repo, last = start("merges")
    repo.branch("one")
    repo.commit(first)
    repo.branch("two", "main")
    repo.commit(rest or {"notes.txt": "two"})
    repo.switch("main")
    repo.merge("one")
    repo.commit({"between.txt": "between"})
    repo.merge("two")
    repo.commit({"after.txt": "after"})
    yield "branches merged, commits between and after", repo.root, last

    # The landed files made straight on the main line before the branches begin.
    repo, last = start("straight")
    repo.commit(landed, "straight on main")
    repo.branch("one")
    repo.commit({"one.txt": "one"})
    repo.switch("main")
    repo.merge("one")
    yield "a commit straight on the main line before the branches", repo.root, last

    # A branch that merged a branch of its own, landed by a fast-forward.
    repo, last = start("inner")
    repo.branch("work")
    repo.commit(first)
    repo.branch("inner", "work")
    repo.commit(rest or {"inner.txt": "inner"})
    repo.switch("work")
    repo.commit({"work.txt": "work"})
    repo.merge("inner")
    repo.switch("main")
    repo.merge("work", fast_forward=True)
    yield "a branch with an inner merge landed by a fast-forward", repo.root, last

    # The landed files committed on main and a record moved onto them unchecked, on a branch (by
    # hand, or by a --record that ran no checks), then replayed onto a later commit of main by a
    # rebase: the record names the landed commit, which the tree descends from.
    repo, last = start("replayed")
    repo.commit(landed, "unchecked")
    repo.branch("recorded")
    repo.record()
    repo.switch("main")
    repo.commit({"between.txt": "between"})
    repo.run("rebase", "-q", "main", "recorded")
    repo.switch("main")
    repo.merge("recorded", fast_forward=True)
    yield REPLAYED, repo.root, last

    # A shallow clone of the first history: the last landing lies beyond it.
    shallow = Path(temp) / "shallow"
    git(temp, "clone", "-q", "--depth", "2",
        (Path(temp) / "merges").as_uri(), str(shallow))
    yield "a clone of depth 2", shallow, None


def self_test():
    """Every history's base is the recorded landing, and every landed file is among the changed
    files; a replayed record is set aside loudly, a shallow clone has no base, and a wrong record is
    refused. `record` moves the record only when its checks pass over the range it closes."""
    previous = {"src/base/old.h": "old\n", "src/base/old.cpp": "old\n", "tests/base/old_test.cpp": "old\n"}
    landed = {"src/base/old.h": "changed\n", "tests/base/new_test.cpp": "new\n", "src/base/new.cpp": "new\n"}
    with tempfile.TemporaryDirectory() as temp:
        for name, root, last in plant_histories(temp, previous, landed):
            warnings = []
            base, why = landing_base(root, warnings.append)
            if base != last:
                print(f"self-test: {name}: base {base} ({why}), not {last}")
                return False
            if bool(warnings) != (name == REPLAYED):
                print(f"self-test: {name}: warned {warnings}")
                return False
            files = changed_files(root, base)
            want = sorted(landed) if last else sorted(set(previous) | set(landed))
            if files != want:
                print(f"self-test: {name}: changed files {files}, not {want}")
                return False
            print(f"    {name}: {why}; changed: {', '.join(files)}")
        repo = PlantedRepo(Path(temp) / "wrong")
        repo.commit({"a.txt": "a"})
        repo.branch("side")
        side = repo.commit({"b.txt": "b"})
        repo.switch("main")
        (repo.root / RECORD).parent.mkdir()
        (repo.root / RECORD).write_text(side + "\n")
        try:
            landing_base(repo.root)
            print("self-test: a record naming a commit off the checked line was taken")
            return False
        except WrongRecord:
            pass
        (repo.root / RECORD).unlink()
        if landing_base(repo.root)[0] is not None:
            print("self-test: a tree without a record had a base")
            return False
        if not record_self_test(Path(temp) / "record", previous, landed):
            return False
    print("landing base self-test: every history's base is the recorded landing, every landed file is changed; "
          "a replayed record is set aside loudly, a shallow clone has none, a wrong record is refused; --record "
          "checks the range it closes and stays where it was when the checks fail, can't run or the tree isn't HEAD's")
    return True


def record_self_test(root, previous, landed):
    """`record` runs its checks over the files changed since the record in place and moves the
    record only when they pass."""
    repo = PlantedRepo(root)
    last = repo.commit(previous, "the last landing")
    repo.record()
    repo.commit(landed, "unchecked")
    seen = []

    def failing(at):
        seen.append(changed_files(at, landing_base(at)[0]))
        return "planted fault"

    def broken(_):
        raise OSError("no build folder")

    (repo.root / "src/base/old.cpp").write_text("edited\n")
    cases = [("a working tree that isn't HEAD's", failing, "the working tree isn't HEAD's"),
             ("checks that fail", failing, "planted fault"),
             ("checks that can't run", broken, "the checks couldn't run: no build folder")]
    for name, checks, want in cases:
        head = repo.run("rev-parse", "HEAD")
        try:
            record(repo.root, checks, *repo.IDENTITY)
            print(f"self-test: --record with {name} moved the record")
            return False
        except Refused as error:
            if want not in str(error) or repo.run("rev-parse", "HEAD") != head or landing_base(repo.root)[0] != last:
                print(f"self-test: --record with {name}: {error}; the record names {landing_base(repo.root)[0]}")
                return False
            print(f"    --record with {name}: refused: {error}")
        repo.run("checkout", "-q", "--", ".")
    if seen != [sorted(landed)]:
        print(f"self-test: --record's checks saw {seen}, not {sorted(landed)}")
        return False
    head = repo.run("rev-parse", "HEAD")
    if record(repo.root, lambda _: None, *repo.IDENTITY) != head or landing_base(repo.root)[0] != head:
        print("self-test: --record with checks that pass didn't record HEAD")
        return False
    print(f"    --record with checks that pass: recorded {head[:12]}")
    if record(repo.root, lambda _: None, *repo.IDENTITY) != head or landing_base(repo.root)[0] != head:
        print("self-test: --record with nothing landed since moved the record")
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--changed", action="store_true")
    parser.add_argument("--record", type=Path, metavar="BUILD",
                        help="check the changed files with BUILD's compile commands, then record HEAD")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    if args.record:
        try:
            print(f"the last landing: {record(args.root, run_checks(args.record.resolve()))}")
        except Refused as error:
            print(f"landing base: not recorded: {error}", file=sys.stderr)
            return 1
        return 0
    try:
        base, why = landing_base(args.root)
    except WrongRecord as error:
        print(f"landing base: {error}", file=sys.stderr)
        return 1
    if args.changed:
        print(f"# {why}" if base else f"# every file: {why}")
        for path in changed_files(args.root, base):
            print(path)
    elif base:
        print(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
