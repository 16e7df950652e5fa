#!/usr/bin/env python3
"""What the share marks cost an up-to-date run, old build beside new.

    bench/share_marks.py OLD_TEXMILL NEW_TEXMILL [RUNS]

Converts one 256x256 source once, then runs both executables alternately RUNS times each (300 by
default) on that up-to-date output and prints the median and mean wall time of each and their
ratio, for three states of the user's mark folder (/tmp/.texmill-marks-<uid>):
  quiet    - as a build leaves it: a few entries;
  stale    - 200 mark files of killed runs planted first (the first run of the new build sweeps
             them, so this shows what the runs after a sweep cost);
  held     - 200 mark files that a helper process holds marks in, as a parallel build of a hundred
             runs would: the folder stays crowded, and every run of the new build sweeps it.
The planted names are those of files this script makes, so no real mark file is touched.
"""
import fcntl
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def png(width, height):
    rows = b"".join(b"\x00" + bytes((x * 7 + y * 3) & 255 for x in range(width * 4)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def mark_path(path):
    st = os.stat(path)
    return "/tmp/.texmill-marks-%d/%x-%x" % (os.geteuid(), st.st_dev, st.st_ino)


def run(exe, work):
    start = time.perf_counter()
    subprocess.run([exe, "in.png", "out.dds", "--mips", "1", "--local_cache", "cache"], cwd=work,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def plant(work, count, hold):
    """count mark files named after files of work; with hold, marks held in each (kept open)."""
    held = []
    for i in range(count):
        name = os.path.join(work, "planted%d" % i)
        open(name, "wb").close()
        fd = os.open(mark_path(name), os.O_RDWR | os.O_CREAT, 0o600)
        if hold:
            # A read mark on the first byte, as an open handle that reads leaves it.
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("@hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 1, 0))
            held.append(fd)
        else:
            os.close(fd)
    return held


def measure(old, new, work, runs):
    times = {old: [], new: []}
    for _ in range(runs):
        for exe in (old, new):
            times[exe].append(run(exe, work))
    return [statistics.median(times[e]) * 1000 for e in (old, new)], [statistics.mean(times[e]) * 1000 for e in (old, new)]


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    print("%-7s %12s %12s %12s %12s %8s" % ("folder", "old median", "new median", "old mean", "new mean", "ratio"))
    for state in ("quiet", "stale", "held"):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "in.png"), "wb") as f:
                f.write(png(256, 256))
            run(new, work)  # the conversion; from here on every run is up to date
            held = plant(work, 200, state == "held") if state != "quiet" else []
            (old_median, new_median), (old_mean, new_mean) = measure(old, new, work, runs)
            print("%-7s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8.3f" %
                  (state, old_median, new_median, old_mean, new_mean, new_median / old_median))
            for fd in held:
                os.close(fd)
            for i in range(200 if state != "quiet" else 0):
                try:
                    os.unlink(mark_path(os.path.join(work, "planted%d" % i)))
                except FileNotFoundError:
                    pass


if __name__ == "__main__":
    main()
