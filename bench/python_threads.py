#!/usr/bin/env python3
"""Converts every corpus paper from Python with one thread and then with two, to show that the
module releases the interpreter lock: on a machine with two cores two threads should take close
to half the wall time of one.

A conversion reads its pages side by side when a core is idle, so one thread alone already uses
part of the second core. The thread scaling is therefore shown twice: against one unpinned thread,
and against one thread in a child process pinned to a single core (the work of one core).
Papers are handed out largest first, as quillstone.batch does: in name order the longest paper
can come last and leave one thread to finish it alone, which measures the order of the files
rather than how threads scale.

    PYTHONPATH=build/python:python python3 bench/python_threads.py [../shared/corpus]
"""
import concurrent.futures
import glob
import os
import subprocess
import sys
import time

import _quillstone

ONE_CORE = """
import os, sys
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
sys.path[:0] = sys.argv[1].split(os.pathsep)
import python_threads
print(python_threads.run(sys.argv[2:], 1))
"""


def run(papers, threads):
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(_quillstone.convert_json, papers))
    return time.perf_counter() - start


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
    papers = sorted(sorted(glob.glob(os.path.join(corpus, "*.pdf"))), key=os.path.getsize,
                    reverse=True)
    if not papers:
        sys.exit("no PDFs in %s" % corpus)
    run(papers[:2], 1)  # warm the page cache
    one = run(papers, 1)
    two = run(papers, 2)
    # The child pins itself before the module starts its task pool.
    here = os.path.dirname(os.path.abspath(__file__))
    pinned = float(subprocess.run(
        [sys.executable, "-c", ONE_CORE, os.pathsep.join([here] + sys.path), *papers],
        check=True, capture_output=True, text=True).stdout)
    print("%d papers: 1 thread %.2f s, 2 threads %.2f s, speed-up %.2fx" % (
        len(papers), one, two, one / two))
    print("1 thread on one core %.2f s: 2 threads do %.2fx its work (goal 1.70x)" % (
        pinned, pinned / two))


if __name__ == "__main__":
    main()
