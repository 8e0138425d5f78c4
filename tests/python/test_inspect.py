"""The inspection page: the two native functions behind it, the HTML it writes, and the page
as a real browser lays it out and draws it (headless Chromium, skipped when not installed)."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

import pytest

import _quillstone
import quillstone
from quillstone import inspect as qinspect

from conftest import FIXTURES, pdf_from_objects


def fixture(name):
    return os.path.join(FIXTURES, name)


def text_pdf_bytes(pages):
    """A PDF of `pages` US-letter pages, each with a heading-like line and two lines of text."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(pages):
        content = ("BT /F1 14 Tf 72 700 Td (Section %d) Tj ET "
                   "BT /F1 10 Tf 72 670 Td (Body text of page %d goes here.) Tj ET "
                   "BT /F1 10 Tf 72 656 Td (A second line of the same paragraph.) Tj ET"
                   % (n, n)).encode()
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                       "/Resources << /Font << /F1 3 0 R >> >> >>" % len(objects))
        kids.append("%d 0 R" % len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)
    return pdf_from_objects(objects)


def png_size(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", png[16:24])


def decode_png(data):
    """(width, height, rows of grey levels) of an 8-bit non-interlaced PNG."""
    width, height = png_size(data)
    depth, colour, _, _, interlace = data[24:29]
    assert depth == 8 and interlace == 0 and colour in (0, 2, 6), (depth, colour, interlace)
    channels = {0: 1, 2: 3, 6: 4}[colour]
    raw, pos = bytearray(), 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            raw += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(bytes(raw))
    stride = width * channels
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        prev = line
        take = min(channels, 3)
        rows.append([sum(line[x * channels:x * channels + take]) // take for x in range(width)])
    return width, height, rows


@pytest.fixture
def two_column():
    return fixture("two-column.pdf")


def test_render_page_is_the_whole_page_as_png(two_column):
    model = json.loads(_quillstone.inspect_json(two_column))
    page = model["pages"][0]
    for dpi in (36.0, 100.0):
        width, height = png_size(_quillstone.render_page(two_column, 0, dpi))
        assert abs(width - page["width"] * dpi / 72) <= 1
        assert abs(height - page["height"] * dpi / 72) <= 1
    assert _quillstone.render_page(path=two_column, page=0) == _quillstone.render_page(
        two_column, 0, 100.0)
    assert _quillstone.render_page.__text_signature__ == "(path, page, dpi=100.0)"


def test_render_page_errors(two_column, tmp_path):
    count = len(json.loads(_quillstone.inspect_json(two_column))["pages"])
    with pytest.raises(ValueError, match="page %d is out of range" % count):
        _quillstone.render_page(two_column, count)
    for dpi in (0.0, -72.0, 601.0, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="dpi must be between 9 and 600"):
            _quillstone.render_page(two_column, 0, dpi)
    with pytest.raises(ValueError, match="page must not be negative"):
        _quillstone.render_page(two_column, -1)
    with pytest.raises(TypeError):
        _quillstone.render_page(two_column, "0")
    with pytest.raises(TypeError, match="path"):
        _quillstone.render_page(b"paper.pdf", 0)
    garbage = tmp_path / "garbage.pdf"
    garbage.write_bytes(b"not a pdf")
    with pytest.raises(ValueError, match="malformed pdf"):
        _quillstone.render_page(str(garbage), 0)


def test_inspect_json_is_the_conversion_with_its_page_layers(papers):
    for paper in papers:
        model = json.loads(_quillstone.inspect_json(paper))
        assert list(model) == ["document", "markdown", "pages"]
        assert model["document"] == quillstone.to_json(paper)
        # Each block's Markdown, joined as the writer joins blocks, is the Markdown itself.
        assert "\n\n".join(model["markdown"]) + "\n" == quillstone.to_markdown(paper)
        for page in model["pages"]:
            assert set(page) == {"width", "height", "furniture", "bands", "figures"}


def test_inspect_json_refuses_what_the_converter_refuses(scanned_pdf):
    with pytest.raises(_quillstone.ScannedDocument):
        _quillstone.inspect_json(scanned_pdf)


@pytest.mark.parametrize("text, count, pages", [
    ("0-3", 10, [0, 1, 2, 3]),
    ("5", 10, [5]),
    ("7, 0-1,1", 10, [0, 1, 7]),
    ("499", 500, [499]),
])
def test_page_ranges(text, count, pages):
    assert qinspect.parse_pages(text, count) == pages


@pytest.mark.parametrize("text, message", [
    ("3-1", "bad page range"),
    ("x", "bad page range"),
    ("-2", "bad page range"),
    ("1,,2", "empty page range"),
    ("10", "page 10 is out of range"),
    ("8-12", "page 12 is out of range"),
])
def test_bad_page_ranges(text, message):
    with pytest.raises(qinspect.PageRangeError, match=message):
        qinspect.parse_pages(text, 10)


def boxes_of(page_html):
    return [int(i) for i in re.findall(r'<div class="box k-[a-z_]+" id="b(\d+)"', page_html)]


def test_page_is_self_contained_and_draws_every_block(two_column, tmp_path):
    out = tmp_path / "paper.html"
    assert qinspect.main([two_column, "-o", str(out)]) == 0
    page = out.read_text(encoding="utf-8")
    # Nothing is fetched: no external script, style, image or link target.
    assert not re.search(r'(src|href)="(?!data:|#)', page)
    assert "<link" not in page and "@import" not in page and "url(" not in page
    model = json.loads(_quillstone.inspect_json(two_column))
    blocks = model["document"]["blocks"]
    assert page.count('<section class="page"') == len(model["pages"])
    assert page.count('<img class="render"') == len(model["pages"])
    assert sorted(boxes_of(page)) == list(range(len(blocks)))
    # Each block's Markdown is there, escaped, beside the pages.
    assert page.count('<pre class="md ') == len(blocks)
    for layer in ("furniture", "gutters"):
        assert 'class="layer %s"' % layer in page
        assert 'data-layer="%s"' % layer in page
    # The outline lists the headings.
    headings = [b for b in blocks if b["kind"]["type"] == "heading"]
    assert headings and page.count('<a href="#b') == len(headings)
    # Only the first pages carry their image at once; the others wait for the browser.
    assert page.count(' src="data:image/png;base64,') == min(2, len(model["pages"]))


def test_runs_as_a_module(two_column, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = tmp_path / "page.html"
    done = subprocess.run([sys.executable, "-m", "quillstone.inspect", two_column, "-o", str(out),
                           "--pages", "1"], env=env, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == b"" and done.stderr == b""
    page = out.read_text(encoding="utf-8")
    assert re.findall(r'<section class="page" id="page-(\d+)"', page) == ["1"]


def test_scanned_and_damaged_files_fail_as_the_converter_does(scanned_pdf, tmp_path, capfd):
    garbage = tmp_path / "garbage.pdf"
    garbage.write_bytes(b"%PDF-1.4 nothing else")
    for pdf in (scanned_pdf, str(garbage)):
        out = tmp_path / "out.html"
        assert qinspect.main([pdf, "-o", str(out)]) == 1
        ours = capfd.readouterr().err
        assert _quillstone._run_cli(["quillstone", "convert", pdf]) == 1
        assert ours == capfd.readouterr().err
        assert ours.startswith("Error: converting %s\n\nCaused by:\n" % pdf)
        assert not out.exists()


def test_a_long_document_renders_only_the_pages_asked_for(tmp_path, monkeypatch):
    pdf = tmp_path / "long.pdf"
    pdf.write_bytes(text_pdf_bytes(500))
    rendered = []
    real = _quillstone.render_page

    def counting(path, page, dpi=100.0):
        rendered.append(page)
        return real(path, page, dpi)

    monkeypatch.setattr(qinspect._quillstone, "render_page", counting)
    out = tmp_path / "long.html"
    assert qinspect.main([str(pdf), "-o", str(out), "--pages", "3-4,499"]) == 0
    assert rendered == [3, 4, 499]
    page = out.read_text(encoding="utf-8")
    assert re.findall(r'<section class="page" id="page-(\d+)"', page) == ["3", "4", "499"]
    assert "pages 3-4, 499 of 500" in page
    # Blocks of other pages are neither drawn nor listed beside the pages.
    model = json.loads(_quillstone.inspect_json(str(pdf)))
    on_shown = [i for i, b in enumerate(model["document"]["blocks"]) if b["page"] in (3, 4, 499)]
    assert boxes_of(page) == on_shown
    assert page.count('<pre class="md ') == len(on_shown)


def test_a_page_the_reader_cannot_draw_keeps_its_boxes(two_column, monkeypatch):
    real = _quillstone.render_page

    def failing(path, page, dpi=100.0):
        if page == 1:
            raise ValueError("failed while reading page 1: render error: broken")
        return real(path, page, dpi)

    monkeypatch.setattr(qinspect._quillstone, "render_page", failing)
    page = qinspect.inspect(two_column)
    drawn, failed = page.split('<section class="page" id="page-1"')
    assert '<img class="render" alt="page 0"' in drawn
    failed = failed.split("</section>")[0]
    assert "<img" not in failed
    assert '<div class="unrendered">failed while reading page 1: render error: broken' in failed
    assert boxes_of(failed)


@pytest.mark.parametrize("args, message", [
    (["--pages", "0-99"], "page 99 is out of range"),
    (["--dpi", "1000"], "--dpi must be between 9 and 600"),
    (["--dpi", "nan"], "--dpi must be between 9 and 600"),
])
def test_bad_options_are_usage_errors(two_column, tmp_path, capsys, args, message):
    out = tmp_path / "x.html"
    with pytest.raises(SystemExit) as exit_:
        qinspect.main([two_column, "-o", str(out)] + args)
    assert exit_.value.code == 2
    assert message in capsys.readouterr().err
    assert not out.exists()


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


# Runs in the page once it has loaded: every block box and page image, where the browser put
# them, in CSS pixels relative to their page.
MEASURE = """
<script>
window.addEventListener("load", function () {
  var out = {boxes: [], pages: []};
  document.querySelectorAll("section.page").forEach(function (page) {
    var p = page.getBoundingClientRect();
    var img = page.querySelector("img.render");
    var r = img.getBoundingClientRect();
    out.pages.push({page: +page.dataset.page, left: p.left, top: p.top, width: p.width,
                    height: p.height, img: [r.left - p.left, r.top - p.top, r.width, r.height],
                    natural: [img.naturalWidth, img.naturalHeight], loaded: img.complete});
    page.querySelectorAll(".box").forEach(function (box) {
      var b = box.getBoundingClientRect();
      out.boxes.push({block: +box.dataset.block, page: +page.dataset.page,
                      rect: [b.left - p.left, b.top - p.top, b.width, b.height],
                      shown: getComputedStyle(box).display !== "none"});
    });
  });
  var pre = document.createElement("pre");
  pre.id = "measured";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
});
</script>
"""


def run_chromium(browser, html_path, tmp_path, *args):
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
               "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1280,1000",
               "--virtual-time-budget=10000", "--user-data-dir=%s" % (tmp_path / "profile"),
               *args, html_path.as_uri()]
    # Under the sanitizer build the interpreter runs with the sanitizer runtime preloaded; the
    # browser is not ours to check, and with that runtime forced into it it never finishes.
    env = {k: v for k, v in os.environ.items()
           if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    return subprocess.run(command, capture_output=True, timeout=180, check=False, env=env)


def test_in_a_real_browser_boxes_sit_on_the_rendered_page(two_column, tmp_path):
    browser = chromium()
    if browser is None:
        pytest.skip("Chromium is not installed")
    dpi = 72.0
    model = json.loads(_quillstone.inspect_json(two_column))
    html_text = qinspect.inspect(two_column, pages="0", dpi=dpi)
    page_file = tmp_path / "page.html"
    page_file.write_text(html_text.replace("</body>", MEASURE + "</body>"), encoding="utf-8")

    dumped = run_chromium(browser, page_file, tmp_path, "--dump-dom")
    found = re.search(r'<pre id="measured">(.*?)</pre>', dumped.stdout.decode("utf-8"), re.S)
    assert found, dumped.stderr.decode("utf-8", "replace")[-2000:]
    measured = json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&"))

    scale = dpi / 72.0
    page = model["pages"][0]
    (shown,) = measured["pages"]
    assert shown["loaded"] and shown["natural"] == list(png_size(
        _quillstone.render_page(two_column, 0, dpi)))
    assert shown["img"] == pytest.approx(
        [0, 0, page["width"] * scale, page["height"] * scale], abs=0.5)

    expected = {i: b["bbox"] for i, b in enumerate(model["document"]["blocks"]) if b["page"] == 0}
    assert expected
    boxes = {box["block"]: box for box in measured["boxes"]}
    assert sorted(boxes) == sorted(expected)
    for i, bbox in expected.items():
        box = boxes[i]
        assert box["shown"]
        want = [bbox["x0"] * scale, bbox["y0"] * scale, (bbox["x1"] - bbox["x0"]) * scale,
                (bbox["y1"] - bbox["y0"]) * scale]
        assert box["rect"] == pytest.approx(want, abs=0.6), (i, box, want)

    # The screenshot shows the rendered page where the browser laid it out: the ink of the page
    # image is ink in the screenshot too.
    shot = tmp_path / "shot.png"
    run_chromium(browser, page_file, tmp_path, "--screenshot=%s" % shot)
    assert shot.exists()
    sw, sh, screen = decode_png(shot.read_bytes())
    pw, ph, ink = decode_png(_quillstone.render_page(two_column, 0, dpi))
    left, top = round(shown["left"]), round(shown["top"])
    dark = hits = 0
    for y in range(0, min(ph, sh - top), 2):
        row, shot_row = ink[y], screen[top + y]
        for x in range(0, min(pw, sw - left), 2):
            if row[x] < 100:
                dark += 1
                hits += shot_row[left + x] < 140
    assert dark > 1000  # the rendered page has text on it
    assert hits / dark > 0.85
