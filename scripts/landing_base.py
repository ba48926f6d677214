#!/usr/bin/env python3
"""Prints the commit that the checks of changed files compare the tree with: where the branches
that landed last were started from.

Branches land on the main line as merges, and every branch of one landing starts from the main
line as the previous landing left it. So the fork point of the last merge on the head's
first-parent line (where its branch left the main line) is the previous landing, and going back
to it takes in every commit that landed since: the other merges of the landing, whose own fork
points may lie further back (a branch started earlier pulls the base back to its start), and the
commits made on the main line itself. Nothing but the history decides it: no commit exists to
move it.

With no merge on the line, or a history too shallow to reach the fork point, there is no base:
the callers then check the whole tree.

    landing_base.py [--root DIR]   prints the base commit, or nothing when there is none
    landing_base.py --self-test    checks the base of planted histories
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path


def git(root, *args, check=True):
    done = subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True, check=False)
    if check and done.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {done.stderr.strip()}")
    return done


def is_ancestor(root, older, newer):
    return git(root, "merge-base", "--is-ancestor", older, newer, check=False).returncode == 0


def landing_base(root, head="HEAD"):
    """The base commit for `head` (a full hash), or None when the history has none."""
    try:
        line = git(root, "rev-list", "--first-parent", "--parents", head).stdout.split("\n")
    except RuntimeError:
        return None
    base = None
    for entry in line:
        commits = entry.split()
        if not commits:
            continue
        commit, parents = commits[0], commits[1:]
        if base is not None and is_ancestor(root, commit, base):
            return base
        if len(parents) < 2:
            continue
        # Where the merged branch left the main line; of several branches, the earliest start.
        fork = git(root, "merge-base", *parents, check=False)
        if fork.returncode != 0:
            return None
        fork_point = fork.stdout.split()[0]
        if base is None or is_ancestor(root, fork_point, base):
            base = fork_point
    # The line ended before reaching the base: a shallow history.
    return None


def self_test():
    """Landings planted in a fresh repository: the base is where their branches began."""
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)

        def run(*args):
            return git(root, "-c", "user.name=t", "-c", "user.email=t@t", *args).stdout.strip()

        def commit(name):
            (root / name).write_text(name)
            run("add", name)
            run("commit", "-q", "-m", name)
            return run("rev-parse", "HEAD")

        run("init", "-q", "-b", "main")
        first = commit("first")
        if landing_base(root) is not None:
            print("self-test: a history without a merge had a base")
            return False
        run("checkout", "-q", "-b", "early")
        commit("early-work")
        run("checkout", "-q", "main")
        run("merge", "-q", "--no-ff", "-m", "merge early", "early")
        landed = commit("landed")
        # The next landing: two branches from the last one, one more from before it, and a commit
        # on the main line after the merges.
        for branch in ("one", "two"):
            run("checkout", "-q", "-b", branch, landed)
            commit(branch)
        run("checkout", "-q", "-b", "older", first)
        commit("older")
        run("checkout", "-q", "main")
        cases = [("a branch begun at the last landing", "one", landed),
                 ("a branch begun before the last landing", "older", first),
                 ("a later merge of a branch begun at the last landing", "two", first)]
        for name, branch, want in cases:
            run("merge", "-q", "--no-ff", "-m", "merge " + branch, branch)
            commit("after-" + branch)
            got = landing_base(root)
            if got != want:
                print(f"self-test: {name}: base {got}, not {want}")
                return False
    print("landing base self-test: the base is where the landed branches began, the earliest of them")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    base = landing_base(args.root)
    if base:
        print(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
