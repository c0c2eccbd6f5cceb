#!/usr/bin/env bash
# Builds Tavix and runs every test. Usage: ./test.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DTAVIX_TESTS=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
# Each test runs once; a test build keeps the product's assertions on.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
