#!/usr/bin/env python3
"""Batch throughput over the evaluation corpus, in pages per second: `quillstone.batch` on one
thread, on two threads and on a local Dask cluster (two worker processes of one thread each), and
`quillstone convert` run once per file, one file after another. The goal is two threads at 1.7x
one thread or better on a two-core machine.

One conversion reads its pages side by side on the cores that are idle, so a single thread already
keeps a two-core machine partly busy and "1 thread" is not a one-core baseline. The scaling the goal
asks about is therefore also measured against one thread pinned to one core (a child Python that
sets its CPU affinity to one core before the module starts, and times only the batch): how many
times the work of one core the threads get done.

    PYTHONPATH=build/python:python python3 bench/batch.py [build/quillstone] [CORPUS_DIR]

Each setting converts the whole corpus to JSON into a fresh directory, REPEAT times (default 2);
the fastest run counts. The Dask row is left out when distributed is not installed.
"""
import glob
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import quillstone.batch as batch


def cpu_seconds():
    """CPU time of this process and of the children it has waited for (the per-file command
    lines); a Dask cluster's workers are not counted."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed(fn, repeat):
    """(pages, fastest wall seconds, CPU seconds of that run)."""
    best = None
    for _ in range(repeat):
        start, cpu = time.perf_counter(), cpu_seconds()
        pages = fn()
        run = (time.perf_counter() - start, cpu_seconds() - cpu)
        best = run if best is None or run[0] < best[0] else best
    return (pages,) + best


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "quillstone")
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "..", "shared", "corpus")
    papers = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
    if not papers:
        print("bench: no PDFs in %s, skipping" % corpus)
        return 0
    repeat = int(os.environ.get("REPEAT", "2"))
    scratch = tempfile.mkdtemp(prefix="quillstone-bench-batch-")
    listing = os.path.join(scratch, "papers.txt")
    with open(listing, "w") as f:
        f.write("\n".join(papers) + "\n")

    def batch_run(**kwargs):
        def go():
            out = os.path.join(scratch, "out")
            shutil.rmtree(out, ignore_errors=True)
            summary = batch.run(listing, out, format="json", **kwargs)
            if summary.failed:
                sys.exit("bench: %d files failed (see %s)" % (summary.failed, out))
            return summary.pages
        return go

    def one_by_one():
        out = os.path.join(scratch, "cli")
        os.makedirs(out, exist_ok=True)
        for pdf in papers:
            subprocess.run([cli, "convert", "-f", "json", "-o", os.path.join(out, "x.json"), pdf],
                           check=True)
        return None

    def one_core():
        # The child pins itself before the module starts its task pool, and times only the batch.
        out = os.path.join(scratch, "pinned")
        shutil.rmtree(out, ignore_errors=True)
        child = ("import os, sys, time\n"
                 "os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})\n"
                 "import quillstone.batch as batch\n"
                 "start = time.perf_counter()\n"
                 "summary = batch.run(sys.argv[1], sys.argv[2], format='json', workers=1)\n"
                 "print(time.perf_counter() - start, summary.failed)\n")
        seconds, failed = subprocess.run([sys.executable, "-c", child, listing, out], check=True,
                                         capture_output=True, text=True).stdout.split()
        if int(failed):
            sys.exit("bench: %s files failed on one core" % failed)
        return float(seconds)

    rows = []
    try:
        batch_run(workers=1)()  # warm the page cache
        rows.append(("batch, 1 thread",) + timed(batch_run(workers=1), repeat))
        rows.append(("batch, 2 threads",) + timed(batch_run(workers=2), repeat))
        try:
            from distributed import LocalCluster
        except ImportError:
            LocalCluster = None
        if LocalCluster is not None:
            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                              dashboard_address=None, silence_logs=40) as cluster:
                rows.append(("dask, 2 workers x 1 thread",) + timed(
                    batch_run(scheduler=cluster.scheduler_address), repeat))
        pages = rows[0][1]
        rows.append(("quillstone convert per file", pages) + timed(one_by_one, repeat)[1:])
        rows.append(("batch, 1 thread on one core", pages,
                     min(one_core() for _ in range(repeat)), float("nan")))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    # On a busy machine wall time says little; CPU time over wall time shows how many cores a
    # setting actually got.
    print("%d papers, %d pages, fastest of %d runs; load average %.1f" % (
        len(papers), rows[0][1], repeat, os.getloadavg()[0]))
    print("%-30s %9s %11s %9s %9s" % ("setting", "seconds", "pages/s", "vs 1", "cpu s"))
    for name, pages, seconds, cpu in rows:
        shown = "-" if cpu != cpu or name.startswith("dask") else "%.2f" % cpu
        print("%-30s %9.2f %11.1f %8.2fx %9s" % (name, seconds, pages / seconds,
                                                 rows[0][2] / seconds, shown))
    speedup = rows[0][2] / rows[1][2]
    print("2 threads vs 1 thread: %.2fx" % speedup)
    scaling = rows[-1][2] / rows[1][2]
    print("2 threads vs 1 thread on one core: %.2fx (goal 1.70x): %s" % (
        scaling, "met" if scaling >= 1.7 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
