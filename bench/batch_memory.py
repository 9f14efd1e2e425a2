#!/usr/bin/env python3
"""Memory of one long batch, sampled as it goes.

    bench/batch_memory.py --csv FILE [--pages N] [--every N] [--jobs N]
                          [--recycle N] [--label TEXT] CLI

Writes N ordinary pages (default 2,000), 2,000 to 8,000 pixels high, each
with text, a table, three pictures of its own (PNG, by address) and two
scripts (one inline that builds part of the page and draws on a canvas, one
loaded from the server), serves them from a small HTTP server on 127.0.0.1
in this process, and runs

    CLI batch --list LIST --out-dir DIR --json -j JOBS [--recycle N]

Memory is sampled every second; every EVERY pages (default 100), counted
from its JSON lines, the samples since the last row become one row of the
CSV file:

    label,pages,seconds,ours_rss_mb,ours_max_mb,browser_pss_mb,browser_min_mb,
    browser_max_mb,browser_rss_mb,browser_processes

ours is lanternix-cli's own resident memory (VmRSS), its mean over the
samples and its highest; the browser's is the sum over every process below
ours (the browser, its zygotes, renderers, GPU and utility processes): PSS
from /proc/PID/smaps_rollup, which shares each page out among the processes
that map it (mean, lowest and highest), and RSS (mean), which counts shared
pages in each; then the number of processes at the row. One sample depends
on the pages in flight at that moment, hence the means. A process whose
smaps_rollup cannot be read counts its RSS as its PSS.
The pictures are removed as they come, so the disk does not fill up; every
page must be captured, or the run fails.

Needs Chromium ($LANTERNIX_BROWSER, default /usr/bin/chromium).
"""
import argparse
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
import json

from proctree import descendants


def png(width, height, seed):
    """A PNG of soft bands and noise that deflate cannot shrink much."""
    rows = bytearray()
    state = seed * 2654435761 & 0xFFFFFFFF
    for y in range(height):
        rows.append(0)
        for x in range(width):
            state = (state * 1103515245 + 12345) & 0xFFFFFFFF
            noise = (state >> 16) & 31
            rows += bytes(((x + seed * 40) % 256 ^ noise, (y * 2 + seed * 17) % 256, (x + y + noise) % 256))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


SCRIPT = """
// The loaded script: a list the page fills in, and a canvas drawn on.
document.addEventListener('DOMContentLoaded', function () {
  var list = document.getElementById('items');
  for (var i = 0; i < 60; i++) {
    var item = document.createElement('li');
    item.textContent = 'Item ' + i + ' of the list, made by the page script';
    list.appendChild(item);
  }
  var canvas = document.getElementById('chart');
  var g = canvas.getContext('2d');
  for (var k = 0; k < 40; k++) {
    g.fillStyle = 'hsl(' + (k * 9) + ',70%,55%)';
    g.fillRect(k * 15, 200 - (k * 37 % 180), 12, k * 37 % 180);
  }
});
"""


def write_page(path, number, height, images):
    sections, left, n = [], height, 0
    while left > 0:
        h = min(left, 1000)
        hue = (n * 47 + number) % 360
        pic = f'<img src="img-{(number + n) % images}.png?page={number}" width="320" height="240">' if n < 3 else ""
        paragraphs = "".join(
            f"<p>Paragraph {p} of page {number}. The quick brown fox jumps over the lazy dog; pack my box with "
            f"five dozen liquor jugs. Sphinx of black quartz, judge my vow. {n}.{p} 0123456789 éàü "
            f"<b>bold</b> <i>italic</i>.</p>" for p in range(1, 5))
        cells = "".join(f"<tr><td>row {r}</td><td>{number * r * 37 % 1000}</td><td style=\"background:"
                        f"hsl({(hue + r * 20) % 360},70%,75%)\">colour</td></tr>" for r in range(1, 7))
        sections.append(
            f'<section style="height:{h}px;background:linear-gradient(160deg,hsl({hue},60%,96%),'
            f'hsl({(hue + 70) % 360},55%,84%))"><h2>Section {n} of page {number}</h2>{pic}{paragraphs}'
            f"<table>{cells}</table></section>")
        left -= h
        n += 1
    with open(path, "w") as out:
        out.write('<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
                  "html,body{margin:0;font:15px/1.45 sans-serif;color:#222}"
                  "section{overflow:hidden;padding:0 40px;box-sizing:border-box}"
                  "img{float:right;margin:0 0 10px 20px;border-radius:6px}"
                  "</style>"
                  f'<script src="app.js?page={number}"></script></head><body>'
                  '<canvas id="chart" width="600" height="200"></canvas><ul id="items"></ul>'
                  + "".join(sections) +
                  f"<script>document.title = 'Page {number}: ' + new Date(0).toISOString();</script>"
                  "</body></html>")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def kb_field(path, key):
    try:
        with open(path) as lines:
            for line in lines:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def sample(pid):
    """(ours RSS MB, browser PSS MB, browser RSS MB, browser processes)"""
    ours = kb_field(f"/proc/{pid}/status", "VmRSS:") or 0
    pss = rss = 0
    processes = descendants(pid)
    for child in processes:
        child_rss = kb_field(f"/proc/{child}/status", "VmRSS:") or 0
        child_pss = kb_field(f"/proc/{child}/smaps_rollup", "Pss:")
        rss += child_rss
        pss += child_rss if child_pss is None else child_pss
    return ours / 1024, pss / 1024, rss / 1024, len(processes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cli")
    parser.add_argument("--csv", required=True)
    parser.add_argument("--pages", type=int, default=2000)
    parser.add_argument("--every", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--recycle", type=int)
    parser.add_argument("--label")
    parser.add_argument("--images", type=int, default=40)
    args = parser.parse_args()
    label = args.label or (f"recycle {args.recycle}" if args.recycle is not None else "default")

    work = tempfile.mkdtemp(prefix="lanternix-batch-memory.")
    try:
        site = os.path.join(work, "site")
        os.makedirs(site)
        for i in range(args.images):
            with open(os.path.join(site, f"img-{i}.png"), "wb") as out:
                out.write(png(320, 240, i))
        with open(os.path.join(site, "app.js"), "w") as out:
            out.write(SCRIPT)
        for n in range(1, args.pages + 1):
            height = 2000 + (n * 2654435761 % 6001)  # spread over 2,000 to 8,000, mixed
            write_page(os.path.join(site, f"page-{n}.html"), n, height, args.images)

        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), lambda *a, **k: QuietHandler(*a, directory=site, **k))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]
        listing = os.path.join(work, "list.txt")
        with open(listing, "w") as out:
            for n in range(1, args.pages + 1):
                out.write(f"http://127.0.0.1:{port}/page-{n}.html\n")

        out_dir = os.path.join(work, "out")
        command = [args.cli, "batch", "--list", listing, "--out-dir", out_dir, "--json", "-j", str(args.jobs)]
        if args.recycle is not None:
            command += ["--recycle", str(args.recycle)]
        start = time.monotonic()
        batch = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        errors = []
        threading.Thread(target=lambda: errors.extend(batch.stderr), daemon=True).start()
        samples, ended = [], threading.Event()

        def watch():
            while not ended.wait(1.0):
                taken = sample(batch.pid)
                if taken[3]:
                    samples.append(taken)

        threading.Thread(target=watch, daemon=True).start()
        new_file = not os.path.exists(args.csv)
        done = failed = 0
        with open(args.csv, "a") as csv:
            if new_file:
                csv.write("label,pages,seconds,ours_rss_mb,ours_max_mb,browser_pss_mb,browser_min_mb,"
                          "browser_max_mb,browser_rss_mb,browser_processes\n")
            for line in batch.stdout:
                record = json.loads(line)
                done += 1
                if record.get("error") is not None:
                    failed += 1
                for name in record.get("files") or []:
                    try:
                        os.remove(name)
                    except OSError:
                        pass
                if done % args.every == 0 or done == args.pages:
                    window = samples[:] or [sample(batch.pid)]
                    samples.clear()
                    mean = [sum(column) / len(window) for column in zip(*window)]
                    pss = [taken[1] for taken in window]
                    row = (f"{label},{done},{time.monotonic() - start:.1f},{mean[0]:.0f},"
                           f"{max(taken[0] for taken in window):.0f},{mean[1]:.0f},{min(pss):.0f},{max(pss):.0f},"
                           f"{mean[2]:.0f},{window[-1][3]}")
                    csv.write(row + "\n")
                    csv.flush()
                    print(row, flush=True)
        status = batch.wait()
        ended.set()
        server.shutdown()
        if status != 0 or failed or done != args.pages:
            sys.stderr.write("".join(errors[-20:]))
            sys.exit(f"batch_memory: {done} of {args.pages} pages, {failed} failed, exit status {status}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
