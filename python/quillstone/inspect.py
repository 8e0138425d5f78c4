"""An inspection page: what the converter found, drawn over the rendered pages.

    python3 -m quillstone.inspect paper.pdf [-o paper.html] [--pages 0-3] [--dpi 100]

writes one self-contained HTML file (no network, no external scripts). Each page is rendered to
PNG by the native module and the document's blocks are drawn over it as boxes coloured by kind
and numbered in reading order; pointing at a box (or clicking it, to keep it) shows its kind,
text, LaTeX, table grid, parsed reference and confidence. The Markdown of the same conversion
runs beside the pages, block by block, and the block under the pointer is marked in both. The
lines removed as running heads, page numbers and notices, the column gutters, and the figure
regions are layers of their own that can be switched on and off. The outline of the headings
sits in a side panel.

Pages are numbered from 0, as in the document model. Page images are embedded once but decoded
only when their page scrolls near the window, so a long document stays usable in a browser; a
page that would still be very large is reported on standard error, with --pages as the remedy.
"""

import argparse
import base64
import html
import json
import math
import os
import sys

import _quillstone

DEFAULT_DPI = 100.0
# What the native renderer accepts.
MIN_DPI, MAX_DPI = 9.0, 600.0
# Pages rendered straight away; the rest get their image when they scroll near the window.
EAGER_PAGES = 2
# Above this the file is slow to open whatever is done lazily: the bytes must still be parsed.
LARGE_HTML_BYTES = 64 * 1024 * 1024

KIND_COLOURS = {
    "title": "#d62728",
    "heading": "#ff7f0e",
    "paragraph": "#1f77b4",
    "caption": "#9467bd",
    "figure": "#2ca02c",
    "list_item": "#17becf",
    "footnote": "#8c564b",
    "table": "#e377c2",
    "equation": "#bcbd22",
    "reference": "#7f7f7f",
}


class PageRangeError(ValueError):
    pass


def parse_pages(text, count):
    """The zero-based pages named by `text` ("0-3", "5", "0-3,7"), sorted and without repeats.

    Raises PageRangeError for a malformed range or a page the document does not have.
    """
    pages = set()
    for part in text.split(","):
        part = part.strip()
        if not part:
            raise PageRangeError("empty page range in %r" % text)
        first, sep, last = part.partition("-")
        try:
            lo = int(first)
            hi = int(last) if sep else lo
        except ValueError:
            raise PageRangeError("bad page range %r; expected a page or FIRST-LAST" % part)
        if lo < 0 or hi < lo:
            raise PageRangeError("bad page range %r; expected a page or FIRST-LAST" % part)
        if hi >= count:
            raise PageRangeError("page %d is out of range (the document has %d pages)"
                                 % (hi, count))
        pages.update(range(lo, hi + 1))
    return sorted(pages)


def _finite(value, fallback):
    return value if isinstance(value, (int, float)) and math.isfinite(value) else fallback


def _rect_style(x0, y0, x1, y1, scale):
    """Absolute placement in CSS pixels of a page-space rectangle (points)."""
    return "left:%.2fpx;top:%.2fpx;width:%.2fpx;height:%.2fpx" % (
        x0 * scale, y0 * scale, max(x1 - x0, 0.0) * scale, max(y1 - y0, 0.0) * scale)


def _clamped(rect, width, height):
    """A bbox dict clipped to the page, or None when nothing of it is on the page."""
    x0 = min(max(_finite(rect.get("x0"), 0.0), 0.0), width)
    y0 = min(max(_finite(rect.get("y0"), 0.0), 0.0), height)
    x1 = min(max(_finite(rect.get("x1"), 0.0), 0.0), width)
    y1 = min(max(_finite(rect.get("y1"), 0.0), 0.0), height)
    if x1 < x0 or y1 < y0:
        return None
    return x0, y0, x1, y1


def kind_label(kind):
    name = kind.get("type", "paragraph")
    if name == "heading":
        return "heading %d" % kind.get("level", 1)
    if name == "list_item":
        return "list item (%s)" % ("numbered" if kind.get("ordered") else "bulleted")
    return name.replace("_", " ")


def _outline_items(sections, blocks, shown, out):
    for section in sections:
        if section.get("title") is not None:
            start = section["start"]
            page = blocks[start]["page"] if start < len(blocks) else None
            cls = "" if page in shown else ' class="elsewhere"'
            out.append('<li%s><a href="#b%d" data-block="%d">%s</a> <small>p.%s</small>'
                       % (cls, start, start, html.escape(section["title"]), page))
            if section.get("children"):
                out.append("<ul>")
                _outline_items(section["children"], blocks, shown, out)
                out.append("</ul>")
            out.append("</li>")


def _page_html(index, layers, blocks, png, scale, eager):
    width = _finite(layers.get("width"), 0.0)
    height = _finite(layers.get("height"), 0.0)
    out = ['<section class="page" id="page-%d" data-page="%d" style="width:%.2fpx;height:%.2fpx">'
           % (index, index, width * scale, height * scale)]
    if isinstance(png, bytes):
        src = "data:image/png;base64," + base64.b64encode(png).decode("ascii")
        attr = "src" if eager else "data-src"
        out.append('<img class="render" alt="page %d" %s="%s" style="width:%.2fpx;height:%.2fpx">'
                   % (index, attr, src, width * scale, height * scale))
    else:
        # The reader could not draw this page; what was found on it is still worth seeing.
        out.append('<div class="unrendered">%s</div>' % html.escape(png))
    out.append('<div class="label">page %d</div>' % index)
    for band in layers.get("bands", []):
        top = _finite(band.get("top"), 0.0)
        bottom = _finite(band.get("bottom"), height)
        top, bottom = max(top, 0.0), min(bottom, height)
        for gutter in band.get("gutters", []):
            rect = _clamped({"x0": gutter.get("lo"), "y0": top, "x1": gutter.get("hi"),
                             "y1": bottom}, width, height)
            if rect:
                out.append('<div class="layer gutters" title="column gutter" style="%s"></div>'
                           % _rect_style(*rect, scale))
    for figure in layers.get("figures", []):
        rect = _clamped(figure, width, height)
        if rect:
            out.append('<div class="layer figures" title="figure region" style="%s"></div>'
                       % _rect_style(*rect, scale))
    for line in layers.get("furniture", []):
        rect = _clamped(line.get("bbox", {}), width, height)
        if rect:
            out.append('<div class="layer furniture" title="removed: %s" style="%s"></div>'
                       % (html.escape(line.get("text", "")), _rect_style(*rect, scale)))
    for i, block in blocks:
        rect = _clamped(block.get("bbox", {}), width, height)
        if rect is None:
            continue
        kind = block["kind"].get("type", "paragraph")
        out.append('<div class="box k-%s" id="b%d" data-block="%d" style="%s">'
                   '<span class="num">%d</span></div>'
                   % (kind, i, i, _rect_style(*rect, scale), i + 1))
    out.append("</section>")
    return "".join(out)


def _script_json(value):
    """JSON safe inside a <script> element."""
    return json.dumps(value, ensure_ascii=False).replace("</", "<\\/").replace(
        "\u2028", "\\u2028").replace("\u2029", "\\u2029")


def build_html(name, model, pngs, dpi):
    """The inspection page. `model` is the parsed `inspect_json`; `pngs` maps each page to show
    (zero-based) to its PNG bytes rendered at `dpi`, or to the message of the rendering error."""
    document = model["document"]
    blocks = document["blocks"]
    markdown = model["markdown"]
    pages = model["pages"]
    shown = sorted(pngs)
    scale = dpi / 72.0

    by_page = {p: [] for p in shown}
    for i, block in enumerate(blocks):
        if block.get("page") in by_page:
            by_page[block["page"]].append((i, block))

    outline = []
    _outline_items(document.get("sections", []), blocks, set(shown), outline)

    page_html = [_page_html(p, pages[p], by_page[p], pngs[p], scale, n < EAGER_PAGES)
                 for n, p in enumerate(shown)]

    md_html = []
    for i, block in enumerate(blocks):
        if block.get("page") not in by_page:
            continue
        piece = markdown[i] if i < len(markdown) else ""
        md_html.append('<pre class="md k-%s" id="m%d" data-block="%d">%s</pre>'
                       % (block["kind"].get("type", "paragraph"), i, i, html.escape(piece)))

    details = {}
    for i, block in enumerate(blocks):
        if block.get("page") in by_page:
            details[str(i)] = {
                "kind": kind_label(block["kind"]),
                "page": block.get("page"),
                "bbox": block.get("bbox"),
                "size": block.get("size"),
                "text": block.get("text", ""),
                "math": block.get("math"),
                "table": block.get("table"),
                "reference": block.get("reference"),
                "asset": block.get("asset"),
            }

    legend = "".join('<span class="key k-%s">%s</span>' % (k, k.replace("_", " "))
                     for k in KIND_COLOURS)
    kind_css = "".join(
        ".box.k-%s{border-color:%s;background:%s1a}.box.k-%s .num{background:%s}"
        ".md.k-%s{border-left-color:%s}.key.k-%s{border-color:%s}"
        % (k, c, c, k, c, k, c, k, c) for k, c in KIND_COLOURS.items())
    title = html.escape(document.get("title") or name)
    pages_note = ("all %d pages" % len(pages) if len(shown) == len(pages)
                  else "pages %s of %d" % (_ranges(shown), len(pages)))
    return TEMPLATE.format(
        title=title,
        name=html.escape(name),
        pages_note=pages_note,
        blocks=len(blocks),
        legend=legend,
        kind_css=kind_css,
        outline="".join(outline) or "<li><em>no headings</em></li>",
        pages="".join(page_html) or "<p>no pages</p>",
        markdown="".join(md_html),
        details=_script_json(details),
    )


def _ranges(pages):
    """[0, 1, 2, 5] as "0-2, 5"."""
    out = []
    start = prev = None
    for p in pages + [None]:
        if p is not None and prev is not None and p == prev + 1:
            prev = p
            continue
        if start is not None:
            out.append(str(start) if start == prev else "%d-%d" % (start, prev))
        start = prev = p
    return ", ".join(out)


def inspect(path, pages=None, dpi=DEFAULT_DPI):
    """The inspection page of the PDF at `path` as a str. `pages` is a page range text
    ("0-3,7"), or None for every page. Raises what the converting functions raise for a PDF
    they cannot convert, and PageRangeError for a bad range; a page the reader cannot draw keeps
    its boxes, with the reader's message in place of its image."""
    if not MIN_DPI <= dpi <= MAX_DPI:
        raise ValueError("dpi must be between %g and %g" % (MIN_DPI, MAX_DPI))
    model = json.loads(_quillstone.inspect_json(path))
    count = len(model["pages"])
    chosen = parse_pages(pages, count) if pages is not None else list(range(count))
    pngs = {}
    for p in chosen:
        try:
            pngs[p] = _quillstone.render_page(path, p, dpi)
        except ValueError as err:
            pngs[p] = str(err)
    return build_html(os.path.basename(path), model, pngs, dpi)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m quillstone.inspect",
        description="Write an HTML page showing what the converter found on each page.")
    parser.add_argument("pdf", help="the PDF to inspect")
    parser.add_argument("-o", "--output", help="the HTML file to write (default: PDF name "
                        "with .html, in the current directory)")
    parser.add_argument("--pages", help="zero-based pages to show, e.g. 0-3 or 0,2,5-7 "
                        "(default: all)")
    parser.add_argument("--dpi", type=float, default=DEFAULT_DPI,
                        help="resolution of the page images (default: %(default)s)")
    args = parser.parse_args(argv)

    if not MIN_DPI <= args.dpi <= MAX_DPI:
        parser.error("--dpi must be between %g and %g" % (MIN_DPI, MAX_DPI))
    output = args.output
    if output is None:
        output = os.path.splitext(os.path.basename(args.pdf))[0] + ".html"
    try:
        page = inspect(args.pdf, args.pages, args.dpi)
    except PageRangeError as err:
        parser.error(str(err))
    except (ValueError, OSError) as err:
        # The converter's own report, so a scanned or damaged file reads the same everywhere.
        sys.stderr.write("Error: converting %s\n\nCaused by:\n    %s\n" % (args.pdf, err))
        return 1
    data = page.encode("utf-8")
    if len(data) > LARGE_HTML_BYTES:
        sys.stderr.write("warning: %s is %.0f MB; browsers open it slowly. --pages shows "
                         "fewer pages, --dpi lighter images\n" % (output, len(data) / 1e6))
    try:
        with open(output, "wb") as f:
            f.write(data)
    except OSError as err:
        sys.stderr.write("Error: writing %s\n\nCaused by:\n    %s\n" % (output, err.strerror or err))
        return 1
    return 0


TEMPLATE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title} \u2014 quillstone inspection</title>
<style>
*{{box-sizing:border-box}}
body{{margin:0;font:13px/1.4 system-ui,sans-serif;color:#222;background:#e8e8e8}}
header{{position:sticky;top:0;z-index:5;background:#fff;border-bottom:1px solid #bbb;
  padding:6px 10px;display:flex;flex-wrap:wrap;gap:12px;align-items:center}}
header h1{{font-size:14px;margin:0}}
header label{{white-space:nowrap}}
.key{{border-left:10px solid;padding-left:3px;margin-right:6px}}
#main{{display:grid;grid-template-columns:220px auto minmax(300px,1fr);gap:10px;padding:10px}}
#outline,#markdown{{position:sticky;top:48px;max-height:calc(100vh - 60px);overflow:auto;
  background:#fff;border:1px solid #ccc;padding:6px}}
#outline ul{{list-style:none;padding-left:12px;margin:2px 0}}
#outline>ul{{padding-left:0}}
#outline a{{color:#222;text-decoration:none}}
#outline a:hover{{text-decoration:underline}}
#outline .elsewhere a{{color:#999}}
#pages{{display:flex;flex-direction:column;gap:14px}}
.page{{position:relative;background:#fff;box-shadow:0 1px 4px #0005;flex:none}}
.page img.render{{position:absolute;left:0;top:0;display:block}}
.page .unrendered{{position:absolute;inset:0;padding:40px;color:#a00;background:#fdd}}
.page .label{{position:absolute;right:100%;top:0;margin-right:4px;font-size:11px;color:#666;
  white-space:nowrap}}
.box{{position:absolute;border:1.5px solid;cursor:pointer}}
.box .num{{position:absolute;left:-1px;top:-14px;font-size:10px;line-height:13px;color:#fff;
  padding:0 3px;border-radius:2px}}
.box.hot{{outline:3px solid #000;background:#ffeb3b55!important;z-index:3}}
.layer{{position:absolute;pointer-events:none}}
.layer.furniture{{background:repeating-linear-gradient(45deg,#d6272855 0 4px,transparent 4px 8px);
  border:1px dashed #d62728}}
.layer.gutters{{background:#ff980033;border-left:1px solid #ff9800;border-right:1px solid #ff9800}}
.layer.figures{{border:2px dashed #2ca02c;background:#2ca02c11}}
body.hide-blocks .box,body.hide-furniture .furniture,body.hide-gutters .gutters,
body.hide-figures .figures{{display:none}}
.md{{margin:0 0 8px;padding:3px 6px;border-left:4px solid #ccc;white-space:pre-wrap;
  word-break:break-word;font:12px/1.35 ui-monospace,monospace;cursor:pointer}}
.md.hot{{background:#fff59d}}
#detail{{position:fixed;right:10px;bottom:10px;z-index:6;width:min(520px,45vw);max-height:45vh;
  overflow:auto;background:#fffffff2;border:1px solid #888;box-shadow:0 2px 8px #0004;padding:8px;
  display:none}}
#detail.on{{display:block}}
#detail h2{{font-size:13px;margin:0 0 4px}}
#detail pre{{white-space:pre-wrap;word-break:break-word;margin:4px 0;background:#f4f4f4;padding:4px}}
#detail table{{border-collapse:collapse;margin:4px 0}}
#detail td,#detail th{{border:1px solid #bbb;padding:1px 4px;font-size:12px}}
#detail dt{{font-weight:bold}}
{kind_css}
</style>
</head>
<body>
<header>
<h1>{name}</h1>
<span>{pages_note}, {blocks} blocks</span>
<label><input type="checkbox" data-layer="blocks" checked> blocks</label>
<label><input type="checkbox" data-layer="furniture" checked> removed furniture</label>
<label><input type="checkbox" data-layer="gutters" checked> column gutters</label>
<label><input type="checkbox" data-layer="figures" checked> figure regions</label>
<span>{legend}</span>
</header>
<div id="main">
<nav id="outline"><strong>Outline</strong><ul>{outline}</ul></nav>
<div id="pages">{pages}</div>
<div id="markdown">{markdown}</div>
</div>
<div id="detail"></div>
<script type="application/json" id="details">{details}</script>
<script>
(function () {{
  "use strict";
  var details = JSON.parse(document.getElementById("details").textContent);
  var panel = document.getElementById("detail");
  var pinned = null;

  document.querySelectorAll("header input[data-layer]").forEach(function (box) {{
    box.addEventListener("change", function () {{
      document.body.classList.toggle("hide-" + box.dataset.layer, !box.checked);
    }});
  }});

  // Page images are decoded only when their page comes near the window.
  var lazy = document.querySelectorAll("img.render[data-src]");
  function load(img) {{ img.src = img.dataset.src; img.removeAttribute("data-src"); }}
  if ("IntersectionObserver" in window) {{
    var seen = new IntersectionObserver(function (entries) {{
      entries.forEach(function (e) {{
        if (e.isIntersecting) {{ load(e.target); seen.unobserve(e.target); }}
      }});
    }}, {{rootMargin: "1500px 0px"}});
    lazy.forEach(function (img) {{ seen.observe(img); }});
  }} else {{
    lazy.forEach(load);
  }}

  function el(tag, text) {{
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }}
  function entry(list, term, value) {{
    if (value === undefined || value === null || value === "") return;
    list.appendChild(el("dt", term));
    list.appendChild(el("dd", value));
  }}
  function show(i) {{
    var d = details[i];
    if (!d) return;
    panel.textContent = "";
    panel.appendChild(el("h2", "#" + (Number(i) + 1) + " " + d.kind + " \u00b7 page " + d.page));
    var facts = el("dl");
    if (d.math) entry(facts, "confidence", d.math.confidence);
    var b = d.bbox || {{}};
    entry(facts, "bbox", [b.x0, b.y0, b.x1, b.y1].join(", ") + " \u00b7 size " + d.size);
    entry(facts, "asset", d.asset);
    panel.appendChild(facts);
    if (d.text) panel.appendChild(el("pre", d.text));
    if (d.math) {{
      panel.appendChild(el("strong", "LaTeX" + (d.math.number ? " (" + d.math.number + ")" : "")));
      panel.appendChild(el("pre", d.math.latex));
    }}
    if (d.table) {{
      var table = el("table");
      (d.table.rows || []).forEach(function (row, r) {{
        var tr = el("tr");
        row.forEach(function (cell) {{ tr.appendChild(el(r < d.table.header_rows ? "th" : "td", cell)); }});
        table.appendChild(tr);
      }});
      panel.appendChild(table);
    }}
    if (d.reference) {{
      var ref = el("dl");
      var r = d.reference;
      entry(ref, "label", r.label);
      entry(ref, "authors", (r.authors || []).join("; "));
      entry(ref, "title", r.title);
      entry(ref, "year", r.year);
      entry(ref, "doi", r.doi);
      entry(ref, "arxiv", r.arxiv);
      panel.appendChild(ref);
    }}
    panel.classList.add("on");
  }}
  function hot(i, on, from) {{
    var box = document.getElementById("b" + i);
    var md = document.getElementById("m" + i);
    if (box) box.classList.toggle("hot", on);
    if (md) md.classList.toggle("hot", on);
    if (!on) return;
    if (from === "page" && md) md.scrollIntoView({{block: "nearest"}});
    if (from === "md" && box) box.scrollIntoView({{block: "nearest"}});
  }}
  function wire(node, from) {{
    var i = node.dataset.block;
    node.addEventListener("mouseenter", function () {{
      hot(i, true, from);
      if (pinned === null) show(i);
    }});
    node.addEventListener("mouseleave", function () {{
      if (pinned !== i) hot(i, false);
      if (pinned === null) panel.classList.remove("on");
    }});
    node.addEventListener("click", function (event) {{
      event.preventDefault();
      if (pinned !== null && pinned !== i) hot(pinned, false);
      pinned = pinned === i ? null : i;
      if (pinned !== null) {{ hot(i, true, from); show(i); }}
    }});
  }}
  document.querySelectorAll(".box[data-block]").forEach(function (n) {{ wire(n, "page"); }});
  document.querySelectorAll(".md[data-block]").forEach(function (n) {{ wire(n, "md"); }});
  document.querySelectorAll("#outline a[data-block]").forEach(function (a) {{
    a.addEventListener("click", function (event) {{
      var i = a.dataset.block;
      var box = document.getElementById("b" + i);
      var md = document.getElementById("m" + i);
      event.preventDefault();
      if (box) box.scrollIntoView({{block: "center"}});
      if (md) md.scrollIntoView({{block: "nearest"}});
      if (pinned !== null) hot(pinned, false);
      pinned = i;
      hot(i, true);
      show(i);
    }});
  }});
}})();
</script>
</body>
</html>
"""


if __name__ == "__main__":
    sys.exit(main())
