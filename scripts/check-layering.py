#!/usr/bin/env python3
"""Refuses an include that crosses an edge the module table (scripts/layering.txt) does not allow.

Every `#include "..."` in src/, squadcomm/ and tests/squadcomm/ is read (the other tests reach
across modules through their fixtures on purpose). The including file belongs to the module whose
folder holds it; the included path belongs to the module whose folder it names. An include of a module the file's module may not
reach is reported with the file, the line and the rule, and the check fails.

The pages (src/ui/pages) draw and hand back what the player asked for; only the frame acts. A
call through an engine (`engine->`, `engine.`, `engine()`) in a page file fails the check too.

    check-layering.py [--root DIR]   check the tree (default: the repository)
    check-layering.py --self-test    check that a planted bad include in a copy is refused
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ENGINE_CALL = re.compile(r'\bengine(->|\.|\(\))')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}


ALIASES = {}


def read_table(path):
    """{module: set of modules named directly} from the table file; `folder = module` lines put
    a folder into another module (ALIASES)."""
    table = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if "=" in line:
            folder, _, module = line.partition("=")
            ALIASES[folder.strip()] = module.strip()
            continue
        name, sep, rest = line.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: expected 'module: modules it may include'")
        table[name.strip()] = set(rest.split())
    for name, deps in table.items():
        for dep in deps:
            if dep not in table:
                sys.exit(f"{path}: {name} names {dep}, which is not a module of the table")
    return table


def closure(table):
    """{module: every module it may include}, refusing a cycle in the table itself."""
    reach = {}

    def visit(name, path):
        if name in path:
            sys.exit("the module table has a cycle: " + " -> ".join(path + [name]))
        if name not in reach:
            found = set()
            for dep in table[name]:
                found |= {dep} | visit(dep, path + [name])
            reach[name] = found
        return reach[name]

    for name in table:
        visit(name, [])
    return reach


def module_of(include_path, modules):
    """The module an include path (relative to src/) names, or None when it names none."""
    if include_path.startswith("squadcomm/"):
        return "squadcomm"
    best = None
    for name in list(modules) + list(ALIASES):
        if include_path.startswith(name + "/") and (best is None or len(name) > len(best)):
            best = name
    return ALIASES.get(best, best)


def file_module(relative, modules):
    """The module of a file of the tree (a path relative to the root), or None."""
    parts = relative.parts
    if parts[0] == "squadcomm" or (parts[0] == "tests" and len(parts) > 1 and parts[1] == "squadcomm"):
        return "squadcomm"
    if parts[0] == "src" and len(parts) > 1:
        return module_of("/".join(parts[1:]), modules)
    return None


def page_engine_calls(root):
    """The lines of src/ui/pages that call through an engine (comments left out)."""
    faults = []
    pages = root / "src" / "ui" / "pages"
    if not pages.is_dir():
        return faults
    for path in sorted(pages.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if ENGINE_CALL.search(line.split("//", 1)[0]):
                faults.append(f"{path.relative_to(root)}:{number}: a page calls the engine; hand the request "
                              f"back to the frame instead")
    return faults


def check(root, table_path):
    table = read_table(table_path)
    reach = closure(table)
    modules = set(table)
    faults = []
    for top in ("src", "squadcomm", "tests"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root)
            owner = file_module(relative, modules)
            if owner is None:
                if top == "src":
                    faults.append(f"{relative}: the file is in no module of {table_path.name}")
                continue
            allowed = reach[owner] | {owner}
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = module_of(match.group(1), modules)
                if target is None:
                    first = match.group(1).split("/", 1)[0]
                    if first in ("core", "ui") and "/" in match.group(1):
                        faults.append(f"{relative}:{number}: \"{match.group(1)}\" is in no module of "
                                      f"{table_path.name}")
                    continue
                if target not in allowed:
                    named = " ".join(sorted(table[owner])) or "nothing"
                    faults.append(f"{relative}:{number}: {owner} may not include {target} "
                                  f"(\"{match.group(1)}\"); {owner} may include: {named}")
    return faults + page_engine_calls(root)


def self_test(root, table_path):
    """A copy of the tree passes; the same copy with one planted bad include fails, naming it."""
    with tempfile.TemporaryDirectory() as temp:
        copy = Path(temp)
        for top in ("src", "squadcomm", "tests"):
            if (root / top).is_dir():
                shutil.copytree(root / top, copy / top)
        table_copy = copy / "layering.txt"
        shutil.copy(table_path, table_copy)
        clean = check(copy, table_copy)
        if clean:
            print("self-test: the unchanged copy should pass, but:\n" + "\n".join(clean))
            return False
        planted = copy / "src" / "base" / "planted.h"
        planted.write_text('#pragma once\n\n#include "core/engine/engine.h"\n')
        faults = check(copy, table_copy)
        want = 'src/base/planted.h:3: base may not include core/engine ("core/engine/engine.h")'
        if not any(fault.startswith(want) for fault in faults):
            print("self-test: the planted include was not refused as expected:\n" + "\n".join(faults))
            return False
        run = subprocess.run([sys.executable, __file__, "--root", str(copy), "--table", str(table_copy)],
                             capture_output=True, text=True)
        if run.returncode == 0 or want not in run.stdout:
            print("self-test: the script passed a planted bad include:\n" + run.stdout + run.stderr)
            return False
        planted.unlink()
        page = copy / "src" / "ui" / "pages" / "planted.cpp"
        page.write_text("void planted(Engine* engine) {\n  // engine->sign_out() in a comment is fine\n"
                        "  engine->sign_out();\n}\n")
        want = "src/ui/pages/planted.cpp:3: a page calls the engine"
        faults = check(copy, table_copy)
        if len(faults) != 1 or not faults[0].startswith(want):
            print("self-test: a page's engine call was not refused as expected:\n" + "\n".join(faults))
            return False
    print("layering self-test: a planted bad include and a page's engine call are refused")
    return True


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=here.parent)
    parser.add_argument("--table", type=Path, default=here / "layering.txt")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test(args.root, args.table) else 1
    faults = check(args.root, args.table)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) cross the module table ({args.table})")
        return 1
    print("layering: every include keeps to the module table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
