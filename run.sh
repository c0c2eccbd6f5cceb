#!/usr/bin/env bash
# Builds Tavix if needed (the release build, as installed, in build-run/; the
# tests off even where an earlier configure turned them on), then runs it with
# the given parameters.
# Usage: ./run.sh [file-to-sort [output-file]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-run" -DTAVIX_TESTS=OFF >/dev/null
cmake --build "$here/build-run" -j"$(nproc)" >/dev/null
exec "$here/build-run/tavix" "$@"
