#!/usr/bin/env bash
# Compares tavix with GNU sort on a 32,767-line file, and with the bare cost of
# the work-file traffic that sort makes.
#
# Usage: bench/compare.sh [RUNS]      (from anywhere; RUNS defaults to 11)
#   TAVIX=/path/to/tavix  use that binary instead of building build-bench/
#
# It generates a CR LF file of 32,767 random mixed-case lines of 0 to 180
# characters (fixed seed), then, RUNS times in turn:
#   printf '20\r' | tavix in.txt out.txt                   (no terminal)
#   LC_ALL=C sort -t "$(printf '\001')" -k1.20f in.txt       (the same key)
#   the traffic floor: as many page pwrite and pread calls of the engine's page
#   size on a file in the current directory as tavix made (counted by strace)
# and prints the median wall times, the ratios and both peak RSS figures. Each
# run is timed by bench/run_timed.cc (fork, exec, wait4: wall time and the
# child's peak RSS); /usr/bin/time -v, when present, cross-checks the RSS.
# Targets: tavix <= 1.5x sort (stretch 1.0x), <= 1.3x the floor, RSS <= 2.5 MiB.
set -euo pipefail

runs=${1:-11}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ -z "${TAVIX:-}" ]]; then
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench" -j8 --target tavix >/dev/null
  TAVIX="$repo/build-bench/tavix"
fi
TAVIX=$(realpath "$TAVIX")

work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"${CXX:-c++}" -O2 -o page_floor "$repo/bench/page_floor.cc"
"${CXX:-c++}" -O2 -o run_timed "$repo/bench/run_timed.cc"

python3 - <<'PY'
import random
rng = random.Random(20261220)
letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
with open("in.txt", "wb") as out:
    for _ in range(32767):
        n = rng.randint(0, 180)
        out.write("".join(rng.choice(letters) for _ in range(n)).encode() + b"\r\n")
PY
printf '20\r' > column.txt

sep=$(printf '\001')
# run_* OUT: one timed run, "wall_seconds peak_rss_kib" appended to OUT.
run_tavix() { ./run_timed "$1" column.txt "$TAVIX" in.txt out.txt; }
run_sort() { LC_ALL=C ./run_timed "$1" column.txt sort -t "$sep" -k1.20f in.txt -o out-sort.txt; }

# One tavix run to check the result and count its page traffic.
printf '20\r' | "$TAVIX" in.txt out.txt 2>screen.txt
grep -q "Sorted 32767 lines" screen.txt || { echo "tavix did not sort the file:"; cat screen.txt; exit 1; }
[[ $(tail -c 1 out.txt | od -An -tu1 | tr -d ' ') == 26 ]] || { echo "output lacks its end character"; exit 1; }
[[ ! -e 'TAWRK.$$$' ]] || { echo "the work file was left behind"; exit 1; }

writes=0 reads=0 page_bytes=65024
if command -v strace >/dev/null; then
  printf '20\r' | strace -f -o trace.txt -e trace=pread64,pwrite64 "$TAVIX" in.txt out.txt 2>/dev/null
  writes=$(grep -c 'pwrite64(' trace.txt || true)
  reads=$(grep -c 'pread64(' trace.txt || true)
  seen=$(grep -oE 'pwrite64\([0-9]+, ".*"\.*, [0-9]+' trace.txt | head -1 | grep -oE '[0-9]+$' || true)
  [[ -n "$seen" ]] && page_bytes=$seen
else
  echo "strace not found: the floor makes no transfers"
fi
size=$(stat -c %s in.txt)
pages=$(( (32767 + (page_bytes / 282) - 1) / (page_bytes / 282) ))
run_floor() { ./run_timed "$1" column.txt ./page_floor "$writes" "$reads" "$page_bytes" "$pages"; }

run_tavix /dev/null; run_sort /dev/null; run_floor /dev/null  # warm the caches
for ((i = 0; i < runs; ++i)); do
  run_tavix tavix.txt
  run_sort sort.txt
  run_floor floor.txt
done

rss_tavix="" rss_sort=""
if [[ -x /usr/bin/time ]]; then
  printf '20\r' | /usr/bin/time -v "$TAVIX" in.txt out.txt 2>time-tavix.txt >/dev/null || true
  LC_ALL=C /usr/bin/time -v sort -t "$sep" -k1.20f in.txt -o out-sort.txt 2>time-sort.txt
  rss_tavix=$(awk -F': ' '/Maximum resident set size/ {print $2}' time-tavix.txt)
  rss_sort=$(awk -F': ' '/Maximum resident set size/ {print $2}' time-sort.txt)
fi

python3 - "$runs" "$size" "$writes" "$reads" "$page_bytes" "$rss_tavix" "$rss_sort" <<'PY'
import statistics, sys
runs, size, writes, reads, page = (int(a) for a in sys.argv[1:6])
rss_time = [a for a in sys.argv[6:8] if a]
def load(name):
    rows = [line.split() for line in open(name)]
    return statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)
(t, rt), (s, rs), (f, _) = load("tavix.txt"), load("sort.txt"), load("floor.txt")
check = ""
if len(rss_time) == 2:
    check = f"; /usr/bin/time -v: {int(rss_time[0])/1024:.2f} and {int(rss_time[1])/1024:.2f} MiB"
print(f"input: 32767 lines, {size} bytes; {runs} runs each, medians of wall time")
print(f"tavix      {t*1000:8.1f} ms   peak RSS {rt/1024:5.2f} MiB (wait4 rusage{check})")
print(f"GNU sort   {s*1000:8.1f} ms   peak RSS {rs/1024:5.2f} MiB")
print(f"floor      {f*1000:8.1f} ms   {writes} pwrite + {reads} pread of {page} bytes")
print(f"tavix / GNU sort  {t/s:5.2f}   (target <= 1.5, stretch 1.0)")
print(f"tavix / floor     {t/f:5.2f}   (target <= 1.3)" if writes + reads else "tavix / floor     n/a")
print(f"tavix peak RSS    {rt/1024:5.2f} MiB (target <= 2.5)")
PY
