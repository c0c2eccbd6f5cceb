#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and package Tavix.
# Usage: scripts/setup.sh [fuzz]   ("fuzz" adds clang 16 and libFuzzer's runtime)
set -euo pipefail
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v python3 >/dev/null 2>&1 || need+=(python3)
# The install test renders the manual page, builds the Debian package and has
# lintian check it against the Debian policy.
command -v groff >/dev/null 2>&1 || need+=(groff-base)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v file >/dev/null 2>&1 || need+=(file)
command -v lintian >/dev/null 2>&1 || need+=(lintian)
if [ "${1:-}" = fuzz ]; then
  # clang 16: std::source_location needs 15 or later, and Debian 12's clang is 14.
  command -v clang++-16 >/dev/null 2>&1 || need+=(clang-16)
  [ -e /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a ] \
    || need+=(libclang-rt-16-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
