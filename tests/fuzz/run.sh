#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, asserts on) and runs each
# over its seed corpus in tests/fuzz/corpus/<name>; fails on any crash, sanitizer
# report, assertion or harness check.
#
# Usage:
#   tests/fuzz/run.sh                  each target for its fixed number of runs
#                                      (a short, reproducible stage for CI)
#   tests/fuzz/run.sh RUNS             each target for RUNS inputs
#   tests/fuzz/run.sh --long SECONDS   each target for SECONDS, mutating freely;
#                                      the grown corpus is kept in
#                                      build-fuzz/corpus/<name> for the next run
# Environment: FUZZ_TARGETS="engine text_line" runs only those; FUZZ_JOBS
# (default 2) targets run at once; FUZZ_SEED (default 1) seeds the short runs.
#
# A failing input is saved as build-fuzz/artifacts/<name>-crash-<hash>; replay
# it with build-fuzz/tests/fuzz/<name>_fuzz <file>. Keep it as a seed in
# tests/fuzz/corpus/<name>/ once the fault is mended.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"

# Inputs per target in the short stage: about 2 minutes in all on 2 cores.
declare -A default_runs=(
  [engine]=3000
  [text_line]=30000
  [edit_line]=50000
  [console_number]=200000
  [key_decoder]=500000
)

mode=short
runs=""
seconds=0
case "${1:-}" in
  "") ;;
  --long)
    mode=long
    seconds="${2:?usage: run.sh --long SECONDS}"
    ;;
  *[!0-9]* | 0)
    echo "usage: run.sh [RUNS | --long SECONDS]" >&2
    exit 2
    ;;
  *) runs="$1" ;;
esac

"$root/scripts/setup.sh" fuzz
# std::source_location needs clang 15 or later; Debian 12's plain clang is 14.
cxx="${FUZZ_CXX:-clang++-16}"
CXX="$cxx" cmake -S "$root" -B "$build" -DTAVIX_FUZZ=ON -DTAVIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
targets="${FUZZ_TARGETS:-engine text_line edit_line console_number key_decoder}"
build_targets=()
for t in $targets; do build_targets+=("${t}_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${build_targets[@]}" >/dev/null

# A UBSan report ends the run like an ASan one.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$build/artifacts" "$build/logs"
# Every scratch directory of the run, the targets' own included (they make
# theirs in $TMPDIR), lives in the build tree and goes when the run ends.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
scratch="$(mktemp -d)"
trap 'rm -rf "$TMPDIR"' EXIT

# One target: new inputs go to the first directory (scratch or the kept
# corpus), the seeds are read from the second and never written.
run_target() {
  local t="$1" log="$build/logs/$1.log" first
  local args=(-max_len=4096 -timeout=120 -rss_limit_mb=4096 -print_final_stats=1
              "-artifact_prefix=$build/artifacts/$t-")
  if [ "$mode" = long ]; then
    first="$build/corpus/$t"
    args+=("-max_total_time=$seconds")
  else
    first="$scratch/$t"
    args+=("-runs=${runs:-${default_runs[$t]}}" "-seed=${FUZZ_SEED:-1}")
  fi
  mkdir -p "$first"
  local start=$SECONDS
  if "$build/tests/fuzz/${t}_fuzz" "${args[@]}" "$first" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1
  then
    echo "fuzz $t: $(grep -o 'Done [0-9]* runs' "$log" | tail -1 | cut -d' ' -f2) runs," \
         "no fault ($((SECONDS - start)) s)"
  else
    echo "fuzz $t: FAILED ($((SECONDS - start)) s); last lines of $log:"
    grep -v '^#[0-9]' "$log" | tail -40 | sed 's/^/    /'
    return 1
  fi
}

passed=0
failed=0
jobs="${FUZZ_JOBS:-2}"
declare -A pids=()
finish_one() {  # waits for one running target and counts its outcome
  local pid="" status=0
  wait -n -p pid "${!pids[@]}" || status=$?
  if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  unset "pids[$pid]"
}
for t in $targets; do
  while [ "${#pids[@]}" -ge "$jobs" ]; do finish_one; done
  run_target "$t" &
  pids[$!]="$t"
done
while [ "${#pids[@]}" -gt 0 ]; do finish_one; done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
