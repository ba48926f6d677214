#!/usr/bin/env python3
"""Refuses a source whose own names or macros a batch neighbour could reach.

The build compiles a program's sources in batches (VANTOR_UNITY): each batch is one translation
unit, and what one file declares at namespace scope is seen by the files after it. All unnamed
namespaces of a namespace are one namespace there, so a name one test file keeps "to itself" in an
unnamed namespace can silently replace, for a later file, the name that file meant (a header's,
reached through a using-directive, or the enclosing namespace's). So a test source keeps all of
its code in a namespace named after the file, `namespace members_model_test { ... }`, inside the
namespaces it opens: no other file's lookup ever searches it. The check fails on

  - an unnamed namespace in a test source,
  - code of a test source outside its file's namespace (between the namespaces it opens),
  - a macro that any batched source or header (src, squadcomm, tests, bench) defines and leaves
    defined at its end: a macro knows no namespace, so it would rewrite the neighbours' code after
    it (a planted `#define EXPECT_EQ` turned a neighbour's failing check into a pass), and a
    header's macro reaches every neighbour after the source that includes it. A file undefines
    each macro of its own once it is done with it.

Two test files of one program with the same name would share that namespace; the test programs'
CMake function refuses them (tests/CMakeLists.txt).

    check-batches.py [--root DIR]   check every tests/**/*_test.cpp, and every batched file's macros
    check-batches.py --self-test    check that planted faults are refused
"""

import argparse
import re
import sys
import tempfile
from pathlib import Path

BATCHED_FOLDERS = ("src", "squadcomm", "tests", "bench")
DIRECTIVE = re.compile(r"^[ \t]*#[ \t]*(define|undef)[ \t]+(\w+)", re.M)
TOKEN = re.compile(r"\bnamespace\s+([\w:]*)\s*\{|\{|\}|[^\s{}]+")
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^(\s"\\]{0,16})\(')


def blank(text):
    """Spaces for every character of `text` but its line breaks."""
    return re.sub(r"[^\n]", " ", text)


def code_only(text):
    """`text` with its comments, string and character literals and preprocessor lines blanked;
    every other character stays where it was."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        if at_line_start:
            j = i
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "#":
                while j < n and text[j] != "\n":
                    j += 2 if text.startswith("\\\n", j) else 1
                out.append(blank(text[i:j]))
                i = j
                continue
            at_line_start = False
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = text.find(")" + raw.group(1) + '"', raw.end())
            j = n if j < 0 else j + len(raw.group(1)) + 2
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            at_line_start = c == "\n"
            out.append(c)
            i += 1
            continue
        out.append(blank(text[i:j]))
        i = j
    return "".join(out)


def faults_of(path, relative):
    """The faults of one test source: (line, text)."""
    text = code_only(path.read_text(errors="replace"))
    file_namespace = path.stem
    stack = []  # ("namespace", name) or ("block", None)
    faults = []

    def line_of(offset):
        return text.count("\n", 0, offset) + 1

    for match in TOKEN.finditer(text):
        token = match.group(0)
        at_namespace_level = all(kind == "namespace" for kind, _ in stack)
        if match.group(1) is not None and at_namespace_level:
            name = match.group(1)
            if name == "":
                faults.append(f"{relative}:{line_of(match.start())}: an unnamed namespace; keep the file's names "
                              f"in `namespace {file_namespace}`")
            stack.append(("namespace", name))
        elif token == "{":
            stack.append(("block", None))
        elif token == "}":
            if not stack:
                faults.append(f"{relative}:{line_of(match.start())}: a brace closes nothing")
                break
            stack.pop()
        elif at_namespace_level and not any(name in (file_namespace, "") for _, name in stack):
            faults.append(f"{relative}:{line_of(match.start())}: code outside `namespace {file_namespace}`, where "
                          f"a batch neighbour sees it")
    return faults


def macro_faults_of(path, relative):
    """The macros a source defines and doesn't undefine after its last definition: (line, text)."""
    text = path.read_text(errors="replace")
    last_define = {}
    for match in DIRECTIVE.finditer(text):
        kind, name = match.groups()
        if kind == "define":
            last_define[name] = match.start()
        else:
            last_define.pop(name, None)
    return [f"{relative}:{text.count(chr(10), 0, at) + 1}: `{name}` stays defined at the end of the file, where a "
            f"batch neighbour's code after it would be rewritten; `#undef {name}` once the file is done with it"
            for name, at in sorted(last_define.items(), key=lambda item: item[1])]


def check(root):
    faults = []
    for folder in BATCHED_FOLDERS:
        for path in sorted(p for p in (root / folder).rglob("*") if p.suffix in (".cpp", ".h")):
            faults += macro_faults_of(path, path.relative_to(root))
    for path in sorted((root / "tests").rglob("*_test.cpp")):
        found = faults_of(path, path.relative_to(root))
        # Name each stretch once: the first token of consecutive faults on one line.
        seen = set()
        for fault in found:
            key = fault.split(": ", 1)[0]
            if key not in seen:
                seen.add(key)
                faults.append(fault)
    return faults


def self_test(root):
    good = ('#include <gtest/gtest.h>\n\nnamespace vantor::ui {\nnamespace planted_test {\n\n'
            'constexpr int kServer = 7;  // { in a comment\nconst char* text = "} {";\n\n'
            'TEST(Planted, Works) { EXPECT_EQ(kServer, 7); }\n\n}  // namespace planted_test\n}  // namespace vantor::ui\n')
    header = '#pragma once\n\n#define PLANTED_CHECK(x) EXPECT_TRUE(x)\n'
    cases = [
        ("a file of its own namespace", good, None),
        ("a macro left defined in a test header", good, "tests/support/planted.h:3: `PLANTED_CHECK` stays defined"),
        ("an unnamed namespace", good.replace("namespace planted_test {", "namespace {"),
         "tests/planted_test.cpp:4: an unnamed namespace"),
        ("a name outside the file's namespace", good.replace("namespace planted_test {\n",
                                                             "constexpr int kOther = 1;\nnamespace planted_test {\n"),
         "tests/planted_test.cpp:4: code outside `namespace planted_test`"),
        ("a namespace named after another file", good.replace("planted_test {", "other_test {"),
         "tests/planted_test.cpp:6: code outside `namespace planted_test`"),
        ("a macro left defined", good.replace("#include <gtest/gtest.h>\n",
                                              "#include <gtest/gtest.h>\n#define EXPECT_EQ(a, b) (void)0\n"),
         "tests/planted_test.cpp:2: `EXPECT_EQ` stays defined"),
        ("a macro defined again after its undefinition",
         good.replace("#include <gtest/gtest.h>\n", "#define KEPT 1\n#undef KEPT\n#  define KEPT 2\n"),
         "tests/planted_test.cpp:3: `KEPT` stays defined"),
        ("a macro undefined at the end", good.replace("#include <gtest/gtest.h>\n", "#define DONE 1\n") + "#undef DONE\n",
         None),
    ]
    with tempfile.TemporaryDirectory() as temp:
        for name, text, want in cases:
            copy = Path(temp) / name.replace(" ", "-")
            (copy / "tests" / "support").mkdir(parents=True)
            (copy / "tests" / "planted_test.cpp").write_text(text)
            (copy / "tests" / "support" / "planted.h").write_text(header if "header" in name else "#pragma once\n")
            faults = check(copy)
            if want is None and faults:
                print(f"self-test: {name} was refused:\n" + "\n".join(faults))
                return False
            if want is not None and not any(f.startswith(want) for f in faults):
                print(f"self-test: {name} was not refused as expected ({want}):\n" + "\n".join(faults))
                return False
    print("batches self-test: an unnamed namespace, code outside the file's namespace and a macro left defined by a "
          "source or a header are refused")
    return True


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=here.parent)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test(args.root) else 1
    faults = check(args.root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s): a test source keeps its code in the namespace named after it, and a batched "
              f"file its macros to itself")
        return 1
    print("batches: every test source keeps its code in the namespace named after it, every batched file its "
          "macros to itself")
    return 0


if __name__ == "__main__":
    sys.exit(main())
