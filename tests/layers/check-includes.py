#!/usr/bin/env python3
"""Fails when an include of src/ climbs: every folder names only the folders
below it (and itself). Usage: check-includes.py [SRC-DIR]"""
import os
import re
import sys

# Each folder and what it may include besides itself.
# The build's include roots (CMakeLists.txt) hold the same folders.
BELOW = {
    "base": [],
    "platform": ["base"],
    "state": ["base", "platform"],
    "address": ["base", "platform", "state"],
    "report": ["base", "platform", "state", "address"],
    "engine": ["base", "platform", "state", "address", "report"],
    "inputs": ["base", "platform", "state", "address", "report", "engine"],
    "ci": ["base", "platform", "state", "address", "report", "engine", "inputs"],
    "shell": ["base", "platform", "state", "address", "report", "engine", "inputs"],
    "cli": ["base", "platform", "state", "address", "report", "engine", "inputs", "ci", "shell"],
    "desktop": ["base", "platform", "state", "address", "report", "engine", "inputs", "ci", "shell"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    climbs = []
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        if folder not in BELOW:
            climbs.append(f"src/{folder}/: a folder the layers do not name")
            continue
        allowed = set(BELOW[folder]) | {folder}
        for root, _, names in os.walk(top):
            for name in sorted(names):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1).split("/")[0]
                        if target in BELOW and target not in allowed:
                            shown = os.path.relpath(path, os.path.dirname(os.path.normpath(src)))
                            climbs.append(f"{shown}:{number}: {folder}/ includes {m.group(1)}")
    for climb in climbs:
        print(climb)
    if climbs:
        print(f"{len(climbs)} includes climb a layer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
