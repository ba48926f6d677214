#!/usr/bin/env python3
"""Prints the commit that the checks of changed files compare the tree with: the commit the last
landing ended on, as the tree records it in .ci/last-landing.

No shape of history says where a landing ended: branches merged with or without a fast-forward,
inner merges, commits made straight on the main line before, between and after the merges all
look alike. So the lead records it: at the start of each session, main stands where the last
landing's CI ran, and `landing_base.py --record` writes that commit into .ci/last-landing and
commits it. The checks then compare the whole tree of that commit with the tree checked, so every
file changed since, by whatever history, is among the changed files. A record left unchanged for
a session names an older landing: the checks look at more files, never fewer.

With no record, or a recorded commit that this clone lacks (a shallow clone), there is no base:
the callers then check the whole tree. A recorded commit that the tree checked does not descend
from is a wrong record, and the checks fail on it.

    landing_base.py [--root DIR]   prints the base commit, or nothing when there is none
    landing_base.py --changed      prints the C++ files changed since the base (every file without one)
    landing_base.py --record       records HEAD as the last landing and commits the record
    landing_base.py --self-test    checks the base and the changed files of planted histories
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
    """The record names a commit that the tree checked doesn't descend from."""


def git(root, *args, check=True):
    done = subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True, check=False)
    if check and done.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {done.stderr.strip()}")
    return done


def landing_base(root):
    """(base, why): the full hash of the last landing's commit and what it is, or (None, why not)."""
    path = Path(root) / RECORD
    if not path.is_file():
        return None, f"{RECORD} records no landing"
    recorded = path.read_text().strip()
    if not re.fullmatch(r"[0-9a-f]{40}", recorded):
        raise WrongRecord(f"{RECORD} holds {recorded[:60]!r}, not a commit's full hash")
    if git(root, "cat-file", "-e", recorded + "^{commit}", check=False).returncode != 0:
        return None, f"the last landing, {recorded[:12]}, is not in this clone (a shallow clone?)"
    if git(root, "merge-base", "--is-ancestor", recorded, "HEAD", check=False).returncode != 0:
        raise WrongRecord(f"{RECORD} names {recorded[:12]}, which HEAD doesn't descend from")
    return recorded, f"the last landing, {recorded[:12]}"


def changed_files(root, base, folders=FOLDERS):
    """The C++ files (paths from the root) that differ between `base` and the working tree, or are
    new and not ignored; every C++ file of `folders` when `base` is None."""
    if base is None:
        listed = git(root, "ls-files", "--", *folders).stdout.split("\n")
    else:
        listed = git(root, "diff", "--name-only", "--no-renames", "--diff-filter=d", base, "--", *folders).stdout.split("\n")
    listed += git(root, "ls-files", "--others", "--exclude-standard", "--", *folders).stdout.split("\n")
    return sorted({f for f in listed if f.endswith((".cpp", ".h")) and (Path(root) / f).is_file()})


def record(root, *git_options):
    """Writes HEAD into the record and commits it: the lead's first step of a session."""
    head = git(root, "rev-parse", "HEAD").stdout.strip()
    (Path(root) / RECORD).parent.mkdir(exist_ok=True)
    (Path(root) / RECORD).write_text(head + "\n")
    git(root, "add", str(RECORD))
    git(root, *git_options, "commit", "-q", "-m", f"The checks of changed files start from the last landing, {head[:12]}",
        "--", str(RECORD))
    return head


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
        """Writes `files` ({path: text}) and commits them; returns the commit."""
        for name, text in files.items():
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
        return record(self.root, *self.IDENTITY)


def plant_histories(temp, previous, landed):
    """Planted repositories under `temp`, one per history a landing can have: each starts from
    `previous` ({path: text}, the tree as the last landing left it) and lands the files of
    `landed` ({path: text}) in its own way. Yields (name, repository root, the last landing's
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

    # A shallow clone of the first history: the last landing lies beyond it.
    shallow = Path(temp) / "shallow"
    git(temp, "clone", "-q", "--depth", "2",
        (Path(temp) / "merges").as_uri(), str(shallow))
    yield "a clone of depth 2", shallow, None


def self_test():
    """Every history's base is the recorded landing, and every landed file is among the changed
    files; a shallow clone has no base, and a wrong record is refused."""
    previous = {"src/base/old.h": "old\n", "src/base/old.cpp": "old\n", "tests/base/old_test.cpp": "old\n"}
    landed = {"src/base/old.h": "changed\n", "tests/base/new_test.cpp": "new\n", "src/base/new.cpp": "new\n"}
    with tempfile.TemporaryDirectory() as temp:
        for name, root, last in plant_histories(temp, previous, landed):
            base, why = landing_base(root)
            if base != last:
                print(f"self-test: {name}: base {base} ({why}), not {last}")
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
    print("landing base self-test: every history's base is the recorded landing, every landed file is changed; "
          "a shallow clone has none, a wrong record is refused")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--changed", action="store_true")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    if args.record:
        print(f"recorded the last landing: {record(args.root)}")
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
