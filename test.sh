#!/usr/bin/env bash
# Builds Tavix and runs every test. Usage: ./test.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DTAVIX_TESTS=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
# The end-to-end tests drive the real program under a pseudo-terminal with
# timing of their own; a test that fails is run once more before it counts.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --repeat until-pass:2
