#!/usr/bin/env python3
"""Peak memory of a capture of a tall page, for one or two builds.

    bench/capture_memory.py [--height N] [--runs N] CLI [CLI...]

Writes a page N pixels tall (default 400,000) of 1,000-pixel colour blocks,
each with its number, and runs `CLI capture URL -w 1024` on it, the picture
1007 pixels wide, in three ways: the working files alone, with `-o page.png`
(compressed while the page is drawn) and with `-o page.bmp`. For each run it
prints the wall time, the peak resident memory of lanternix-cli's own process
(VmHWM, which the kernel keeps) and, apart, the highest total resident memory
of the browser's processes seen at once (sampled every 50 ms). Given two
builds (say main's and this one's), the runs alternate so that a busy machine
slows both alike, and the ratios are the last build over the first.

The picture is checked too: the middle row of every block of wb.bmp must be
the block's colour, so a faster or smaller capture that gets the picture
wrong does not pass unnoticed.

Needs Chromium ($LANTERNIX_BROWSER, default /usr/bin/chromium) and about
5 GB of free disk in $TMPDIR for the working files and the pixel file.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from proctree import descendants


def block_colour(n):
    return ((n * 53) % 256, (n * 101) % 256, (n * 197) % 256)


def write_page(path, height):
    with open(path, "w") as out:
        out.write("<!DOCTYPE html><html><head><meta charset=utf-8><style>"
                  "html,body{margin:0}div{height:1000px;font:40px sans-serif;padding-left:8px;"
                  "box-sizing:border-box}</style></head><body>")
        for n in range(height // 1000):
            r, g, b = block_colour(n)
            out.write(f'<div style="background:rgb({r},{g},{b})">{n * 1000}</div>')
        out.write("</body></html>")


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command):
    """Runs command; returns (seconds, our peak MB, browser peak MB)."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ours = browser = 0
    while child.poll() is None:
        ours = max(ours, status_kb(child.pid, "VmHWM:"))
        browser = max(browser, sum(status_kb(p, "VmRSS:") for p in descendants(child.pid)))
        time.sleep(0.05)
    took = time.monotonic() - start
    if child.returncode != 0:
        sys.exit(f"capture_memory: failed ({child.returncode}): {' '.join(command)}\n{child.stderr.read().decode()}")
    return took, ours / 1024, browser / 1024


def check_picture(path, height):
    """The middle row of every block has the block's colour."""
    with open(path, "rb") as f:
        header = f.read(54)
        offset, = struct.unpack_from("<I", header, 10)
        width, rows = struct.unpack_from("<ii", header, 18)
        bits, = struct.unpack_from("<H", header, 28)
        stride = (width * bits + 31) // 32 * 4
        wrong = 0
        for n in range(height // 1000):
            y = n * 1000 + 500
            row = abs(rows) - 1 - y if rows > 0 else y
            f.seek(offset + row * stride + 1000 * bits // 8)  # right of the block's number
            b, g, r = f.read(3)
            if (r, g, b) != block_colour(n):
                wrong += 1
        return width, abs(rows), wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--height", type=int, default=400000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("cli", nargs="+")
    args = parser.parse_args()
    os.environ.setdefault("LANTERNIX_BROWSER", "/usr/bin/chromium")
    work = tempfile.mkdtemp(prefix="lanternix-memory-bench.")
    try:
        page = os.path.join(work, "page.html")
        write_page(page, args.height)
        modes = {"files only": [], "-o page.png": ["-o", os.path.join(work, "page.png")],
                 "-o page.bmp": ["-o", os.path.join(work, "page.bmp")]}
        results = {}
        print(f"{'mode':<12} {'build':<40} {'seconds':>8} {'ours_MB':>8} {'browser_MB':>10}  picture")
        for _ in range(args.runs):
            for mode, extra in modes.items():
                for cli in args.cli:
                    wd = os.path.join(work, "wd")
                    shutil.rmtree(wd, ignore_errors=True)
                    os.makedirs(wd)
                    took, ours, browser = measure([cli, "capture", "file://" + page, "-w", "1024",
                                                   "--workdir", wd] + extra)
                    width, height, wrong = check_picture(os.path.join(wd, "wb.bmp"), args.height)
                    results.setdefault((mode, cli), []).append((took, ours, browser))
                    print(f"{mode:<12} {cli[-40:]:<40} {took:8.1f} {ours:8.0f} {browser:10.0f}  "
                          f"{width}x{height}, {wrong} wrong blocks", flush=True)
                    for name in ("page.png", "page.bmp"):
                        if os.path.exists(os.path.join(work, name)):
                            os.remove(os.path.join(work, name))
        if len(args.cli) > 1:
            print(f"\nratios, {args.cli[-1]} / {args.cli[0]} (best time, largest peak):")
            for mode in modes:
                first, last = results[(mode, args.cli[0])], results[(mode, args.cli[-1])]
                t = min(r[0] for r in last) / min(r[0] for r in first)
                m = max(r[1] for r in last) / max(r[1] for r in first)
                b = max(r[2] for r in last) / max(r[2] for r in first)
                print(f"  {mode:<12} time {t:.2f}  ours {m:.2f}  browser {b:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
