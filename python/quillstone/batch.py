"""Batch conversion: every PDF under a directory (or named in a list file) into an output tree.

    python3 -m quillstone.batch IN_DIR_OR_LIST OUT_DIR [--format md|json|typst|text]
        [--workers N] [--assets] [--caveman LEVEL] [--scheduler ADDRESS] [--retry-failed]
        [--timeout SECONDS]

The output tree mirrors the input tree: IN/a/b/x.pdf becomes OUT/a/b/x.md (x.json, x.typ, x.txt),
with its figures in OUT/a/b/x_assets/ when --assets is given. Each file is written to a temporary
name and renamed, so an interrupted run never leaves a half-written output behind.

OUT/manifest.jsonl gets one line per input as it finishes: path, status ("ok", "failed" or
"scanned"), error, pages, seconds and output. A second run with the same OUT skips what the
manifest already settled (an "ok" whose output is still there, a "failed" unless --retry-failed,
a "scanned"), so a run killed half-way picks up where it stopped. While a local run converts,
OUT/.running.json names the files in progress; a run that finds it left behind by one that died
records those files as failed ("the run converting it died") instead of crashing on them again.

Locally the files are converted on threads: the native module releases the interpreter lock, so
threads use every core. With --scheduler the same jobs go to a Dask cluster, one task per file;
the workers return the text and the client writes the tree and the manifest, so the outputs are
identical either way.
"""

import argparse
import concurrent.futures
import dataclasses
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

FORMATS = {"md": "md", "json": "json", "typst": "typ", "text": "txt"}
CAVEMAN_LEVELS = ("off", "light", "hard")
MANIFEST = "manifest.jsonl"
RUNNING = ".running.json"
# A conversion that has not finished after this many seconds is given up as failed. MuPDF already
# stops a page that runs too long, so this catches only what escapes that.
DEFAULT_TIMEOUT = 600.0


@dataclasses.dataclass(frozen=True)
class Job:
    """One input: its absolute path and its output's path relative to the output directory."""
    path: str
    output: str


@dataclasses.dataclass(frozen=True)
class Options:
    format: str = "md"
    caveman: str = None
    assets: bool = False
    figure_dpi: float = 150.0
    timeout: float = DEFAULT_TIMEOUT


@dataclasses.dataclass
class Summary:
    total: int = 0
    skipped: int = 0
    ok: int = 0
    failed: int = 0
    scanned: int = 0
    pages: int = 0
    interrupted: bool = False


def native_convert(path, format, caveman, assets, figure_dpi):
    """The converter every run uses unless told otherwise: (text, pages) for one PDF."""
    import _quillstone
    return _quillstone.convert_file(path, format, caveman, assets, figure_dpi)


# --- what to convert ------------------------------------------------------------------------------

def _is_pdf(name):
    return name.lower().endswith(".pdf")


def find_inputs(source, format="md"):
    """The jobs for a directory (every *.pdf under it, any case, in a stable order), for one PDF,
    or for a file listing one path a line (blank lines and lines starting with '#' are ignored; relative paths
    are taken from the current directory). A listed file that does not exist is kept: its
    conversion fails and the manifest says why."""
    if os.path.isdir(source):
        root = os.path.abspath(source)
        paths = []
        for here, dirs, files in os.walk(root):
            dirs.sort()
            paths.extend(os.path.join(here, f) for f in sorted(files) if _is_pdf(f))
    elif _is_pdf(source):
        paths = [os.path.abspath(source)]
        root = os.path.dirname(paths[0])
    else:
        # Paths are bytes to the file system; names that are not UTF-8 survive as they do in os.
        with open(source, "rb") as listing:
            lines = [os.fsdecode(line.strip()) for line in listing]
        paths = [os.path.abspath(line) for line in lines if line and not line.startswith("#")]
        # The tree below the deepest directory that holds every listed file is mirrored.
        root = os.path.commonpath([os.path.dirname(p) for p in paths]) if paths else ""
    extension = FORMATS[format]
    jobs = []
    for path in paths:
        stem = os.path.splitext(os.path.relpath(path, root))[0]
        jobs.append(Job(path, stem.replace(os.sep, "/") + "." + extension))
    return jobs


# --- the manifest -------------------------------------------------------------------------------

def read_manifest(out_dir):
    """The last record for each input path. A line cut short by a crash is ignored."""
    records = {}
    try:
        with open(os.path.join(out_dir, MANIFEST), encoding="utf-8") as f:
            for line in f:
                try:
                    record = json.loads(line)
                except ValueError:
                    continue
                if isinstance(record, dict) and isinstance(record.get("path"), str):
                    records[record["path"]] = record
    except FileNotFoundError:
        pass
    return records


class Manifest:
    """Appends one JSON line per finished input, flushed at once so a crash loses at most the
    line being written."""

    def __init__(self, out_dir):
        path = os.path.join(out_dir, MANIFEST)
        self._file = open(path, "a+", encoding="utf-8")
        # A run that died mid-line left no newline; the next record starts on a line of its own.
        if self._file.tell() > 0:
            self._file.seek(self._file.tell() - 1)
            if self._file.read(1) != "\n":
                self._file.write("\n")

    def append(self, record):
        self._file.write(json.dumps(record, ensure_ascii=False) + "\n")
        self._file.flush()

    def close(self):
        self._file.close()


class Running:
    """The inputs a local run is converting at this moment, kept in OUT_DIR/.running.json. Every
    way out of a run that Python sees (done, an error, Ctrl-C) removes the file, so a run that
    finds it knows the one before died (a conversion crashed the process, or it was killed) while
    converting those inputs. Threads share one process, so such a file would otherwise crash
    every run that resumes."""

    def __init__(self, out_dir):
        self._path = os.path.join(out_dir, RUNNING)
        self._paths = set()
        self._lock = threading.Lock()
        self._closed = False

    def add(self, path):
        with self._lock:
            self._paths.add(path)
            self._save()

    def discard(self, path):
        with self._lock:
            self._paths.discard(path)
            self._save()

    def _save(self):
        # Conversions abandoned at Ctrl-C finish after the run has ended; they leave no trace.
        if self._closed:
            return
        partial = self._path + ".partial"
        with open(partial, "w", encoding="utf-8") as f:
            json.dump(sorted(self._paths), f)
        os.replace(partial, self._path)

    def close(self):
        with self._lock:
            self._closed = True
        for path in (self._path, self._path + ".partial"):
            if os.path.exists(path):
                os.unlink(path)


def read_running(out_dir):
    """The inputs a run that died was converting; [] when the last run ended normally."""
    try:
        with open(os.path.join(out_dir, RUNNING), encoding="utf-8") as f:
            paths = json.load(f)
    except (OSError, ValueError):
        return []
    return [p for p in paths if isinstance(p, str)] if isinstance(paths, list) else []


def plan(jobs, out_dir, previous, retry_failed=False):
    """Splits the jobs into those to run and the records of those a previous run settled, and
    turns away inputs whose output name another input already has (x.pdf and x.PDF)."""
    todo, settled, taken = [], [], {}
    for job in jobs:
        if job.output in taken:
            settled.append(_record(job, "failed", "its output %s is already that of %s"
                                   % (job.output, taken[job.output]), None, 0.0))
            continue
        taken[job.output] = job.path
        before = previous.get(job.path)
        status = before.get("status") if before else None
        if status == "ok" and os.path.isfile(os.path.join(out_dir, job.output)):
            continue
        if status == "scanned" or (status == "failed" and not retry_failed):
            continue
        todo.append(job)
    return todo, settled


def largest_first(jobs):
    """The jobs by input size, largest first (stable among equals). Conversion time grows with
    the file, so starting the long ones first keeps every thread busy to the end instead of
    leaving one to finish a big paper alone."""
    def size(job):
        try:
            return os.stat(job.path).st_size
        except OSError:
            return 0
    return sorted(jobs, key=size, reverse=True)


# --- one file -----------------------------------------------------------------------------------

def _record(job, status, error, pages, seconds):
    return {"path": job.path, "status": status, "error": error, "pages": pages,
            "seconds": round(seconds, 3), "output": job.output if status == "ok" else None}


def _error_text(error):
    text = str(error)
    if isinstance(error, (ValueError, OSError)) and text:
        return text
    return "%s: %s" % (type(error).__name__, text) if text else type(error).__name__


def _call_with_timeout(fn, timeout, stop):
    """Runs fn() on a thread of its own and waits at most `timeout` seconds for it, or until
    `stop` is set. Returns ("done", value), ("error", exception), ("timeout", None) or
    ("stopped", None). A conversion cannot be interrupted from outside, so one that hangs is left
    running on its daemon thread and its result, should it ever come, is dropped."""
    outcome = []
    finished = threading.Event()

    def target():
        try:
            outcome.append(("done", fn()))
        except BaseException as error:  # reported to the caller, whatever it is
            outcome.append(("error", error))
        finished.set()

    threading.Thread(target=target, daemon=True, name="quillstone-convert").start()
    deadline = time.monotonic() + timeout
    while not finished.wait(min(0.2, max(0.0, deadline - time.monotonic()))):
        if stop is not None and stop.is_set():
            return ("stopped", None)
        if time.monotonic() >= deadline:
            return ("timeout", None)
    return outcome[0]


def run_job(job, options, converter=None, stop=None):
    """Converts one file. Returns a dict with the manifest record, the text (None unless ok) and
    the figure images as {name: bytes}; None when `stop` was set before it finished. Never raises
    for anything the conversion does: that becomes a failed record."""
    import _quillstone
    converter = converter or native_convert
    start = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="quillstone-batch-") if options.assets else None
    stem = os.path.splitext(os.path.basename(job.output))[0]
    assets_dir = os.path.join(scratch, stem + "_assets") if scratch else None
    try:
        kind, value = _call_with_timeout(
            lambda: converter(job.path, options.format, options.caveman, assets_dir,
                              options.figure_dpi), options.timeout, stop)
        seconds = time.monotonic() - start
        if kind == "stopped":
            return None
        if kind == "timeout":
            return {"record": _record(job, "failed", "timed out after %g s" % options.timeout,
                                      None, seconds), "text": None, "assets": {}}
        if kind == "error":
            status = "scanned" if isinstance(value, _quillstone.ScannedDocument) else "failed"
            return {"record": _record(job, status, _error_text(value), None, seconds),
                    "text": None, "assets": {}}
        text, pages = value
        assets = {}
        if assets_dir and os.path.isdir(assets_dir):
            for name in sorted(os.listdir(assets_dir)):
                with open(os.path.join(assets_dir, name), "rb") as f:
                    assets[name] = f.read()
        return {"record": _record(job, "ok", None, pages, seconds), "text": text,
                "assets": assets}
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


def write_result(out_dir, result):
    """Puts a finished conversion into the tree: the images first, then the text, each under a
    temporary name renamed into place, so an output that exists is complete."""
    record = result["record"]
    if record["status"] != "ok":
        return
    target = os.path.join(out_dir, record["output"])
    folder = os.path.dirname(target)
    os.makedirs(folder, exist_ok=True)
    tag = ".partial-%d-%d" % (os.getpid(), threading.get_ident())
    if result["assets"]:
        stem = os.path.splitext(os.path.basename(target))[0]
        final = os.path.join(folder, stem + "_assets")
        partial = os.path.join(folder, "." + stem + "_assets" + tag)
        try:
            os.makedirs(partial)
            for name, data in result["assets"].items():
                with open(os.path.join(partial, name), "wb") as f:
                    f.write(data)
            if os.path.isdir(final):
                shutil.rmtree(final)
            os.rename(partial, final)
        finally:
            shutil.rmtree(partial, ignore_errors=True)
    partial = os.path.join(folder, "." + os.path.basename(target) + tag)
    try:
        with open(partial, "w", encoding="utf-8", newline="") as f:
            f.write(result["text"])
        os.replace(partial, target)
    finally:
        if os.path.exists(partial):
            os.unlink(partial)


# --- progress -----------------------------------------------------------------------------------

class Progress:
    """Files done of the total, pages per second, failures so far and time left, on standard
    error when it is a terminal; silent otherwise."""

    def __init__(self, total, stream=None):
        stream = stream if stream is not None else sys.stderr
        self._bar = None
        self._start = time.monotonic()
        self._pages = 0
        self._failed = 0
        if total and hasattr(stream, "isatty") and stream.isatty():
            try:
                from tqdm import tqdm
            except ImportError:
                return
            self._bar = tqdm(total=total, file=stream, unit="file", dynamic_ncols=True,
                             bar_format="{l_bar}{bar}| {n_fmt}/{total_fmt} files "
                                        "[{elapsed}<{remaining}{postfix}]")
            self._bar.set_postfix_str("0.0 pages/s, 0 failed")

    def update(self, record):
        self._pages += record.get("pages") or 0
        if record["status"] == "failed":
            self._failed += 1
        if self._bar is not None:
            rate = self._pages / max(time.monotonic() - self._start, 1e-9)
            self._bar.set_postfix_str("%.1f pages/s, %d failed" % (rate, self._failed),
                                      refresh=False)
            self._bar.update(1)

    def close(self):
        if self._bar is not None:
            self._bar.close()


# --- runners ------------------------------------------------------------------------------------

def _run_local(todo, options, workers, converter, finish, running):
    """Converts on `workers` threads, keeping only a few jobs queued ahead of them so that a
    million inputs do not become a million pending futures."""
    stop = threading.Event()

    def work(job):
        running.add(job.path)
        try:
            return run_job(job, options, converter, stop)
        finally:
            running.discard(job.path)

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers,
                                                 thread_name_prefix="quillstone-batch")
    pending = set()
    queue = iter(todo)
    try:
        while True:
            while len(pending) < 2 * workers:
                job = next(queue, None)
                if job is None:
                    break
                pending.add(pool.submit(work, job))
            if not pending:
                break
            done, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                finish(future.result())
    except BaseException:
        # Ctrl-C: the running conversions are abandoned (their threads notice `stop`), nothing
        # queued starts, and what was written so far stays valid.
        stop.set()
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown(wait=True)


def _dask_job(job, options, converter):
    return run_job(job, options, converter)


def _run_dask(todo, options, address, converter, finish):
    """One task per file on an existing Dask cluster. A task whose worker dies is rescheduled by
    the scheduler; a file that keeps killing workers comes back as KilledWorker and is recorded as
    failed. The client writes every result, so the workers need to see the inputs but not the
    output directory."""
    try:
        from distributed import Client, as_completed
    except ImportError:
        raise OSError("--scheduler needs Dask's distributed package (Debian: python3-distributed)")
    with Client(address) as client:
        threads = sum(client.nthreads().values()) or 1
        queue = iter(enumerate(todo))
        owner = {}
        running = as_completed()

        def submit():
            number, job = next(queue, (None, None))
            if job is None:
                return
            future = client.submit(_dask_job, job, options, converter, pure=False,
                                   key="quillstone-%d-%s" % (number, os.path.basename(job.path)))
            owner[future.key] = job
            running.add(future)

        for _ in range(4 * threads):
            submit()
        try:
            for future in running:
                job = owner.pop(future.key)
                try:
                    result = future.result()
                except Exception as error:  # the worker died, or the cluster lost the task
                    result = {"record": _record(job, "failed", "worker lost: " + _error_text(error),
                                                None, 0.0), "text": None, "assets": {}}
                future.release()
                finish(result)
                submit()
        except BaseException:
            client.cancel(list(running.futures))
            raise


def _cores():
    """The cores this process may run on, which a container can set below the machine's."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def run(source, out_dir, format="md", workers=None, assets=False, caveman=None, scheduler=None,
        retry_failed=False, timeout=DEFAULT_TIMEOUT, figure_dpi=150.0, converter=None,
        progress_stream=None):
    """Converts every input of `source` into `out_dir` and returns a Summary. Raises
    KeyboardInterrupt after stopping cleanly when interrupted."""
    if format not in FORMATS:
        raise ValueError("unknown format %r; expected one of %s" % (format, ", ".join(FORMATS)))
    if caveman is not None and caveman not in CAVEMAN_LEVELS:
        raise ValueError("unknown caveman level %r; expected off, light or hard" % caveman)
    options = Options(format, caveman, assets, figure_dpi, timeout)
    jobs = find_inputs(source, format)
    os.makedirs(out_dir, exist_ok=True)
    previous = read_manifest(out_dir)
    # What a local run that died was converting is recorded as failed, so that resuming does not
    # run into the same crash; --retry-failed tries it again.
    crashed = set() if scheduler or retry_failed else set(read_running(out_dir))
    died = [_record(job, "failed", "the run converting it died", None, 0.0)
            for job in jobs if job.path in crashed]
    previous.update((record["path"], record) for record in died)
    todo, settled = plan(jobs, out_dir, previous, retry_failed)
    todo = largest_first(todo)
    settled = died + settled
    summary = Summary(total=len(jobs), skipped=len(jobs) - len(todo) - len(settled))
    running = None if scheduler else Running(out_dir)
    manifest = Manifest(out_dir)
    progress = Progress(len(todo) + len(settled), progress_stream)

    def finish(result):
        if result is None:
            return
        write_result(out_dir, result)
        record = result["record"]
        manifest.append(record)
        progress.update(record)
        setattr(summary, record["status"], getattr(summary, record["status"]) + 1)
        summary.pages += record.get("pages") or 0

    try:
        for record in settled:
            finish({"record": record, "text": None, "assets": {}})
        if scheduler:
            _run_dask(todo, options, scheduler, converter, finish)
        else:
            _run_local(todo, options, workers or _cores(), converter, finish, running)
    except KeyboardInterrupt:
        summary.interrupted = True
    finally:
        progress.close()
        manifest.close()
        if running is not None:
            running.close()
    return summary


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m quillstone.batch",
        description="Converts every PDF under a directory, or listed in a file (one path a "
                    "line), into OUT_DIR, mirroring the input tree. Progress and the manifest "
                    "OUT_DIR/manifest.jsonl make long runs resumable.")
    parser.add_argument("source", metavar="IN_DIR_OR_LIST")
    parser.add_argument("out_dir", metavar="OUT_DIR")
    parser.add_argument("-f", "--format", choices=list(FORMATS), default="md")
    parser.add_argument("-j", "--workers", type=int, default=None,
                        help="threads converting at once (default: the number of cores)")
    parser.add_argument("--assets", action="store_true",
                        help="write figure and equation images to STEM_assets/ beside each output")
    parser.add_argument("--caveman", choices=CAVEMAN_LEVELS, default=None,
                        help="compress the prose (see quillstone convert --help)")
    parser.add_argument("--scheduler", metavar="ADDRESS", default=None,
                        help="run on this Dask cluster (tcp://HOST:8786) instead of locally")
    parser.add_argument("--retry-failed", action="store_true",
                        help="convert again the inputs a previous run recorded as failed")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                        help="give up on a file after this long (default: %(default)g)")
    args = parser.parse_args(argv)
    # A polite kill stops like Ctrl-C: nothing half-written, and the next run resumes.
    on_term = None
    if threading.current_thread() is threading.main_thread():
        on_term = signal.signal(signal.SIGTERM, _interrupt)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if not os.path.exists(args.source):
        parser.error("%s: no such file or directory" % args.source)
    try:
        summary = run(args.source, args.out_dir, format=args.format, workers=args.workers,
                      assets=args.assets, caveman=args.caveman, scheduler=args.scheduler,
                      retry_failed=args.retry_failed, timeout=args.timeout)
    except OSError as error:  # no output directory, no list, no scheduler to reach
        print("quillstone.batch: %s" % error, file=sys.stderr)
        return 1
    finally:
        if on_term is not None:
            signal.signal(signal.SIGTERM, on_term)
    done = summary.ok + summary.failed + summary.scanned
    print("%s%d of %d files: %d converted (%d pages), %d failed, %d scanned, %d skipped; see %s"
          % ("interrupted after " if summary.interrupted else "", done, summary.total,
             summary.ok, summary.pages, summary.failed, summary.scanned, summary.skipped,
             os.path.join(args.out_dir, MANIFEST)), file=sys.stderr)
    if summary.interrupted:
        return 130
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())
