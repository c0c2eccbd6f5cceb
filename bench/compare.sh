#!/usr/bin/env bash
# Compares tavix with GNU sort on a 32,767-line file, and with the bare cost of
# the work-file traffic that sort makes.
#
# Usage: bench/compare.sh [RUNS]      (from anywhere; RUNS defaults to 7)
#   TAVIX=/path/to/tavix  use that binary instead of building build-bench/
#
# It generates a CR LF file of 32,767 random mixed-case lines of 0 to 180
# characters (fixed seed), then, RUNS times in turn:
#   printf '20\r' | tavix in.txt out.txt                   (no terminal)
#   LC_ALL=C sort -t "$(printf '\001')" -k1.20f in.txt       (the same key)
#   the traffic floor: as many page pwrite and pread calls of the engine's page
#   size on a file in the current directory as tavix made (counted by strace)
# and prints the median wall times, the ratios and both peak RSS figures.
# Targets: tavix <= 1.5x sort (stretch 1.0x), <= 1.3x the floor, RSS <= 2.5 MiB.
set -euo pipefail

runs=${1:-7}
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

# measure.py OUT -- CMD...: runs CMD with standard input from column.txt and
# appends "wall_seconds max_rss_kib" for it to OUT.
cat > measure.py <<'PY'
import os, sys, time
out, cmd = sys.argv[1], sys.argv[3:]
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    fd = os.open("column.txt", os.O_RDONLY)
    os.dup2(fd, 0)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execvp(cmd[0], cmd)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: " + " ".join(cmd))
with open(out, "a") as f:
    f.write(f"{wall:.6f} {usage.ru_maxrss}\n")
PY

sep=$(printf '\001')
run_tavix() { python3 measure.py "$1" -- "$TAVIX" in.txt out.txt; }
run_sort() { LC_ALL=C python3 measure.py "$1" -- sort -t "$sep" -k1.20f in.txt -o out-sort.txt; }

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
run_floor() { python3 measure.py "$1" -- ./page_floor "$writes" "$reads" "$page_bytes" "$pages"; }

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
rss_time = sys.argv[6:8]
def load(name):
    rows = [line.split() for line in open(name)]
    return statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)
(t, rt), (s, rs), (f, _) = load("tavix.txt"), load("sort.txt"), load("floor.txt")
if all(rss_time):
    rt, rs = int(rss_time[0]), int(rss_time[1])
    source = "/usr/bin/time -v"
else:
    source = "getrusage"
print(f"input: 32767 lines, {size} bytes; {runs} runs each, medians of wall time")
print(f"tavix      {t*1000:8.1f} ms   peak RSS {rt/1024:5.2f} MiB ({source})")
print(f"GNU sort   {s*1000:8.1f} ms   peak RSS {rs/1024:5.2f} MiB")
print(f"floor      {f*1000:8.1f} ms   {writes} pwrite + {reads} pread of {page} bytes")
print(f"tavix / GNU sort  {t/s:5.2f}   (target <= 1.5, stretch 1.0)")
print(f"tavix / floor     {t/f:5.2f}   (target <= 1.3)" if writes + reads else "tavix / floor     n/a")
print(f"tavix peak RSS    {rt/1024:5.2f} MiB (target <= 2.5)")
PY
