#!/usr/bin/env bash
# Compares tavix with GNU sort on the same key, with the bare cost of the
# work-file traffic that tavix makes, and optionally with another tavix binary.
# The binary timed is the release build, as installed: built in build-bench/
# with the options of a plain configure (Release, NDEBUG, no tests), named
# in full so that no option an earlier configure left there counts; the
# README's figures are of that build. A binary that keeps its assertions (a
# test build) is timed too, with a note.
#
# Usage: bench/compare.sh [RUNS]      (from anywhere; RUNS defaults to 11)
#   TAVIX=/path/to/tavix       the binary under test instead of building build-bench/
#                              (give a release build to compare with the README)
#   TAVIX_BASE=/path/to/tavix  also time this one (say, the previous release),
#                              alternately with TAVIX, and print the paired ratio
#   INSTRUCTIONS=0             leave out the count of the user-space instructions
#                              of one run of each binary on each input (valgrind's
#                              callgrind, counted when it is installed: a figure
#                              that a busy machine does not disturb)
#
# It generates CR LF files of random mixed-case lines of 0 to 180 characters
# (fixed seed): 32,767, 16,000, 4,000 and 1,000 lines, and 32,767 lines sorted
# by the key, reversed, and all equal; and three inputs of 32,767 lines against
# the middle pivot, keys from column 20: an organ pipe (rising, then falling),
# one built by bench/pivot_killer.cc, and one it builds in 24 bands (each
# band's records against the middle pivot once the first partitions have
# split the bands). Then, RUNS rounds, each timing on
# every input in turn:
#   printf '20\r' | tavix in.txt out.txt                   (no terminal)
#   the same to a new output (32,767 and 1,000 random lines), removed before
#   each run: its data is synced before it gets its name, which an existing
#   output, written in place, does without
#   the same with TAVIX_BASE, before TAVIX in every other round
#   LC_ALL=C sort -t "$(printf '\001')" -k1.20f in.txt       (the same key)
#   the traffic floor: as many page pwrite and pread calls of the engine's page
#   size on a file in the current directory as tavix made on its work file
#   (counted by strace; the reads of the dynamic loader and of the input are
#   not counted)
# and prints per input the median wall times, the ratios (to GNU sort, to the
# floor, and to the random input of as many lines), the instruction count, the
# median of the paired ratios TAVIX / TAVIX_BASE, and the peak RSS figures of
# the largest input. Each run is timed by bench/run_timed.cc (fork, exec, wait4: wall time
# and the child's peak RSS); /usr/bin/time -v, when present, cross-checks the
# RSS. On a busy machine give many rounds: the paired ratio holds up better
# than either median.
# Targets at 32,767 random lines: tavix <= 1.45x the floor, at most 60 million
# instructions, RSS <= 2.5 MiB; no input of 32,767 lines above 3x the random
# one's time.
set -euo pipefail

runs=${1:-11}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ -z "${TAVIX:-}" ]]; then
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF \
    -DTAVIX_SANITIZE=OFF -DTAVIX_FUZZ=OFF >/dev/null
  cmake --build "$repo/build-bench" -j8 --target tavix >/dev/null
  TAVIX="$repo/build-bench/tavix"
fi
TAVIX=$(realpath "$TAVIX")
base=""
[[ -n "${TAVIX_BASE:-}" ]] && base=$(realpath "$TAVIX_BASE")
# An assertion calls the C library's __assert_fail, which a build with NDEBUG never links.
for binary in "$TAVIX" ${base:+"$base"}; do
  symbols=$(nm -D "$binary" 2>/dev/null || true)
  if grep -q ' __assert_fail' <<<"$symbols"; then
    echo "note: $binary keeps its assertions (not a release build): slower than the one installed"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"${CXX:-c++}" -O2 -o page_floor "$repo/bench/page_floor.cc"
"${CXX:-c++}" -O2 -o run_timed "$repo/bench/run_timed.cc"
"${CXX:-c++}" -O2 -I "$repo" -o pivot_killer "$repo/bench/pivot_killer.cc"

# The inputs, one name each, in the order of the table.
inputs=(random-32767 random-16000 random-4000 random-1000 sorted-32767 reversed-32767 equal-32767
        organ-32767 killer-32767 banded-32767)
python3 - <<'PY'
import random
rng = random.Random(20261220)
letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
lines = ["".join(rng.choice(letters) for _ in range(rng.randint(0, 180))) for _ in range(32767)]
def write(name, chosen):
    with open(name + ".txt", "wb") as out:
        for line in chosen:
            out.write(line.encode() + b"\r\n")
for n in (32767, 16000, 4000, 1000):
    write(f"random-{n}", lines[:n])
ordered = sorted(lines, key=lambda line: line[:140][19:].upper())
write("sorted-32767", ordered)
write("reversed-32767", ordered[::-1])
write("equal-32767", [lines[0]] * 32767)
half = 32767 // 2
write("organ-32767", [lines[k][:19].ljust(19, "x") + "%05d" % (k if k < half else 32766 - k)
                      for k in range(32767)])
PY
./pivot_killer 32767 > killer-32767.txt
./pivot_killer 32767 24 > banded-32767.txt
printf '20\r' > column.txt
sep=$(printf '\001')
page_bytes=65024

# check BINARY INPUT: one run that must sort the whole file and leave no work file.
check() {
  local lines
  lines=$(wc -l < "$2.txt")
  printf '20\r' | "$1" "$2.txt" out.txt 2>messages.txt || { echo "$1 did not sort $2:"; cat messages.txt; exit 1; }
  [[ $(wc -l < out.txt) == "$lines" ]] || { echo "$1 did not write the $lines lines of $2"; exit 1; }
  [[ $(tail -c 1 out.txt | od -An -tu1 | tr -d ' ') == 26 ]] || { echo "output lacks its end character"; exit 1; }
  [[ -z $(find . -maxdepth 1 -name '.*' ! -name .) ]] || { echo "a scratch file was left behind"; exit 1; }
}

# traffic INPUT: sets moved_writes and moved_reads to the work file's page
# writes and reads in one tavix run (and page_bytes to their size). strace -y
# names the file behind every descriptor: the work file has no name, so it shows
# as "#INODE" (or its fallback's hidden name), deleted, and only its
# transfers count.
traffic() {
  moved_writes=0 moved_reads=0
  command -v strace >/dev/null || return 0
  printf '20\r' | strace -f -y -o trace.txt -e trace=pread64,pwrite64 "$TAVIX" "$1.txt" out.txt 2>/dev/null
  local file='[0-9]+<[^>]*/(#[0-9]+|\.tavix-work-[A-Za-z0-9]{6})>\(deleted\)' seen
  moved_writes=$(grep -cE "pwrite64\($file" trace.txt || true)
  moved_reads=$(grep -cE "pread64\($file" trace.txt || true)
  seen=$(grep -oE "pwrite64\($file, \".*\"\.*, [0-9]+" trace.txt | head -1 | grep -oE '[0-9]+$' || true)
  [[ -n "$seen" ]] && page_bytes=$seen
  return 0
}

command -v strace >/dev/null || echo "strace not found: the floor makes no transfers"
declare -A writes reads pages
for input in "${inputs[@]}"; do
  check "$TAVIX" "$input"
  cp out.txt "out-$input.txt"
  if [[ -n "$base" ]]; then
    check "$base" "$input"
    cmp -s out.txt "out-$input.txt" && echo "$input: both binaries give the same bytes" ||
      echo "$input: the outputs differ (lines of equal keys may come out in another order)"
  fi
  traffic "$input"
  writes[$input]=$moved_writes reads[$input]=$moved_reads
  n=$(wc -l < "$input.txt")
  pages[$input]=$(( (n + (page_bytes / 282) - 1) / (page_bytes / 282) ))
done

# run_* INPUT OUT: one timed run, "wall_seconds peak_rss_kib" appended to OUT.
run_tavix() { ./run_timed "$2" column.txt "$TAVIX" "$1.txt" out.txt; }
run_new() { rm -f new.txt; ./run_timed "$2" column.txt "$TAVIX" "$1.txt" new.txt; }
new_inputs=(random-32767 random-1000)
run_base() { ./run_timed "$2" column.txt "$base" "$1.txt" out.txt; }
run_sort() { LC_ALL=C ./run_timed "$2" column.txt sort -t "$sep" -k1.20f "$1.txt" -o out-sort.txt; }
run_floor() {
  ./run_timed "$2" column.txt ./page_floor "${writes[$1]}" "${reads[$1]}" "$page_bytes" "${pages[$1]}"
}

for input in "${inputs[@]}"; do  # warm the caches
  run_tavix "$input" /dev/null
  [[ -n "$base" ]] && run_base "$input" /dev/null
  run_sort "$input" /dev/null
  run_floor "$input" /dev/null
done
for ((i = 0; i < runs; ++i)); do
  for input in "${inputs[@]}"; do
    if [[ -n "$base" && $((i % 2)) == 1 ]]; then
      run_base "$input" "base-$input.txt"
      run_tavix "$input" "tavix-$input.txt"
    else
      run_tavix "$input" "tavix-$input.txt"
      [[ -n "$base" ]] && run_base "$input" "base-$input.txt"
    fi
    run_sort "$input" "sort-$input.txt"
    run_floor "$input" "floor-$input.txt"
  done
  for input in "${new_inputs[@]}"; do
    run_new "$input" "new-$input.txt"
  done
done

: > instructions.txt
command -v valgrind >/dev/null || { [[ "${INSTRUCTIONS:-}" == 0 ]] || echo "valgrind not found: no instruction counts"; INSTRUCTIONS=0; }
if [[ "${INSTRUCTIONS:-}" != 0 ]]; then
  for input in "${inputs[@]}"; do
    binaries=("$TAVIX")
    [[ -n "$base" ]] && binaries+=("$base")
    for binary in "${binaries[@]}"; do
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$binary" "$input.txt" out.txt \
        < column.txt 2>callgrind.txt >/dev/null
      count=$(grep -oE 'Collected : [0-9]+' callgrind.txt | grep -oE '[0-9]+$')
      echo "$input $([[ $binary == "$TAVIX" ]] && echo tavix || echo base) $count" >> instructions.txt
    done
  done
fi

rss_tavix="" rss_sort=""
if [[ -x /usr/bin/time ]]; then
  printf '20\r' | /usr/bin/time -v "$TAVIX" random-32767.txt out.txt 2>time-tavix.txt >/dev/null || true
  LC_ALL=C /usr/bin/time -v sort -t "$sep" -k1.20f random-32767.txt -o out-sort.txt 2>time-sort.txt
  rss_tavix=$(awk -F': ' '/Maximum resident set size/ {print $2}' time-tavix.txt)
  rss_sort=$(awk -F': ' '/Maximum resident set size/ {print $2}' time-sort.txt)
fi

for input in "${inputs[@]}"; do
  echo "$input $(wc -l < "$input.txt") ${writes[$input]} ${reads[$input]}"
done > inputs.txt
python3 - "$runs" "$page_bytes" "${base:+1}" "$rss_tavix" "$rss_sort" "${new_inputs[@]}" <<'PY'
import statistics, sys
runs, page = int(sys.argv[1]), int(sys.argv[2])
with_base = sys.argv[3] == "1"
rss_time = [a for a in sys.argv[4:6] if a]
new_inputs = sys.argv[6:]
def rows(name):
    return [line.split() for line in open(name)]
def median(name):
    return statistics.median(float(r[0]) for r in rows(name))
def peak(name):
    return max(int(r[1]) for r in rows(name))
counts = {}
for line in open("instructions.txt"):
    input, who, n = line.split()
    counts[input, who] = int(n)
print(f"{runs} rounds; medians of wall time in ms; the floor: the work file's page writes and reads "
      f"of {page} bytes, replayed; /random: to the random input of as many lines; "
      f"Minstr: millions of user-space instructions of one run")
head = f"{'input':15} {'lines':>6} {'tavix':>7}"
if with_base:
    head += f" {'base':>7} {'paired':>7}"
head += f" {'sort':>7} {'floor':>7} {'/sort':>6} {'/floor':>6} {'/random':>7} {'writes':>6} {'reads':>6}"
if counts:
    head += f" {'Minstr':>7}" + (f" {'base':>7}" if with_base else "")
print(head)
random_time = {}
for line in open("inputs.txt"):
    input, lines = line.split()[:2]
    if input.startswith("random-"):
        random_time[lines] = median(f"tavix-{input}.txt")
worst = 0.0  # the highest time of a 32767-line input over the random one's
ratio_floor = None  # the random 32767 lines' time over their floor's, when there is one
for line in open("inputs.txt"):
    input, lines, writes, reads = line.split()
    t = median(f"tavix-{input}.txt")
    s = median(f"sort-{input}.txt")
    f = median(f"floor-{input}.txt")
    traffic = int(writes) + int(reads) > 0
    if input == "random-32767" and traffic:
        ratio_floor = t / f
    row = f"{input:15} {lines:>6} {t*1000:7.1f}"
    if with_base:
        b = median(f"base-{input}.txt")
        pairs = zip(rows(f"tavix-{input}.txt"), rows(f"base-{input}.txt"))
        paired = statistics.median(float(x[0]) / float(y[0]) for x, y in pairs)
        row += f" {b*1000:7.1f} {paired:7.3f}"
    row += f" {s*1000:7.1f} " + (f"{f*1000:7.1f}" if traffic else f"{'-':>7}")
    row += f" {t/s:6.2f} " + (f"{t/f:6.2f}" if traffic else f"{'-':>6}")
    relative = t / random_time[lines] if lines in random_time else None
    if relative is not None and lines == "32767":
        worst = max(worst, relative)
    row += f" {relative:7.2f}" if relative is not None else f" {'-':>7}"
    row += f" {writes:>6} {reads:>6}"
    if counts:
        row += f" {counts[input, 'tavix']/1e6:7.2f}"
        if with_base:
            row += f" {counts[input, 'base']/1e6:7.2f}"
    print(row)
print("to a new output, synced before it is named (median ms; the sync's cost is the difference):")
for input in new_inputs:
    t, n = median(f"tavix-{input}.txt"), median(f"new-{input}.txt")
    print(f"  {input:15} existing {t*1000:7.1f}   new {n*1000:7.1f}   difference {(n-t)*1000:6.1f}")
check = ""
if len(rss_time) == 2:
    check = f"; /usr/bin/time -v: {int(rss_time[0])/1024:.2f} and {int(rss_time[1])/1024:.2f} MiB"
print(f"peak RSS at 32767 lines (wait4 rusage{check}):")
print(f"  tavix {peak('tavix-random-32767.txt')/1024:5.2f} MiB" +
      (f", base {peak('base-random-32767.txt')/1024:5.2f} MiB" if with_base else "") +
      f", GNU sort {peak('sort-random-32767.txt')/1024:5.2f} MiB   (target: tavix <= 2.5)")
here = [f"{ratio_floor:.2f} x the floor"] if ratio_floor is not None else []
if ("random-32767", "tavix") in counts:
    here.append(f"{counts['random-32767', 'tavix']/1e6:.1f} million instructions")
print(f"targets at 32767 random lines: tavix / floor <= 1.45, at most 60 million instructions" +
      (f" (here {', '.join(here)})" if here else "") +
      f"; no input of 32767 lines above 3 x the random one's time (here {worst:.2f} x)")
PY
