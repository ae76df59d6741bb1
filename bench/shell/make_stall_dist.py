#!/usr/bin/env python3
"""Writes a front-end folder of 50 assets sized like a web bundle's (one large
vendor script, a few mid-sized chunks, many small ones, some images), plus a
bare page shell, for the benchmark of the GTK loop while a page requests them
all at once. The content is fixed by a seed; a file is only rewritten when its
content changes, so the table is not rebuilt at every configure.

Usage: make_stall_dist.py OUTPUT_FOLDER
"""
import os
import random
import sys

SHELL = b"<!doctype html><html><head><meta charset=\"utf-8\"><title>stall</title></head><body></body></html>\n"

# (count, size in bytes, kind) -- 50 assets, about 2.3 MB in all.
PLAN = [
    (1, 900_000, "js"),
    (2, 250_000, "js"),
    (5, 80_000, "js"),
    (4, 60_000, "webp"),
    (3, 30_000, "css"),
    (15, 12_000, "js"),
    (20, 3_000, "js"),
]


def script_text(rng, words, size):
    punctuation = ["(", ")", "{", "}", ";", ",", ".", "=", "=>", "&&", "||", "?", ":", "[", "]", "\n"]
    parts, length = [], 0
    while length < size:
        token = rng.choice(words) if rng.random() < 0.6 else rng.choice(punctuation)
        if rng.random() < 0.05:
            token = str(rng.randrange(100_000))
        parts.append(token)
        length += len(token)
    return "".join(parts)[:size].encode()


def write_if_changed(path, content):
    try:
        with open(path, "rb") as existing:
            if existing.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "wb") as out:
        out.write(content)


def main(folder):
    rng = random.Random(2026)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$"
    words = ["".join(rng.choice(alphabet) for _ in range(rng.randrange(2, 12))) for _ in range(4000)]
    os.makedirs(os.path.join(folder, "assets"), exist_ok=True)
    write_if_changed(os.path.join(folder, "index.html"), SHELL)
    number = 0
    for count, size, kind in PLAN:
        for _ in range(count):
            number += 1
            if kind == "webp":
                content = bytes(rng.getrandbits(8) for _ in range(size))
            else:
                content = script_text(rng, words, size)
            write_if_changed(os.path.join(folder, "assets", f"asset-{number:02d}.{kind}"), content)
    assert number == 50


if __name__ == "__main__":
    main(sys.argv[1])
