#!/usr/bin/env python3
"""Refuses an include that crosses an edge the module table (scripts/layering.txt) does not list.

Every `#include "..."` in src/, squadcomm/ and tests/squadcomm/ is read (the other tests reach
across modules through their fixtures on purpose). The including file belongs to the module whose
folder holds it; the included path belongs to the module whose folder it names. A module may
include its own files and those of the modules its row names, and nothing else: the table lists
edges directly, so a module that needs what another module needs names it too. The check fails on

  - an include of a module the file's module does not name,
  - a named module that no file of the module includes (a row wider than the code),
  - a cycle of folders that include each other, unless the table declares the folders one module
    (`folder = module`), which is then only reported,
  - a README module table whose rows differ from this table.

The views (the folders of VIEW_FOLDERS: the pages, the voice page, the two-factor and tournament
screens, the main view's model and builders, the widget kit) draw and hand back what the player
asked for; only the frame acts (src/ui/app/carry_out.h). In a view's file the check also fails
on a call through an engine (`engine->`, `engine.`, `engine()`, or an engine handed to a call)
and on an include of a header of the engine or the voice executor that declares an operation on
the engine (a function that takes the `Engine`); the headers of data alone stay open to views.

    check-layering.py [--root DIR]   check the tree (default: the repository)
    check-layering.py --edges        print the edges the code uses, module by module
    check-layering.py --self-test    check that planted faults in a copy are refused
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ENGINE_CALL = re.compile(r'\bengine(->|\.|\(\))|[(,]\s*\*?engine\s*[,)]')
# A parameter that takes the engine: `Engine&`, `const Engine&`, `std::shared_ptr<Engine>&`.
ENGINE_PARAMETER = re.compile(r'[(,]\s*(?:const\s+)?(?:std::shared_ptr<\s*(?:const\s+)?(?:vantor::)?Engine\s*>|'
                              r'(?:vantor::)?Engine)\s*&')
# The folders whose code only draws and hands requests back, and the modules whose headers may
# declare the engine's operations.
VIEW_FOLDERS = ("ui/kit", "ui/model", "ui/view", "ui/twofactor", "ui/tournaments", "ui/voice", "ui/pages")
ENGINE_MODULES = ("core/engine", "voice")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}
HEADER_SUFFIXES = {".h", ".hpp", ".in"}


class Table:
    """The module table: `rows` {module: set of modules it names}, `aliases` {folder: module} for
    a folder that is part of another module's library."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        self.aliases = {}
        for number, line in enumerate(path.read_text().splitlines(), 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if "=" in line:
                folder, _, module = line.partition("=")
                self.aliases[folder.strip()] = module.strip()
                continue
            name, sep, rest = line.partition(":")
            if not sep:
                sys.exit(f"{path}:{number}: expected 'module: modules it includes'")
            self.rows[name.strip()] = set(rest.split())
        for name, deps in self.rows.items():
            for dep in deps:
                if dep not in self.rows:
                    sys.exit(f"{path}: {name} names {dep}, which is not a module of the table")
        for folder, module in self.aliases.items():
            if module not in self.rows:
                sys.exit(f"{path}: {folder} = {module}: {module} is not a module of the table")
        refuse_cycle(self.rows, path)

    def folder_of(self, include_path):
        """The module folder an include path (relative to src/) names, or None when it names none."""
        if include_path.startswith("squadcomm/"):
            return "squadcomm"
        best = None
        for name in list(self.rows) + list(self.aliases):
            if include_path.startswith(name + "/") and (best is None or len(name) > len(best)):
                best = name
        return best

    def module_of(self, folder):
        return self.aliases.get(folder, folder)

    def file_folder(self, relative):
        """The module folder of a file of the tree (a path relative to the root), or None."""
        parts = relative.parts
        if parts[0] == "squadcomm" or (parts[0] == "tests" and len(parts) > 1 and parts[1] == "squadcomm"):
            return "squadcomm"
        if parts[0] == "src" and len(parts) > 1:
            return self.folder_of("/".join(parts[1:]))
        return None


def refuse_cycle(rows, path):
    """Stops on a cycle in the table itself: the libraries could not be linked one way."""
    done = set()

    def visit(name, trail):
        if name in trail:
            sys.exit(f"{path}: the module table has a cycle: " + " -> ".join(trail + [name]))
        if name in done:
            return
        for dep in sorted(rows[name]):
            visit(dep, trail + [name])
        done.add(name)

    for name in rows:
        visit(name, [])


class Scan:
    """Every include of the tree that names a module: the faults of files outside any module, the
    module edges (with where each is first seen and whether a header makes it) and the folder
    edges."""

    def __init__(self, root, table):
        self.faults = []
        self.includes = []  # (relative file, line number, text, from folder, to folder)
        for top in ("src", "squadcomm", "tests"):
            for path in sorted((root / top).rglob("*")):
                if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                    continue
                relative = path.relative_to(root)
                owner = table.file_folder(relative)
                if owner is None:
                    if top == "src":
                        self.faults.append(f"{relative}: the file is in no module of {table.path.name}")
                    continue
                for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    text = match.group(1)
                    target = table.folder_of(text)
                    if target is None:
                        first = text.split("/", 1)[0]
                        if first in ("core", "ui") and "/" in text:
                            self.faults.append(f"{relative}:{number}: \"{text}\" is in no module of "
                                               f"{table.path.name}")
                        continue
                    self.includes.append((relative, number, text, owner, target))

    def module_edges(self, table):
        """{module: {module it includes: header makes it}}; a module's own files are left out."""
        edges = {}
        for relative, _, _, owner, target in self.includes:
            source, dest = table.module_of(owner), table.module_of(target)
            if source == dest:
                continue
            from_header = relative.suffix in HEADER_SUFFIXES
            row = edges.setdefault(source, {})
            row[dest] = row.get(dest, False) or from_header
        return edges

    def folder_cycles(self):
        """The groups of two or more folders that reach each other through includes."""
        graph = {}
        for _, _, _, owner, target in self.includes:
            if owner != target:
                graph.setdefault(owner, set()).add(target)
                graph.setdefault(target, set())
        return strongly_connected(graph)


def strongly_connected(graph):
    """Tarjan's components of more than one node, each sorted, in a stable order."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(groups)


README_ROW = re.compile(r"^\|\s*(`[^|]*`)\s*\|[^|]*\|[^|]*\|\s*([^|]*?)\s*\|\s*$")


def readme_rows(readme):
    """{module folder: set of modules in the "May include" cell} from the README's module table;
    a row may name several folders."""
    rows = {}
    for line in readme.read_text().splitlines():
        match = README_ROW.match(line)
        if not match:
            continue
        folders = [f.strip("/").removeprefix("src/") for f in re.findall(r"`([^`]+)`", match.group(1))]
        cell = match.group(2).split("(", 1)[0]
        named = set() if cell.strip() in ("nothing", "") else {m.strip(" `") for m in cell.split(",")}
        for folder in folders:
            rows[folder] = named
    return rows


def check_readme(readme, table):
    if not readme.is_file():
        return []
    faults = []
    rows = readme_rows(readme)
    folders = set(table.rows) | set(table.aliases)
    for folder in sorted(folders):
        want = table.rows[table.module_of(folder)]
        if folder not in rows:
            faults.append(f"{readme.name}: the module table has no row for {folder}")
        elif rows[folder] != want:
            shown = ", ".join(sorted(rows[folder])) or "nothing"
            faults.append(f"{readme.name}: {folder} may include {shown}; {table.path.name} says "
                          f"{', '.join(sorted(want)) or 'nothing'}")
    for folder in sorted(set(rows) - folders):
        faults.append(f"{readme.name}: the module table names {folder}, which is not a module of "
                      f"{table.path.name}")
    return faults


def without_comments(text):
    """`text` with its // and /* */ comments blanked (line breaks kept, so line numbers hold)."""
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def engine_operation_headers(root):
    """The include paths of the headers of ENGINE_MODULES that declare a function taking the
    engine."""
    found = set()
    for module in ENGINE_MODULES:
        folder = root / "src" / module
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix in HEADER_SUFFIXES and path.is_file():
                if ENGINE_PARAMETER.search(without_comments(path.read_text(errors="replace"))):
                    found.add(path.relative_to(root / "src").as_posix())
    return found


def view_engine_calls(root):
    """The lines of the view folders that call the engine or include its operations."""
    faults = []
    operations = engine_operation_headers(root)
    for folder in VIEW_FOLDERS:
        views = root / "src" / folder
        if not views.is_dir():
            continue
        for path in sorted(views.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root)
            lines = without_comments(path.read_text(errors="replace")).splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in operations:
                    faults.append(f"{relative}:{number}: a view includes the engine's operations "
                                  f"(\"{match.group(1)}\"); hand the request back to the frame instead")
                elif not match and ENGINE_CALL.search(line):
                    faults.append(f"{relative}:{number}: a view calls the engine; hand the request back to "
                                  f"the frame instead")
    return faults


def check(root, table_path, notes=None):
    """The faults of the tree against the table; `notes` (a list) receives what is only reported."""
    table = Table(table_path)
    scan = Scan(root, table)
    faults = list(scan.faults)
    for relative, number, text, owner, target in scan.includes:
        source, dest = table.module_of(owner), table.module_of(target)
        if dest != source and dest not in table.rows[source]:
            named = " ".join(sorted(table.rows[source])) or "nothing"
            faults.append(f"{relative}:{number}: {source} may not include {dest} (\"{text}\"); "
                          f"{source} names: {named}")
    used = scan.module_edges(table)
    for module in sorted(table.rows):
        for dep in sorted(table.rows[module] - set(used.get(module, {}))):
            faults.append(f"{table_path.name}: {module} names {dep}, but no file of {module} includes it")
    for group in scan.folder_cycles():
        modules = {table.module_of(folder) for folder in group}
        if len(modules) == 1:
            if notes is not None:
                notes.append(f"folders {' and '.join(group)} include each other: one module, "
                             f"{modules.pop()}, as {table_path.name} declares")
        else:
            faults.append(f"folder cycle: {' -> '.join(group)} include each other")
    faults += check_readme(root / "README.md", table)
    return faults + view_engine_calls(root)


def print_edges(root, table_path):
    """The edges the code uses, module by module, in the table's own form; `(private)` marks a
    module that only sources (no header) include, which the library may link privately."""
    table = Table(table_path)
    used = Scan(root, table).module_edges(table)
    for module in table.rows:
        row = used.get(module, {})
        deps = [dep if row[dep] else f"{dep}(private)" for dep in sorted(row)]
        print(f"{module}: {' '.join(deps)}".rstrip())


def self_test(root, table_path):
    """A copy of the tree passes; each planted fault in a copy of it is refused, by name."""
    with tempfile.TemporaryDirectory() as temp:
        pristine = Path(temp) / "pristine"
        pristine.mkdir()
        for top in ("src", "squadcomm", "tests"):
            if (root / top).is_dir():
                shutil.copytree(root / top, pristine / top)
        if (root / "README.md").is_file():
            shutil.copy(root / "README.md", pristine / "README.md")
        shutil.copy(table_path, pristine / "layering.txt")
        clean = check(pristine, pristine / "layering.txt")
        if clean:
            print("self-test: the unchanged copy should pass, but:\n" + "\n".join(clean))
            return False

        def planted(name, plant, want):
            copy = Path(temp) / name
            shutil.copytree(pristine, copy)
            plant(copy)
            faults = check(copy, copy / "layering.txt")
            if not any(fault.startswith(want) for fault in faults):
                print(f"self-test: {name} was not refused as expected:\n" + "\n".join(faults))
                return False
            return copy

        def plant_file(path, text):
            return lambda copy: (copy / path).write_text(text)

        def edit_table(old, new):
            def edit(copy):
                table = copy / "layering.txt"
                text = table.read_text()
                assert old in text, old
                table.write_text(text.replace(old, new, 1))
            return edit

        def edit_readme(copy):
            readme = copy / "README.md"
            text = readme.read_text()
            row = re.search(r"^\| `src/core/device` \|.*\|\s*$", text, re.M)
            assert row, "README has no row for src/core/device"
            cells = row.group(0).rsplit("|", 2)
            readme.write_text(text.replace(row.group(0), cells[0] + "| core/launcher |"))

        # A module the including module reaches only through another one's row.
        reached = planted("an include reached only through another row",
                          plant_file("src/core/twofactor/planted.h",
                                     '#pragma once\n\n#include "core/install/install.h"\n'),
                          'src/core/twofactor/planted.h:3: core/twofactor may not include core/install '
                          '("core/install/install.h")')
        cycle = planted("a folder cycle",
                        plant_file("src/ui/kit/planted.h", '#pragma once\n\n#include "ui/shell/shell.h"\n'),
                        "folder cycle: ui/kit -> ui/shell include each other")
        checks = [
            reached,
            cycle,
            planted("an include from below", plant_file("src/base/planted.h",
                                                        '#pragma once\n\n#include "core/engine/engine.h"\n'),
                    'src/base/planted.h:3: base may not include core/engine ("core/engine/engine.h")'),
            planted("a row wider than the code",
                    edit_table("\nui/kit: base platform\n", "\nui/kit: base core/engine platform\n"),
                    "layering.txt: ui/kit names core/engine, but no file of ui/kit includes it"),
            planted("a README row unlike the table", edit_readme,
                    "README.md: core/device may include core/launcher; layering.txt says base, platform"),
            planted("a page's engine call",
                    plant_file("src/ui/pages/planted.cpp", "void planted(Engine* engine) {\n"
                               "  // engine->sign_out() in a comment is fine\n  engine->sign_out();\n}\n"),
                    "src/ui/pages/planted.cpp:3: a view calls the engine"),
            planted("the executor included by a voice view",
                    plant_file("src/ui/voice/planted.cpp", '#include "voice/executor.h"\n'),
                    'src/ui/voice/planted.cpp:1: a view includes the engine\'s operations ("voice/executor.h")'),
            planted("an executor call in a voice view",
                    plant_file("src/ui/voice/planted.cpp",
                               "void planted(const std::shared_ptr<Engine>& engine) {\n"
                               "  /* run_voice_cmd(engine, command) in a comment is fine */\n"
                               "  vantor::voice::set_loopback(engine, true);\n}\n"),
                    "src/ui/voice/planted.cpp:3: a view calls the engine"),
        ]
        if not all(checks):
            return False
        # The script itself fails on a refused include, and names it.
        want = 'core/twofactor may not include core/install ("core/install/install.h")'
        run = subprocess.run([sys.executable, __file__, "--root", str(reached), "--table",
                              str(reached / "layering.txt")], capture_output=True, text=True)
        if run.returncode == 0 or want not in run.stdout:
            print("self-test: the script passed a planted bad include:\n" + run.stdout + run.stderr)
            return False
    print("layering self-test: includes beyond a row, a folder cycle, a row wider than the code, "
          "a README row unlike the table and a view's engine or executor call are refused")
    return True


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=here.parent)
    parser.add_argument("--table", type=Path, default=here / "layering.txt")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--edges", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test(args.root, args.table) else 1
    if args.edges:
        print_edges(args.root, args.table)
        return 0
    notes = []
    faults = check(args.root, args.table, notes)
    for line in notes + faults:
        print(line)
    if faults:
        print(f"{len(faults)} fault(s) against the module table ({args.table})")
        return 1
    print("layering: every include keeps to the module table, which the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
