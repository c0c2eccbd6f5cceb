#!/usr/bin/env bash
# The release build, the install step, the manual page and the Debian package,
# as a user meets them: in a copy of the source (a fresh clone, in clone/ of
# the test tree), the README's test command configures its own tree first,
# then the lines of the README's Install section run as written (but for sudo,
# and a prefix inside the build tree for /usr/local): the build, the install,
# the package, and the uninstall at the end. Checks that the Install
# section's tree builds no tests, needs no GoogleTest and drops the
# assertions, and that the installed program has none either; runs the
# installed program; renders the installed manual page with every warning on;
# reads the package's contents and fields and has lintian check it against
# the Debian policy (no error allowed); checks that the uninstall leaves
# nothing; and that `tavix --help` and the manual page list the same options,
# keys and exit codes.
# Usage: install_test.sh SOURCE-DIR BUILD-DIR VERSION CMAKE CXX
#   BUILD-DIR is the test tree, whose tavix keeps its assertions; CMAKE is its
#   cmake, whose directory (with cpack) comes first on the README lines' PATH,
#   and CXX its compiler, which the copy's trees use too.
# Exit code 77 (skipped) only on a system with no Debian package tools at all.
set -euo pipefail
sources=$(cd "$1" && pwd) build=$(cd "$2" && pwd) version=$3 cmake=$4 cxx=$5
clone=$build/clone        # the copy of the source with the README's trees; kept, so the
                          # next run builds only what changed
work=$build/install-test  # everything else the test makes; removed when it passes
prefix=$work/prefix       # stands for /usr/local

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v dpkg >/dev/null 2>&1; then
  echo "SKIP: not a Debian system (no dpkg): no package to build" >&2
  exit 77
fi
for tool in groff man dpkg-deb dpkg-shlibdeps file lintian nm gzip flock; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: run scripts/setup.sh"
done

# One run at a time in a build tree: the copy, its trees and the work folder
# are the tree's own, and a second run (another ctest in the same tree) would
# copy the source anew and remove the work folder under the first's builds,
# install and package. It waits here until the first is done.
exec 9>"$build/install-test.lock"
flock 9 || fail "cannot lock $build/install-test.lock"
rm -rf "$work"
mkdir -p "$work/tmp"
# The compilers', cpack's, man's and lintian's scratch files stay in the build tree.
export TMPDIR=$work/tmp

# gzipped_as_policy FILE: FILE is gzip data made by gzip -9n: its header holds
# no name (flags 0) and no time stamp (0), and says "maximum compression" (2).
gzipped_as_policy() {
  gzip -t "$1" 2>/dev/null || fail "$1 is not gzip data"
  local header
  header=$(od -An -tu1 -j3 -N6 "$1" | tr -s ' ')
  [ "$header" = " 0 0 0 0 0 2" ] || fail "$1 is not made by gzip -9n (header bytes 3-8:$header)"
}

# ---- The README's commands -------------------------------------------------------
# readme_block N: the command lines of the N-th indented block of the
# README's Install section, each without its trailing comment.
readme_block() {
  awk -v want="$1" '
    /^## / { inside = ($0 == "## Install"); next }
    !inside { next }
    /^    [^ ]/ { if (!code) block++; code = 1; if (block == want) { sub(/^    /, ""); sub(/ +#.*/, ""); print }; next }
    { code = 0 }' "$sources/README.md"
}
# as_user LINE: the line as the test runs it, in the copy: sudo dropped,
# /usr/local the prefix inside the build tree.
as_user() {
  local line=${1#sudo }
  line=${line//sudo /}
  printf '%s\n' "${line//\/usr\/local/$prefix}"
}
# run_readme_line LINE LOG: runs it in the copy, the compiler of the test tree
# chosen for a new cache, its output in LOG.
run_readme_line() {
  (cd "$clone" && PATH=$(dirname "$cmake"):$PATH CXX=$cxx bash -c "$(as_user "$1")") >"$2" 2>&1 \
    || fail "the README's '$1': $(tail -n 40 "$2")"
}
mapfile -t install_lines < <(readme_block 1)
mapfile -t uninstall_lines < <(readme_block 2)
mapfile -t package_lines < <(readme_block 3)
[ "${#install_lines[@]}" -ge 2 ] || fail "no build and install lines in the README's Install section"
[ "${#uninstall_lines[@]}" -eq 1 ] || fail "no one uninstall line in the README's Install section"
[ "${#package_lines[@]}" -ge 1 ] || fail "no package line in the README's Install section"
# The directory of the Install section's build: what `-B` names in its first line.
release=$(sed -n 's/.* -B \([^ ]*\).*/\1/p' <<<"${install_lines[0]}")
[ -n "$release" ] || fail "the README's build line names no build directory: ${install_lines[0]}"
release=$clone/$release
cache=$release/CMakeCache.txt

# The copy: the source's files as they are now (times kept to the nanosecond,
# in the POSIX format, so the kept trees rebuild what changed: whole seconds
# would make a file changed in the second its object was built look older
# than that object), none of the source's own build trees, and no
# file the source no longer has (the build globs its folders).
mkdir -p "$clone"
find "$clone" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
tar -C "$sources" --format=posix --exclude='./build*' --exclude=./.git -cf - . \
  | tar -C "$clone" -xf -

# Every run starts the trees from new caches, as a fresh clone does, and the
# Install section's without the tests' tree that one may have made, so that
# none after it says this one made none.
rm -rf "$clone/build/CMakeCache.txt" "$cache" "$release/tests"
# The test command first: ./test.sh configures its own tree with the tests
# (the configure alone is what a later command could take over).
"$cmake" -S "$clone" -B "$clone/build" -DTAVIX_TESTS=ON >"$work/test-configure.log" 2>&1 \
  || fail "configuring the copy's test tree: $(cat "$work/test-configure.log")"
# Then the Install section.
for line in "${install_lines[@]}"; do
  case $line in
    man\ *) ;;  # read below, from the installed page
    *) run_readme_line "$line" "$work/install-step.log" ;;
  esac
done
[ -f "$cache" ] || fail "the README's build line made no tree in $release"
grep -qx 'TAVIX_TESTS:BOOL=OFF' "$cache" || fail "the README's build configures the tests"
if grep -qi gtest "$cache"; then
  fail "the README's build looks for GoogleTest: $(grep -i gtest "$cache")"
fi
[ ! -e "$release/tests" ] || fail "the README's build makes the tests' build tree"
grep -qx 'TAVIX_TESTS:BOOL=ON' "$clone/build/CMakeCache.txt" \
  || fail "the README's Install lines changed the test command's tree"
# An assertion calls the C library's __assert_fail, which a build with NDEBUG
# never links; the test tree's program shows that the check sees one.
nm -D "$build/tavix" >"$work/test-symbols.txt"
grep -q ' __assert_fail' "$work/test-symbols.txt" \
  || fail "the test tree's tavix links no __assert_fail: the check below sees nothing"

# ---- Install -------------------------------------------------------------------
[ -x "$prefix/bin/tavix" ] || fail "no executable $prefix/bin/tavix"
nm -D "$prefix/bin/tavix" >"$work/installed-symbols.txt"
if grep -q ' __assert_fail' "$work/installed-symbols.txt"; then
  fail "the installed tavix keeps its assertions (built without NDEBUG)"
fi
cmp -s "$prefix/bin/tavix" "$release/tavix" || fail "the installed tavix is not the release build"
page_gz=$prefix/share/man/man1/tavix.1.gz
[ -f "$page_gz" ] || fail "no manual page $page_gz"
gzipped_as_policy "$page_gz"
page=$work/tavix.1  # the installed page, uncompressed
gzip -dc "$page_gz" >"$page"
cmp -s "$page" "$sources/doc/tavix.1" || fail "the installed manual page is not doc/tavix.1"
docs=$prefix/share/doc/tavix
cmp -s "$docs/copyright" "$sources/packaging/copyright" \
  || fail "$docs/copyright is not packaging/copyright"
gzipped_as_policy "$docs/changelog.Debian.gz"
gzip -dc "$docs/changelog.Debian.gz" >"$work/changelog"
cmp -s "$work/changelog" "$sources/packaging/changelog" \
  || fail "$docs/changelog.Debian.gz is not packaging/changelog"
entry=$(head -n 1 "$work/changelog")
[ "${entry%%)*})" = "tavix ($version-1)" ] \
  || fail "the changelog's last entry '$entry' is not of version $version-1"

got=$("$prefix/bin/tavix" --version </dev/null) || fail "installed tavix --version exits $?"
[ "$got" = "Tavix $version" ] || fail "installed tavix --version says '$got', not 'Tavix $version'"
"$prefix/bin/tavix" --help </dev/null >"$work/usage.txt" || fail "installed tavix --help exits $?"

# ---- run.sh --------------------------------------------------------------------
# The Quick start's ./run.sh, with standard output a file that takes the
# sorted text: the first run says on standard error what it builds and shows
# the build's progress there; once built, a run adds nothing. The copy's
# setup step is one with nothing to install that speaks on standard output,
# which must not reach the data either. (Without the program, run.sh builds
# as on a fresh clone; the kept tree makes that build short.)
printf '#!/bin/sh\necho "setup: nothing to install"\n' >"$clone/scripts/setup.sh"
printf 'zeta\nalpha\nMike\n' >"$work/in.txt"
rm -f "$clone/build-run/tavix"
run_sh() {  # $1: the run's name, for its output files
  (cd "$work" && PATH=$(dirname "$cmake"):$PATH CXX=$cxx "$clone/run.sh" --column=1 in.txt '' \
    >"$work/$1.out" 2>"$work/$1.err" </dev/null) || fail "./run.sh exits $?: $(cat "$work/$1.err")"
  [ "$(cat "$work/$1.out")" = "$(printf 'alpha\nMike\nzeta')" ] \
    || fail "./run.sh's standard output is not the sorted text: $(cat "$work/$1.out")"
}
run_sh first-run
grep -qx 'Building Tavix in build-run/ (first run only)' "$work/first-run.err" \
  || fail "the first ./run.sh does not say what it builds: $(head -n 3 "$work/first-run.err")"
grep -q 'Built target tavix' "$work/first-run.err" \
  || fail "the first ./run.sh shows no build progress: $(cat "$work/first-run.err")"
grep -qx 'setup: nothing to install' "$work/first-run.err" || fail "./run.sh runs no setup step"
run_sh later-run
[ "$(cat "$work/later-run.err")" = "setup: nothing to install" ] \
  || fail "./run.sh once built adds to standard error: $(cat "$work/later-run.err")"

# ---- Manual page ---------------------------------------------------------------
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff exits $?: $warnings"
[ -z "$warnings" ] || fail "groff warns on the manual page: $warnings"
MANWIDTH=80 man --pager=cat -l "$page_gz" >"$work/page.txt" 2>"$work/man.err" </dev/null \
  || fail "man -l exits $?: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
grep -q '^NAME' "$work/page.txt" || fail "man -l shows no NAME section"
for section in SYNOPSIS DESCRIPTION OPTIONS KEYS FILES 'EXIT STATUS' EXAMPLES LIMITS; do
  grep -qx "$section" "$work/page.txt" || fail "the manual page has no $section section"
done
sed -n '/^FILES$/,/^EXIT STATUS$/p' "$work/page.txt" | tr -s ' \n' ' ' | grep -q 'work file .*file with no name' \
  || fail "the manual page's FILES does not describe the work file"
grep -q "^\.TH TAVIX 1 .* \"Tavix $version\"" "$page" || fail "the manual page is not of Tavix $version"
widest=$(wc -L <"$work/page.txt")
[ "$widest" -le 80 ] || fail "the manual page renders $widest columns wide at 80"

# ---- Package -------------------------------------------------------------------
# Under the umask 077 of a private home directory, whose directories would
# otherwise go into the package as rwx------.
# The README's package line (the one after it installs the package).
rm -f "$release"/tavix_*.deb
(umask 077 && run_readme_line "${package_lines[0]}" "$work/cpack.log")
packages=("$release"/tavix_"$version"-1_*.deb)
[ -f "${packages[0]}" ] || fail "the README's '${package_lines[0]}' gives no tavix_$version-1_*.deb"
deb=${packages[0]}
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tavix ./usr/share/man/man1/tavix.1.gz ./usr/share/doc/tavix/copyright \
    ./usr/share/doc/tavix/changelog.Debian.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file: $contents"
done
odd=$(grep '^d' <<<"$contents" | grep -v '^drwxr-xr-x root/root ' || true)
[ -z "$odd" ] || fail "the package holds directories not rwxr-xr-x root/root: $odd"
dpkg-deb --extract "$deb" "$work/unpacked"
got=$("$work/unpacked/usr/bin/tavix" --version </dev/null) || fail "packaged tavix --version exits $?"
[ "$got" = "Tavix $version" ] || fail "packaged tavix --version says '$got'"
# Lintian's errors are breaches of the Debian policy (an unstripped program, a
# missing copyright file or changelog, an uncompressed manual page, wrong
# owners or modes, a bad md5sums); its warnings may stay.
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 \
  || fail "lintian finds errors in the package: $(cat "$work/lintian.txt")"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tavix ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "package version '$(field Version)'"
[ "$(field Section)" = utils ] || fail "package section '$(field Section)'"
grep -Eq '^.+ <[^ >]+@[^ >]+>$' <<<"$(field Maintainer)" \
  || fail "maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
[ "$(head -n1 <<<"$description")" != "" ] || fail "no one-line description"
# dpkg-shlibdeps names the C library's package with a version from its symbols.
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)" \
  || fail "dependencies '$(field Depends)' are not those dpkg-shlibdeps derives"

# ---- The usage and the manual page agree ------------------------------------------
# The usage: a tag is a line that starts with exactly two blanks, up to the next
# two blanks; the tags after "Options" are options, those after "Keys in a name
# field:" keys, those after "Exit status:" exit codes; the "Files:" text is
# none of them.
usage_tags() {  # $1: options, keys or codes
  awk -v want="$1" '
    /^Options/ { part = "options"; next }
    /^Keys in a name field:/ { part = "keys"; next }
    /^Exit status:/ { part = "codes"; next }
    /^Files:/ { part = "files"; next }
    /^  [^ ]/ {
      tag = substr($0, 3)
      sub(/  .*/, "", tag)
      if (part == want) print tag
    }' "$work/usage.txt"
}
# The page: the line after each .TP in the OPTIONS, KEYS and EXIT STATUS
# sections, its font macro and roff escapes taken off (the blanks between the
# alternating fonts' words too).
page_tags() {  # $1: options, keys or codes
  awk -v want="$1" '
    /^\.SH/ { section = $0; gsub(/"/, "", section); next }
    /^\.TP/ { tagNext = 1; next }
    tagNext {
      tagNext = 0
      if ((want == "options" && section == ".SH OPTIONS") ||
          (want == "keys" && section == ".SH KEYS") ||
          (want == "codes" && section == ".SH EXIT STATUS")) {
        tag = $0
        if (sub(/^\.(BI|IB|BR|RB|IR|RI) /, "", tag)) gsub(/ /, "", tag)
        sub(/^\.[BI] /, "", tag)
        gsub(/\\-/, "-", tag)
        gsub(/\\e/, "\\", tag)
        print tag
      }
    }' "$page"
}
for kind in options keys codes; do
  usage_tags "$kind" >"$work/usage-$kind.txt"
  page_tags "$kind" >"$work/page-$kind.txt"
  [ -s "$work/usage-$kind.txt" ] || fail "tavix --help lists no $kind"
  diff -u --label "tavix --help" --label "tavix.1" "$work/usage-$kind.txt" "$work/page-$kind.txt" \
    >"$work/$kind.diff" || fail "tavix --help and the manual page differ in the $kind:
$(cat "$work/$kind.diff")"
done

# ---- Uninstall -----------------------------------------------------------------
# The README's line removes what the install put (the list that the install
# wrote is no guide: the package's build writes its own over it). Every path
# it names is looked at first, so that nothing outside the prefix is removed.
for word in $(as_user "${uninstall_lines[0]}"); do
  case $word in
    /*) [[ $word == "$prefix"/* ]] || fail "the README's uninstall line names $word" ;;
  esac
done
run_readme_line "${uninstall_lines[0]}" "$work/uninstall.log"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "the README's uninstall leaves $left"
[ ! -e "$prefix/share/doc/tavix" ] || fail "the README's uninstall leaves share/doc/tavix/"

rm -rf "$work"
echo "built, installed, ran, rendered, packaged and uninstalled tavix $version as the README says"
