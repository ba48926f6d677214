#!/usr/bin/env python3
"""The tree's include graph, for the checks of changed files: which of the tree's C++ files
include a header (directly or through other headers), and which unchanged files a changed header
may have broken.

An unchanged file compiled alone at the last landing (the alone check holds every landing to it),
so it can fail alone now only through something a header in its reach no longer gives it: an
include the header dropped, or a name that left the header (moved elsewhere, renamed, deleted).
Where a batch neighbour happens to give it back, the batched build still passes, so such files are
compiled alone again: an includer of a changed header is at risk when
  - the header dropped an include of the tree that the includer no longer reaches otherwise,
  - the header dropped a system include that no header in the includer's reach includes, or
  - the includer's own text names an identifier that left the header.
A header's includes at the base are found among the base's files, and a header renamed since is
compared with itself under its old name: an include dropped of a header that the same landing
renamed or removed is lost like any other. Everything else a header change can do (add a name,
change a body) the batched build already shows, as the includer sees the same header there. Macros that paste names together are beyond
this reading; nothing in the tree builds names so.

    includes.py [--root DIR] [--base COMMIT] HEADER...   prints each header's includers, and those at risk
"""

import argparse
import os
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from landing_base import FOLDERS, git  # noqa: E402

# Where the build looks for a quoted include after the includer's own folder.
INCLUDE_ROOTS = ("src", "tests", "squadcomm/include", "squadcomm/src", "bench")
QUOTED = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
ANGLED = re.compile(r"^[ \t]*#[ \t]*include[ \t]*<([^>]+)>", re.M)
# Comments, string and character literals and include lines: their words name nothing.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s"\\]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
                      r'|^[ \t]*#[ \t]*include[^\n]*', re.S | re.M)
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# A name as a header may declare it: not a member (after `.` or `->`), not qualified (after `::`)
# and no qualifier itself (before `::`). `ImGui::Button` or `text.c_str()` in a header's inline
# code use names declared elsewhere, which leave with the code without taking anything away.
OWN_NAME = re.compile(r"(?<![\w.:>])(?<!->)(?<!::)([A-Za-z_]\w*)(?!\w)(?!\s*::)")
FIRST_DIRECTIVE = re.compile(r'\A(?:\s|//[^\n]*|/\*.*?\*/)*#[ \t]*include[ \t]*"([^"]+)"', re.S)


KEYWORDS = set("""alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class co_await
co_return co_yield concept const consteval constexpr constinit const_cast continue decltype default delete do
double dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
namespace new noexcept not nullptr operator or private protected public register reinterpret_cast requires
return short signed sizeof static static_assert static_cast struct switch template this thread_local throw
true try typedef typeid typename union unsigned using virtual void volatile wchar_t while define undef ifdef
ifndef endif elif include pragma once""".split())


def common_folders(a, b):
    n = 0
    for x, y in zip(Path(a).parts, Path(b).parts):
        if x != y:
            break
        n += 1
    return n


def nearest(candidates, path):
    """Of `candidates` (paths), the one sharing the longest stretch of folders with `path`, then
    the one of its name; None when there are none."""
    return max(sorted(candidates), key=lambda c: (common_folders(c, path), Path(c).stem == Path(path).stem), default=None)


def identifiers(text):
    """The names a text uses or declares, keywords left out."""
    return set(IDENTIFIER.findall(NOT_CODE.sub(" ", text))) - KEYWORDS


def own_names(text):
    """The names a text may declare: those it writes at least once unqualified, keywords left out."""
    return set(OWN_NAME.findall(NOT_CODE.sub(" ", text))) - KEYWORDS


class Tree:
    """The C++ files of the tree's folders as they stand in the working tree."""

    def __init__(self, root, folders=FOLDERS):
        self.root = Path(root).resolve()
        self.files = sorted(str(p.relative_to(self.root)) for folder in folders if (self.root / folder).is_dir()
                            for p in (self.root / folder).rglob("*") if p.suffix in (".cpp", ".h") and p.is_file())
        self.known = set(self.files)
        self.text = {f: (self.root / f).read_text(errors="replace") for f in self.files}
        self.includes = {f: self.resolved(f, QUOTED.findall(self.text[f])) for f in self.files}
        self.included_by = {f: set() for f in self.files}
        for f, targets in self.includes.items():
            for target in targets:
                self.included_by[target].add(f)
        self._reach = {}
        self._identifiers = {}

    def resolve(self, includer, name, known=None):
        """The files a quoted include names among `known` (the tree's by default): beside the
        includer, else under an include root."""
        known = self.known if known is None else known
        beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if beside in known:
            return {beside}
        return {path for path in (os.path.normpath(os.path.join(r, name)) for r in INCLUDE_ROOTS) if path in known}

    def resolved(self, includer, names, known=None):
        return set().union(set(), *(self.resolve(includer, name, known) for name in names))

    def reach(self, path):
        """`path` and every file of the tree it includes, directly or through others."""
        if path not in self._reach:
            seen, todo = {path}, [path]
            while todo:
                for target in self.includes.get(todo.pop(), ()):
                    if target not in seen:
                        seen.add(target)
                        todo.append(target)
            self._reach[path] = seen
        return self._reach[path]

    def includers(self, header):
        """The files that include `header`, directly or through other headers."""
        seen, todo = set(), [header]
        while todo:
            for includer in self.included_by.get(todo.pop(), ()):
                if includer not in seen:
                    seen.add(includer)
                    todo.append(includer)
        return seen

    def identifiers_of(self, path):
        if path not in self._identifiers:
            self._identifiers[path] = identifiers(self.text[path])
        return self._identifiers[path]

    def first_include(self, path):
        """The tree's header that `path` includes before anything else, if it starts with one."""
        match = FIRST_DIRECTIVE.match(self.text[path])
        found = self.resolve(path, match.group(1)) if match else set()
        return next(iter(found)) if len(found) == 1 else None

    def losses(self, base, headers):
        """What each header of `headers` that existed at `base` (under its name there) no longer
        gives: {header: (files it stopped including, system headers it stopped including,
        identifiers that left it)}, for the headers that lost something. A header's old includes
        are found among the base's files: one renamed since stands under its new name, one
        removed under its old one, which no file reaches now."""
        renamed_to = self.renames(base)
        old_name = {new: old for old, new in renamed_to.items()}
        at_base = set(git(self.root, "ls-tree", "-r", "--name-only", base, "--", *FOLDERS).stdout.split("\n"))
        losses = {}
        for header in headers:
            old = git(self.root, "show", f"{base}:{old_name.get(header, header)}", check=False)
            if old.returncode != 0:
                continue  # new since the base: only changed files include it
            new = self.text[header]
            was = self.resolved(old_name.get(header, header), QUOTED.findall(old.stdout), at_base)
            tree_files = {renamed_to.get(f, f) for f in was} - self.includes[header]
            system = set(ANGLED.findall(old.stdout)) - set(ANGLED.findall(new))
            names = own_names(old.stdout) - self.identifiers_of(header)
            if tree_files or system or names:
                losses[header] = (tree_files, system, names)
        return losses

    def renames(self, base):
        """{name at `base`: name now} of the tree's files renamed since `base`."""
        listed = git(self.root, "diff", "--name-status", "--find-renames", "--diff-filter=R", base, "--",
                     *FOLDERS).stdout.splitlines()
        return {line.split("\t")[1]: line.split("\t")[2] for line in listed}

    def at_risk(self, losses, changed):
        """The unchanged files that include a header of `losses` and may no longer compile alone:
        {file: why}."""
        risky = {}
        for header in losses:
            for includer in sorted(self.includers(header) - set(changed)):
                if includer in risky:
                    continue
                reach = self.reach(includer)
                angled = set().union(*(ANGLED.findall(self.text[f]) for f in reach))
                for lost in (h for h in losses if h in reach):
                    tree_files, system, names = losses[lost]
                    why = ([f"{lost} no longer includes {f}" for f in sorted(tree_files - reach)] +
                           [f"{lost} no longer includes <{s}>" for s in sorted(system - angled)] +
                           [f"{name} left {lost}" for name in sorted(names & self.identifiers_of(includer))[:3]])
                    if why:
                        risky[includer] = "; ".join(why)
                        break
        return risky


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--base")
    parser.add_argument("headers", nargs="+")
    args = parser.parse_args()
    tree = Tree(args.root)
    for header in args.headers:
        print(f"{header}: {len(tree.includers(header))} includers")
    if args.base:
        for path, why in sorted(tree.at_risk(tree.losses(args.base, args.headers), args.headers).items()):
            print(f"    at risk: {path} ({why})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
