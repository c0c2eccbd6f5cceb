#!/usr/bin/env bash
# Builds Tavix if needed (the release build, as installed, in build-run/; the
# tests off even where an earlier configure turned them on), then runs it with
# the given parameters. Standard output is the program's alone (it may carry
# the sorted text): the first build says so and shows its progress on
# standard error; once the program is built, a run adds nothing, and only a
# failing rebuild of changed sources speaks, on standard error.
# Usage: ./run.sh [options] [file-to-sort [output-file]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" >&2
tree=$here/build-run
if [ -x "$tree/tavix" ]; then
  cmake -S "$here" -B "$tree" -DTAVIX_TESTS=OFF >/dev/null
  cmake --build "$tree" -j"$(nproc)" >/dev/null
else
  echo "Building Tavix in build-run/ (first run only)" >&2
  cmake -S "$here" -B "$tree" -DTAVIX_TESTS=OFF >&2
  cmake --build "$tree" -j"$(nproc)" >&2
fi
exec "$tree/tavix" "$@"
