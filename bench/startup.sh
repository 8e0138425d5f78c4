#!/usr/bin/env bash
# The fixed cost a process pays besides converting: starting the program (loading its libraries,
# static set-up, exit), measured as `quillstone --version` against `true`, and the one-time
# set-ups inside a conversion (ICU's data, the task pool, MuPDF's context and fonts, teardown),
# measured by build/bench/quillstone_startup_bench as first use against second use, in wall and
# processor time (fastest of RUNS processes each).
#
# Usage: [RUNS=20] bench/startup.sh [path/to/build/quillstone] [PDF]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/quillstone}
build=$(cd "$(dirname "$cli")" && pwd)
pdf=${2:-$root/../shared/corpus/acl-patronizing.pdf}
runs=${RUNS:-20}
bench=$build/bench/quillstone_startup_bench
[[ -x $bench ]] || { echo "bench: $bench not built" >&2; exit 1; }

# Fastest of $runs wall times of "$@", in milliseconds.
fastest() {
    local best="" t0 t1 ms
    for ((i = 0; i < runs; i++)); do
        t0=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) * 1000 }')
        if [[ -z $best ]] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
    done
    echo "$best"
}

t_true=$(fastest /bin/true)
t_version=$(fastest "$cli" --version)
echo "process start and exit (fastest of $runs): quillstone --version $t_version ms, /bin/true $t_true ms," \
    "difference $(awk -v a="$t_version" -v b="$t_true" 'BEGIN { printf "%.3f", a - b }') ms"
LD_DEBUG=statistics "$cli" --version 2>&1 >/dev/null |
    awk '/total startup time in dynamic loader/ { printf "dynamic loader: %s cycles\n", $(NF - 1) }'

# The one-time set-ups: fastest first-use and second-use times over $runs processes.
for ((i = 0; i < runs; i++)); do "$bench" "$pdf"; done | awk -F'\t' '
    { for (c = 2; c <= 5; c++) if (!(($1, c) in v) || $c < v[$1, c]) v[$1, c] = $c
      if (!($1 in seen)) { seen[$1] = 1; names[n++] = $1 } }
    END { printf "%-9s %10s %10s %10s %10s %10s %10s\n", "part (ms)", "wall 1st", "wall 2nd", "one-time",
                 "cpu 1st", "cpu 2nd", "one-time"
          for (i = 0; i < n; i++) { k = names[i]
              printf "%-9s %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", k, v[k, 2], v[k, 3], v[k, 2] - v[k, 3],
                     v[k, 4], v[k, 5], v[k, 4] - v[k, 5] } }'
