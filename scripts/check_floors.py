#!/usr/bin/env python3
"""Fails when a source under src/ includes a header of a floor above its own.

The floors, lowest first: base < records < storage < app < services < commands < shell.
A floor may include its own headers and those of the floors below it, never one above.
The spawn helper stands apart and may include only base; the web process's page extension
includes only its own headers, and the shell may include them. Usage: check_floors.py [SRC_DIR]
"""
import os
import re
import sys

FLOORS = ["base", "records", "storage", "app", "services", "commands", "shell"]
# What each folder that is not a floor may include.
APART = {"spawn_helper": {"base"}, "page_extension": set()}
# Folders apart that a floor may include as well.
ALSO = {"shell": {"page_extension"}}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".h.in")


def top_folder(path, src):
    rel = os.path.relpath(path, src)
    return None if rel.startswith("..") else rel.split(os.sep)[0]


def included_folder(name, quoted, including_dir, src):
    """The folder under src/ that an include names, or None for a header not of the tree."""
    if quoted:
        beside = os.path.normpath(os.path.join(including_dir, name))
        if os.path.exists(beside):
            return top_folder(beside, src)
    first = name.split("/")[0]
    if "/" in name and (first in FLOORS or first in APART):
        return first
    return None


def allowed(folder):
    if folder in APART:
        return APART[folder] | {folder}
    return set(FLOORS[: FLOORS.index(folder) + 1]) | ALSO.get(folder, set())


def check(src):
    faults = []
    for root, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, file)
            folder = top_folder(path, src)
            if folder not in FLOORS and folder not in APART:
                faults.append(f"{os.path.relpath(path, src)}: src/{folder} is on no floor")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = included_folder(match.group(2), match.group(1) == '"', root, src)
                    if target is not None and target not in allowed(folder):
                        faults.append(f"{os.path.relpath(path, src)}:{number}: {folder} includes "
                                      f"{match.group(2)} of {target}, a floor above it")
    return faults


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", "src"))
    if not os.path.isdir(src):
        print(f"check_floors: {src} is not a folder", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_floors: {len(faults)} include(s) against the floors "
              f"({' < '.join(FLOORS)})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
