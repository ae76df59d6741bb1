#!/usr/bin/env python3
"""Fails when the sources break the layering rules:

- includes run only downward: shell, harness -> core -> commands -> flows ->
  queue, desktop, config -> backend, recording -> audio -> app -> platform
  (the platform may use the foundation's panic guard, supervised tasks and
  console); the layers of one rank never include each other, so the
  commands call the flows and the flows never include a command;
- (with --picture FILE) the ```layers block of FILE shows these ranks;
- system calls on files and folders (written, as everywhere in this code,
  with the global scope: ::open, ::rename, ...) and the standard library's
  file system calls are made only under src/platform/.
"""
import os
import re
import sys

RANK = {
    "platform": 0, "app": 1, "audio": 2, "backend": 3, "recording": 3,
    "queue": 4, "desktop": 4, "config": 4, "flows": 5, "commands": 6, "core": 7,
    "shell": 8, "harness": 8,
}
PLATFORM_MAY_USE = {"app/panic.h", "app/tasks.h", "app/console.h"}
FILE_CALLS = re.compile(
    r"(?<![\w:])::(open|openat|creat|read|write|pread|pwrite|fsync|fdatasync|rename|renameat2?|"
    r"unlink|unlinkat|flock|stat|fstat|lstat|mkdir|rmdir|ftruncate|lseek|opendir|readdir|chmod|fchmod|"
    r"realpath|dup|dup2|fopen)\s*\(")
STD_FILESYSTEM_CALLS = re.compile(
    r"\b(?:std::filesystem|fs)::(remove|remove_all|rename|create_directories|create_directory|file_size|"
    r"exists|directory_iterator|recursive_directory_iterator|status|symlink_status|copy|copy_file|"
    r"canonical|weakly_canonical|is_regular_file|is_directory|is_symlink|permissions|last_write_time)\b")


def code_of(line):
    # Drops a trailing comment; string contents are rare enough in these lines.
    return line.split("//", 1)[0]


def picture_problems(picture_path):
    """The differences between the ranks the ```layers block of a document
    shows (one line a rank: the rank, then its layers) and RANK."""
    with open(picture_path, encoding="utf-8") as document:
        text = document.read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        return [f"{picture_path}: no ```layers block"]
    shown = {}
    for line in block.group(1).splitlines():
        if not line.strip():
            continue
        rank, *layers = line.split()
        for layer in layers:
            shown[layer] = int(rank)
    problems = []
    for layer in sorted(set(RANK) | set(shown)):
        if layer not in shown:
            problems.append(f"{picture_path}: the picture lacks the layer {layer}")
        elif layer not in RANK:
            problems.append(f"{picture_path}: the picture shows {layer}, which the check does not know")
        elif shown[layer] != RANK[layer]:
            problems.append(f"{picture_path}: the picture puts {layer} at {shown[layer]}, the check at {RANK[layer]}")
    return problems


def main(source_root):
    problems = []
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            layer = os.path.relpath(path, source_root).split(os.sep)[0]
            if layer not in RANK:
                problems.append(f"{path}: folder {layer} has no place in the layers")
                continue
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    where = f"{path}:{number}"
                    included = re.match(r'\s*#include "([a-z_]+)/([^"]+)"', line)
                    if included:
                        target, header = included.groups()
                        if target == layer or (layer == "platform" and f"{target}/{header}" in PLATFORM_MAY_USE):
                            continue
                        if target not in RANK or RANK[target] >= RANK[layer]:
                            problems.append(f"{where}: {layer} includes {target}/{header}")
                        continue
                    if layer == "platform":
                        continue
                    code = code_of(line)
                    call = FILE_CALLS.search(code) or STD_FILESYSTEM_CALLS.search(code)
                    if call:
                        problems.append(f"{where}: file system call outside src/platform: {line.strip()}")
    for problem in problems:
        print(problem)
    print(f"source layers: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--picture":
        found = picture_problems(sys.argv[2])
        for problem in found:
            print(problem)
        print(f"layers picture: {len(found)} problem(s)")
        sys.exit(1 if found else 0)
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
