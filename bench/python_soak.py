#!/usr/bin/env python3
"""Soak test of the Python module: THREADS threads each convert corpus papers COUNT times at
once, every result is compared with a conversion made alone beforehand, and resident memory is
sampled as the conversions complete, so a leak or a race shows as a growing curve or a differing
result. Prints the memory curve and exits 1 on any differing result or when memory after warm-up
grows by more than --max-growth-mib.

    PYTHONPATH=build/python:python python3 bench/python_soak.py [--threads 8] [--count 1000] \\
        [--papers N] [corpus-dir]

The papers are the N smallest of the corpus (all with --papers 0); each thread starts at a
different one, so the same paper is converted in several threads at the same time.
"""
import argparse
import glob
import os
import sys
import threading
import time

import _quillstone


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / (1024 * 1024)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus"))
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--count", type=int, default=1000, help="conversions per thread")
    ap.add_argument("--papers", type=int, default=4, help="the N smallest papers; 0 for all")
    ap.add_argument("--samples", type=int, default=20, help="points of the memory curve")
    ap.add_argument("--warm-up", type=float, default=0.1,
                    help="share of the conversions before the memory baseline is taken")
    ap.add_argument("--max-growth-mib", type=float, default=64.0)
    args = ap.parse_args()

    papers = sorted(glob.glob(os.path.join(args.corpus, "*.pdf")), key=os.path.getsize)
    if args.papers:
        papers = papers[:args.papers]
    if not papers:
        sys.exit("no PDFs in %s" % args.corpus)
    expected = {p: _quillstone.convert_json(p) for p in papers}

    total = args.threads * args.count
    step = max(1, total // args.samples)
    lock = threading.Lock()
    state = {"done": 0, "differing": [], "errors": []}
    curve = [(0, rss_mib(), 0.0)]
    start = time.perf_counter()

    def work(t):
        for k in range(args.count):
            paper = papers[(t + k) % len(papers)]
            try:
                ok = _quillstone.convert_json(paper) == expected[paper]
            except Exception as e:  # reported at the end, with its paper
                with lock:
                    state["errors"].append("%s: %r" % (os.path.basename(paper), e))
                ok = True
            with lock:
                if not ok:
                    state["differing"].append(os.path.basename(paper))
                state["done"] += 1
                if state["done"] % step == 0:
                    curve.append((state["done"], rss_mib(), time.perf_counter() - start))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(args.threads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start

    print("%d threads x %d conversions of %d papers in %.0f s (%.1f per second)" % (
        args.threads, args.count, len(papers), elapsed, total / elapsed))
    print("conversions  resident MiB  seconds")
    for done, rss, at in curve:
        print("%11d  %12.1f  %7.0f" % (done, rss, at))
    after_warm_up = [rss for done, rss, _ in curve if done >= total * args.warm_up]
    growth = after_warm_up[-1] - after_warm_up[0] if after_warm_up else 0.0
    print("after warm-up: %.1f MiB -> %.1f MiB (%+.1f MiB), peak %.1f MiB" % (
        after_warm_up[0], after_warm_up[-1], growth, max(after_warm_up)))
    print("%d differing results, %d errors" % (len(state["differing"]), len(state["errors"])))
    for e in state["errors"][:10]:
        print("error: " + e)
    failed = state["differing"] or state["errors"] or growth > args.max_growth_mib
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
