#!/usr/bin/env python3
"""Fails when a console or log line of the program names another platform's
key, permission or system part: this program runs on Linux, and its lines
say what a Linux user has (Ctrl, not Cmd; the PulseAudio monitor, not a
screen-recording permission or a Windows audio API).

Looks at the string literals of every print_out, print_err, write_log_line
and recorder_log call under the source folder given (src by default).
Identifiers the page or the backend know by name (command names, event
payloads, task names) are not console lines and are not looked at.
"""
import os
import re
import sys

# What a line must not say, and what it says on Linux instead.
OTHER_PLATFORM_TERMS = [
    (re.compile(r"\bCmd\b"), "Cmd: the key is Ctrl"),
    (re.compile(r"\bOption\+"), "Option+: the key is Alt"),
    (re.compile(r"Screen Recording"), "Screen Recording: the system audio needs no permission"),
    (re.compile(r"\bWindows\b"), "Windows"),
    (re.compile(r"\bmacOS\b|\bmac OS\b"), "macOS"),
    (re.compile(r"\bwasapi\b|\bWASAPI\b"), "WASAPI: the capture is PulseAudio's"),
    (re.compile(r"\bSCK\b"), "SCK: the capture is PulseAudio's monitor"),
    (re.compile(r"[Rr]egistre\b|\bregistry\b"), "registry: Linux keeps desktop entries"),
    (re.compile(r"\bFinder\b|\bFINDER\b"), "Finder: the file manager"),
    (re.compile(r"\bExplorer\b|\bPowerShell\b"), "Explorer/PowerShell"),
]
CALL = re.compile(r"\b(print_out|print_err|write_log_line|recorder_log)\s*\(")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def statement_from(text, start):
    """The text from a call's opening to the end of its statement."""
    end = text.find(";", start)
    return text[start:] if end < 0 else text[start:end]


def without_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def main(source_root):
    problems = []
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as source:
                text = without_comments(source.read())
            for call in CALL.finditer(text):
                line = text.count("\n", 0, call.start()) + 1
                for literal in LITERAL.findall(statement_from(text, call.end())):
                    for term, what in OTHER_PLATFORM_TERMS:
                        if term.search(literal):
                            problems.append(f"{path}:{line}: \"{literal}\" names {what}")
    for problem in problems:
        print(problem)
    print(f"linux texts: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
