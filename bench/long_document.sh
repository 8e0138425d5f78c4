#!/usr/bin/env bash
# A long document: the corpus papers merged with `mutool merge` (in order, over again) into one
# PDF of about 900 pages, made in a scratch directory and never kept. Converted by
# quillstone_convert_bench (as `quillstone convert -f json` does) against `mutool draw -F stext`,
# it shows whether time per page stays that of short papers (goal: within 1.1x) and whether peak
# memory stays within 1.5x mutool's when the document is long.
#
# The short papers' time per page comes from the same binary over every corpus paper, one
# process per paper, so it includes the fixed cost a process pays per paper.
#
# Usage: [REPEAT=3] [PAGES=900] bench/long_document.sh [path/to/build/quillstone]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bench_init "$@"
bench=$build/bench/quillstone_convert_bench
bench_require "$bench"
want=${PAGES:-900}

# Short papers first: fastest run of each, summed.
short_ms=0 short_pages=0
for f in "${files[@]}"; do
    best=""
    for ((r = 0; r < repeat; r++)); do
        run_once "$bench" "$f"
        ((run_ok)) || { echo "bench: $(basename "$f"): conversion failed" >&2; exit 1; }
        if [[ -z $best ]] || less "$run_ms" "$best"; then best=$run_ms; fi
    done
    pages=$(cut -f2 "$tmp/out")
    short_ms=$(awk -v a="$short_ms" -v b="$best" 'BEGIN { print a + b }')
    short_pages=$((short_pages + pages))
done

# The long document: whole papers appended in corpus order until `want` pages are reached.
long=$tmp/long.pdf
inputs=() total=0
while ((total < want)); do
    for f in "${files[@]}"; do
        n=$(mutool info "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
        inputs+=("$f")
        total=$((total + n))
        ((total >= want)) && break
    done
done
mutool merge -o "$long" "${inputs[@]}" >/dev/null

pages=""
parse_ours() { pages=$(cut -f2 "$tmp/out"); }
ours_cmd=("$bench" "$long")
mutool_cmd=(mutool draw -q -F stext -o /dev/null "$long")
measure_pair
((ours_ok)) || { echo "bench: the long document failed to convert: $(head -c 300 "$tmp/out")" >&2; exit 1; }

awk -v sp="$short_pages" -v sm="$short_ms" -v lp="$pages" -v lm="$ours_ms" -v mm="$mutool_ms" \
    -v ok="$ours_kb" -v mk="$mutool_kb" -v repeat="$repeat" 'BEGIN {
    printf "short papers: %d pages in %.1f ms, %.2f ms per page (one process per paper)\n", sp, sm, sm / sp
    printf "long document: %d pages, ours %.1f ms (%.2f ms per page), mutool %.1f ms; fastest of %d\n", lp, lm, lm / lp, mm, repeat
    printf "time per page long/short: %.3f (goal <= 1.1)\n", (lm / lp) / (sm / sp)
    printf "time ratio ours/mutool on the long document: %.3f\n", lm / mm
    printf "peak memory (MB): ours %.1f, mutool %.1f, ratio %.3f (goal <= 1.5)\n", ok / 1024, mk / 1024, ok / mk
}'
