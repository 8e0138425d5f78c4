import io
import json
import os
import shutil
import signal
import subprocess
import sys

import pytest

import _quillstone
import quillstone.batch as batch
from conftest import FIXTURES, HERE, scanned_pdf_bytes

import batch_faults


def manifest_of(out_dir):
    with open(os.path.join(out_dir, batch.MANIFEST), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def by_name(records):
    return {os.path.basename(r["path"]): r for r in records}


def leftovers(out_dir):
    """Temporary files or directories a write left behind."""
    found = []
    for here, dirs, files in os.walk(out_dir):
        found += [n for n in dirs + files if ".partial-" in n]
    return found


def figure_pdf_bytes():
    """One page of Helvetica prose around a 200 x 150 pt image: a figure to write as an asset."""
    lines = ["Batch conversion writes the images of figures beside each output file."] * 6
    text = "BT /F1 10 Tf 72 720 Td 12 TL " + " ".join("(%s) '" % line for line in lines) + " ET"
    content = (text + " q 200 0 0 150 206 400 cm /Im1 Do Q").encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
        b"<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        b"/BitsPerComponent 8 /Length 4 >>\nstream\n\x00\x80\x80\xff\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def cli_output(pdf, fmt, out_path, assets=None):
    args = ["quillstone", "convert", "-f", fmt, "-o", out_path, pdf]
    if assets:
        args += ["--assets", assets]
    assert _quillstone._run_cli(args) == 0
    with open(out_path, "rb") as f:
        return f.read()


@pytest.fixture
def tree(tmp_path):
    """An input tree with good papers at several depths (one with a figure), a scanned one and a
    broken one."""
    root = tmp_path / "in"
    (root / "a").mkdir(parents=True)
    (root / "b" / "c").mkdir(parents=True)
    shutil.copy(os.path.join(FIXTURES, "one-column.pdf"), root / "a" / "one.pdf")
    shutil.copy(os.path.join(FIXTURES, "two-column.pdf"), root / "b" / "c" / "two.PDF")
    shutil.copy(os.path.join(FIXTURES, "tables.pdf"), root / "tables.pdf")
    (root / "a" / "figure.pdf").write_bytes(figure_pdf_bytes())
    (root / "b" / "scan.pdf").write_bytes(scanned_pdf_bytes())
    (root / "b" / "broken.pdf").write_bytes(b"%PDF-1.4\nnot really")
    (root / "notes.txt").write_text("not a paper")
    return root


def test_a_local_run_mirrors_the_tree_with_the_command_lines_bytes(tree, tmp_path, capsys):
    out = tmp_path / "out"
    status = batch.main([str(tree), str(out), "--format", "json", "--workers", "2"])
    assert status == 1  # the broken file failed
    assert "6 of 6 files: 4 converted" in capsys.readouterr().err
    records = by_name(manifest_of(out))
    assert sorted(records) == ["broken.pdf", "figure.pdf", "one.pdf", "scan.pdf", "tables.pdf",
                               "two.PDF"]
    for name, output, pdf in [("one.pdf", "a/one.json", tree / "a" / "one.pdf"),
                              ("two.PDF", "b/c/two.json", tree / "b" / "c" / "two.PDF"),
                              ("tables.pdf", "tables.json", tree / "tables.pdf")]:
        record = records[name]
        assert record["status"] == "ok" and record["error"] is None
        assert record["output"] == output and record["path"] == str(pdf)
        assert record["pages"] >= 1 and record["seconds"] >= 0
        written = (out / output).read_bytes()
        assert written == cli_output(str(pdf), "json", str(tmp_path / "cli.json"))
    assert records["scan.pdf"]["status"] == "scanned"
    assert "looks like a scanned document" in records["scan.pdf"]["error"]
    assert records["broken.pdf"]["status"] == "failed"
    assert records["broken.pdf"]["error"] and records["broken.pdf"]["output"] is None
    assert not (out / "b" / "broken.json").exists() and not (out / "notes.json").exists()
    assert not leftovers(out)


def test_every_format_and_the_assets_match_the_command_line(tmp_path):
    pdf = str(tmp_path / "one-column.pdf")
    with open(pdf, "wb") as f:
        f.write(figure_pdf_bytes())
    listing = tmp_path / "list.txt"
    listing.write_text("# papers\n\n%s\n" % pdf)
    for fmt, ext in batch.FORMATS.items():
        out = tmp_path / fmt
        summary = batch.run(str(listing), str(out), format=fmt, workers=1, assets=True,
                            caveman="light")
        assert (summary.ok, summary.failed) == (1, 0)
        cli_dir = tmp_path / ("cli-" + fmt)
        cli_dir.mkdir()
        expected = _quillstone._run_cli(["quillstone", "convert", "-f", fmt, "--caveman", "light",
                                         "-o", str(cli_dir / ("one-column." + ext)),
                                         "--assets", str(cli_dir / "one-column_assets"), pdf])
        assert expected == 0
        assert (out / ("one-column." + ext)).read_bytes() == \
            (cli_dir / ("one-column." + ext)).read_bytes(), fmt
        images = sorted(os.listdir(cli_dir / "one-column_assets"))
        assert images, "the fixture has figures"
        assert sorted(os.listdir(out / "one-column_assets")) == images
        for name in images:
            assert (out / "one-column_assets" / name).read_bytes() == \
                (cli_dir / "one-column_assets" / name).read_bytes()


def test_a_list_mirrors_below_its_common_directory_and_keeps_missing_and_clashing_files(tmp_path):
    for sub in ("x/deep", "y"):
        (tmp_path / sub).mkdir(parents=True)
    shutil.copy(os.path.join(FIXTURES, "tables.pdf"), tmp_path / "x" / "deep" / "t.pdf")
    shutil.copy(os.path.join(FIXTURES, "tables.pdf"), tmp_path / "y" / "t.pdf")
    shutil.copy(os.path.join(FIXTURES, "tables.pdf"), tmp_path / "y" / "t.PDF")
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(str(tmp_path / p) for p in
                                 ("x/deep/t.pdf", "y/t.pdf", "y/t.PDF", "y/missing.pdf")) + "\n")
    out = tmp_path / "out"
    summary = batch.run(str(listing), str(out), format="text", workers=2)
    assert (summary.total, summary.ok, summary.failed) == (4, 2, 2)
    records = {os.path.relpath(r["path"], tmp_path): r for r in manifest_of(out)}
    assert records["x/deep/t.pdf"]["output"] == "x/deep/t.txt"
    assert records["y/t.pdf"]["output"] == "y/t.txt"
    assert "already that of" in records["y/t.PDF"]["error"]
    assert records["y/missing.pdf"]["error"].startswith("could not open the document")
    # One PDF named directly is a batch of one.
    single = batch.run(str(tmp_path / "y" / "t.PDF"), str(tmp_path / "single"), format="text")
    assert single.ok == 1 and (tmp_path / "single" / "t.txt").exists()


def test_a_second_run_resumes_and_retry_failed_redoes_the_failures(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("good.pdf", "crash.pdf", "other.pdf"):
        shutil.copy(os.path.join(FIXTURES, "tables.pdf"), src / name)
    out = tmp_path / "out"
    calls = []

    def counting(path, *rest):
        calls.append(os.path.basename(path))
        return batch_faults.faulty_convert(path, *rest)

    first = batch.run(str(src), str(out), converter=counting, workers=2)
    assert (first.ok, first.failed) == (2, 1)
    assert sorted(calls) == ["crash.pdf", "good.pdf", "other.pdf"]

    # A crash mid-write leaves a cut line at the end of the manifest: it is ignored.
    with open(out / batch.MANIFEST, "a") as f:
        f.write('{"path": "cut sh')
    calls.clear()
    second = batch.run(str(src), str(out), converter=counting)
    assert calls == [] and second.skipped == 3

    # An ok entry whose output is gone is redone; --retry-failed redoes the failures.
    (out / "good.md").unlink()
    third = batch.run(str(src), str(out), converter=counting, retry_failed=True)
    assert sorted(calls) == ["crash.pdf", "good.pdf"] and third.skipped == 1
    assert (out / "good.md").exists()


def test_a_crash_or_a_hang_fails_that_file_and_the_run_goes_on(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("crash.pdf", "hang.pdf", "a.pdf", "b.pdf", "c.pdf"):
        shutil.copy(os.path.join(FIXTURES, "tables.pdf"), src / name)
    out = tmp_path / "out"
    summary = batch.run(str(src), str(out), converter=batch_faults.faulty_convert, workers=2,
                        timeout=1.0)
    assert (summary.ok, summary.failed) == (3, 2)
    records = by_name(manifest_of(out))
    assert records["crash.pdf"]["error"] == "RuntimeError: injected crash"
    assert records["hang.pdf"]["error"] == "timed out after 1 s"
    assert sorted(os.listdir(out)) == ["a.md", "b.md", "c.md", batch.MANIFEST]


def test_ctrl_c_stops_cleanly_and_the_next_run_finishes_the_rest(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    names = ["p%02d.pdf" % i for i in range(12)]
    for name in names:
        shutil.copy(os.path.join(FIXTURES, "tables.pdf"), src / name)
    out = tmp_path / "out"
    seen = []

    def interrupting(path, *rest):
        seen.append(path)
        if len(seen) == 5:
            os.kill(os.getpid(), signal.SIGINT)
        return batch.native_convert(path, *rest)

    summary = batch.run(str(src), str(out), converter=interrupting, workers=2)
    assert summary.interrupted
    finished = manifest_of(out)
    # How many finished before the signal landed depends on the scheduling, but never all.
    assert len(finished) < len(names)
    assert not leftovers(out)
    # Every output the manifest names is there, and every output there is complete (one written
    # just before the signal may not have its manifest line yet: it is converted again).
    expected = _quillstone.to_markdown(os.path.join(FIXTURES, "tables.pdf")).encode()
    written = sorted(n for n in os.listdir(out) if n.endswith(".md"))
    assert {os.path.basename(r["output"]) for r in finished} <= set(written)
    for name in written:
        assert (out / name).read_bytes() == expected

    rest = batch.run(str(src), str(out), workers=2)
    assert not rest.interrupted
    assert rest.skipped == len(finished) and rest.ok == len(names) - len(finished)
    for name in names:
        assert (out / name.replace(".pdf", ".md")).read_bytes() == expected


def test_progress_is_drawn_only_on_a_terminal():
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    for stream, drawn in ((Terminal(), True), (io.StringIO(), False)):
        progress = batch.Progress(3, stream)
        progress.update({"status": "ok", "pages": 10})
        progress.update({"status": "failed", "pages": None})
        progress.close()
        text = stream.getvalue()
        if drawn:
            assert "2/3 files" in text and "pages/s" in text and "1 failed" in text
        else:
            assert text == ""


def test_bad_arguments_are_refused(tmp_path, capsys):
    with pytest.raises(SystemExit) as exit_:
        batch.main([str(tmp_path / "nowhere"), str(tmp_path / "out")])
    assert exit_.value.code == 2
    assert "no such file or directory" in capsys.readouterr().err
    for bad in (["--format", "html"], ["--caveman", "loud"], ["--workers", "0"]):
        with pytest.raises(SystemExit):
            batch.main([str(tmp_path), str(tmp_path / "out")] + bad)
    with pytest.raises(ValueError):
        batch.run(str(tmp_path), str(tmp_path / "out"), format="html")
    capsys.readouterr()
    blocker = tmp_path / "blocker"
    blocker.write_text("a file where the output directory should go")
    assert batch.main([str(tmp_path), str(blocker / "out")]) == 1
    assert capsys.readouterr().err.startswith("quillstone.batch: ")


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_memory_stays_flat_over_a_thousand_conversions(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    paper = os.path.join(FIXTURES, "tables.pdf")
    for i in range(1000):
        os.symlink(paper, src / ("p%04d.pdf" % i))
    # Warm up: the first conversions grow the allocator's and the task pool's arenas.
    warm = tmp_path / "warm"
    warm.mkdir()
    for i in range(100):
        os.symlink(paper, warm / ("p%04d.pdf" % i))
    batch.run(str(warm), str(tmp_path / "warm-out"), format="text", workers=2)
    before = rss_kib()
    summary = batch.run(str(src), str(tmp_path / "out"), format="text", workers=2)
    assert summary.ok == 1000
    grown = rss_kib() - before
    assert grown < 30 * 1024, "resident memory grew by %d KiB" % grown


# --- on a Dask cluster ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    import dask
    # Worker processes import the package, the extension and the fault module by name.
    saved = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join([HERE] + sys.path)
    # One retry: a file that kills its worker twice is given up, which keeps the test short. One
    # task at a time on each worker, so that only the file that kills a worker is blamed for it
    # (by default a second task waits there and counts as involved).
    with dask.config.set({"distributed.scheduler.allowed-failures": 1,
                          "distributed.scheduler.worker-saturation": 1.0}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=40) as local:
            yield local
    if saved is None:
        del os.environ["PYTHONPATH"]
    else:
        os.environ["PYTHONPATH"] = saved


def test_a_dask_run_writes_the_same_bytes_as_a_local_one(cluster, tree, tmp_path):
    local, remote = tmp_path / "local", tmp_path / "dask"
    batch.run(str(tree), str(local), format="json", assets=True, workers=2)
    summary = batch.run(str(tree), str(remote), format="json", assets=True,
                        scheduler=cluster.scheduler_address)
    assert (summary.ok, summary.failed, summary.scanned) == (4, 1, 1)
    assert (remote / "a" / "figure_assets" / "figure-001.png").exists()

    def files(root):
        return {os.path.relpath(os.path.join(here, n), root)
                for here, _, names in os.walk(root) for n in names}

    assert files(local) == files(remote)
    for rel in files(local) - {batch.MANIFEST}:
        assert (local / rel).read_bytes() == (remote / rel).read_bytes(), rel

    def settled(root):
        return sorted((r["path"], r["status"], r["error"], r["pages"], r["output"])
                      for r in manifest_of(root))

    assert settled(local) == settled(remote)


def test_dask_workers_that_die_or_hang_do_not_stop_the_run(cluster, tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("die.pdf", "die-once.pdf", "hang.pdf", "crash.pdf", "a.pdf", "b.pdf"):
        shutil.copy(os.path.join(FIXTURES, "tables.pdf"), src / name)
    out = tmp_path / "out"
    summary = batch.run(str(src), str(out), scheduler=cluster.scheduler_address,
                        converter=batch_faults.faulty_convert, timeout=2.0)
    records = by_name(manifest_of(out))
    assert {n: r["status"] for n, r in records.items()} == {
        "die.pdf": "failed", "die-once.pdf": "ok", "hang.pdf": "failed", "crash.pdf": "failed",
        "a.pdf": "ok", "b.pdf": "ok"}
    assert records["die.pdf"]["error"].startswith("worker lost: KilledWorker")
    assert records["hang.pdf"]["error"] == "timed out after 2 s"
    # The file whose worker died once was redone elsewhere and is whole.
    assert (out / "die-once.md").read_bytes() == (out / "a.md").read_bytes()
    assert summary.failed == 3


def test_a_file_that_kills_a_local_run_is_failed_when_the_run_resumes(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("a.pdf", "die.pdf", "z.pdf"):
        shutil.copy(os.path.join(FIXTURES, "tables.pdf"), src / name)
    out = tmp_path / "out"
    code = ("import sys, quillstone.batch as b, batch_faults; "
            "b.run(sys.argv[1], sys.argv[2], converter=batch_faults.faulty_convert, workers=1)")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([HERE] + sys.path))
    died = subprocess.run([sys.executable, "-c", code, str(src), str(out)], env=env)
    assert died.returncode == 3
    # a.pdf was converted first; whether its record was written before the crash is a race.
    assert [os.path.basename(r["path"]) for r in manifest_of(out)] in ([], ["a.pdf"])

    resumed = batch.run(str(src), str(out), workers=1)
    assert resumed.failed == 1 and resumed.ok + resumed.skipped == 2
    records = by_name(manifest_of(out))
    assert records["die.pdf"]["error"] == "the run converting it died"
    assert records["a.pdf"]["status"] == records["z.pdf"]["status"] == "ok"
    assert not (out / batch.RUNNING).exists()
    # The file itself converts fine: --retry-failed gives it its chance.
    retried = batch.run(str(src), str(out), retry_failed=True)
    assert retried.ok == 1 and (out / "die.md").exists()
