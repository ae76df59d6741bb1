#!/usr/bin/env python3
"""Checks that the private PulseAudio fixture really plays its test tones.

Run as: tests/support/with-audio -- python3 tests/support/smoke/audio_fixture_smoke.py
Under `with-audio --no-tones` it must fail.
"""
import json
import math
import os
import select
import statistics
import struct
import subprocess
import sys
import time

RATE = 48000
SECONDS = 2
BLOCK = RATE // 10  # 100 ms: whole periods of both tones
MIC_TONE = 440.0
OUTPUT_TONE = 1000.0
PRESENT_DBFS = -20.0  # the fixture plays at about -12 dBFS
ABSENT_DBFS = -50.0

failures = []


def check(ok, message):
    print(("ok    " if ok else "FAIL  ") + message)
    if not ok:
        failures.append(message)


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True,
                          text=True, timeout=10).stdout.strip()


def record(device):
    """Returns SECONDS of mono s16le samples recorded from a source."""
    wanted = RATE * SECONDS * 2
    cmd = ["parec", "-d", device, "--raw", "--format=s16le", f"--rate={RATE}",
           "--channels=1", "--latency-msec=20"]
    data = bytearray()
    deadline = time.monotonic() + SECONDS + 8
    with subprocess.Popen(cmd, stdout=subprocess.PIPE) as proc:
        try:
            while len(data) < wanted and time.monotonic() < deadline:
                ready, _, _ = select.select([proc.stdout], [], [], 0.5)
                if ready:
                    chunk = os.read(proc.stdout.fileno(), wanted - len(data))
                    if not chunk:
                        break
                    data += chunk
        finally:
            proc.kill()
    if len(data) < wanted:
        raise RuntimeError(f"recorded only {len(data)} of {wanted} bytes from {device}")
    return struct.unpack(f"<{wanted // 2}h", data)


def tone_dbfs(samples, freq):
    """Median level of one frequency over 100 ms blocks, in dBFS.

    Each block goes through a Goertzel filter; the median keeps a single
    dropout (a scheduling hiccup of the player) from deciding the result.
    """
    coeff = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    levels = []
    for start in range(0, len(samples) - BLOCK + 1, BLOCK):
        s1 = s2 = 0.0
        for x in samples[start:start + BLOCK]:
            s1, s2 = x + coeff * s1 - s2, s1
        power = max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)
        amplitude = 2.0 * math.sqrt(power) / BLOCK / 32768.0
        levels.append(20.0 * math.log10(max(amplitude, 1e-10)))
    return statistics.median(levels)


def check_tones(label, samples, present, absent):
    level = tone_dbfs(samples, present)
    check(level > PRESENT_DBFS, f"{label}: {present:g} Hz at {level:.1f} dBFS (want > {PRESENT_DBFS:g})")
    level = tone_dbfs(samples, absent)
    check(level < ABSENT_DBFS, f"{label}: {absent:g} Hz at {level:.1f} dBFS (want < {ABSENT_DBFS:g})")


def main():
    print("server:", os.environ.get("PULSE_SERVER", "(none)"))
    source = pactl("get-default-source")
    sink = pactl("get-default-sink")
    sources = {s["name"]: s for s in json.loads(pactl("--format=json", "list", "sources"))}
    info = sources.get(source, {})
    is_monitor = source.endswith(".monitor") or \
        info.get("properties", {}).get("device.class") == "monitor"
    check(source in sources and not is_monitor, f"default source {source} is not a monitor")
    check(sink + ".monitor" in sources, f"default sink {sink} has a monitor")

    check_tones(f"microphone {source}", record(source), MIC_TONE, OUTPUT_TONE)
    check_tones(f"system audio {sink}.monitor", record(sink + ".monitor"), OUTPUT_TONE, MIC_TONE)

    if failures:
        print(f"audio fixture smoke test FAILED ({len(failures)} checks)", file=sys.stderr)
        return 1
    print("audio fixture smoke test passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.SubprocessError, OSError, ValueError) as error:
        print(f"audio fixture smoke test FAILED: {error}", file=sys.stderr)
        sys.exit(1)
