#!/usr/bin/env python3
"""Prints the highest total resident memory, in kilobytes, of a process and
everything below it, sampled every 50 ms until the process ends.

    bench/tree_peak.py PID
"""
import os
import sys
import time

from proctree import descendants


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    pid = int(sys.argv[1])
    peak = 0
    while os.path.exists(f"/proc/{pid}") and not open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] == "Z":
        peak = max(peak, rss_kb(pid) + sum(rss_kb(p) for p in descendants(pid)))
        time.sleep(0.05)
    print(peak)


if __name__ == "__main__":
    main()
