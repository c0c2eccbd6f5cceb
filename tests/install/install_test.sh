#!/usr/bin/env bash
# The release build, the install step, the manual page and the Debian package,
# as a user meets them: configures the source as the README's Install section
# does (no options) in release/ of the test tree and checks that this builds no
# tests, needs no GoogleTest and drops the assertions; installs that build into
# a prefix inside the build tree and runs the installed program; renders the
# installed manual page with every warning on; builds the package from the
# release tree, reads its contents and fields, and has lintian check it
# against the Debian policy (no error allowed); and checks that `tavix --help`
# and the manual page list the same options, keys and exit codes.
# Usage: install_test.sh SOURCE-DIR BUILD-DIR VERSION CMAKE CPACK GENERATOR CXX
#   BUILD-DIR is the test tree, whose tavix keeps its assertions; GENERATOR and
#   CXX are its generator and compiler, all that the release tree takes from it.
# Exit code 77 (skipped) only on a system with no Debian package tools at all.
set -euo pipefail
sources=$(cd "$1" && pwd) build=$(cd "$2" && pwd) version=$3 cmake=$4 cpack=$5 generator=$6 cxx=$7
release=$build/release    # the plain configure; kept, so the next run builds only what changed
work=$build/install-test  # everything else the test makes; removed when it passes
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v dpkg >/dev/null 2>&1; then
  echo "SKIP: not a Debian system (no dpkg): no package to build" >&2
  exit 77
fi
for tool in groff man dpkg-deb dpkg-shlibdeps file lintian nm gzip; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: run scripts/setup.sh"
done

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

# ---- The release build -----------------------------------------------------------
# Every run configures with a new cache, so the options are the defaults of
# today and not those an earlier configure left, and without the tests' tree
# that one may have made, so that none after it says this one made none; the
# build then remakes only what changed. A tree made by another generator is
# removed whole.
cache=$release/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "CMAKE_GENERATOR:INTERNAL=$generator" "$cache"; then
  rm -rf "$release"
fi
rm -rf "$cache" "$release/tests"
"$cmake" -S "$sources" -B "$release" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  >"$work/configure.log" 2>&1 || fail "configuring the release tree: $(cat "$work/configure.log")"
"$cmake" --build "$release" -j"$(nproc)" >"$work/build.log" 2>&1 \
  || fail "building the release tree: $(tail -n 40 "$work/build.log")"
grep -qx 'TAVIX_TESTS:BOOL=OFF' "$cache" || fail "a plain configure builds the tests"
if grep -qi gtest "$cache"; then
  fail "a plain configure looks for GoogleTest: $(grep -i gtest "$cache")"
fi
[ ! -e "$release/tests" ] || fail "a plain configure makes the tests' build tree"
# An assertion calls the C library's __assert_fail, which a build with NDEBUG
# never links; the test tree's program shows that the check sees one.
nm -D "$build/tavix" >"$work/test-symbols.txt"
nm -D "$release/tavix" >"$work/release-symbols.txt"
grep -q ' __assert_fail' "$work/test-symbols.txt" \
  || fail "the test tree's tavix links no __assert_fail: the check below sees nothing"
if grep -q ' __assert_fail' "$work/release-symbols.txt"; then
  fail "the release tavix keeps its assertions (built without NDEBUG)"
fi

# ---- Install -------------------------------------------------------------------
"$cmake" --install "$release" --prefix "$prefix" >"$work/install.log" \
  || fail "cmake --install: $(cat "$work/install.log")"
[ -x "$prefix/bin/tavix" ] || fail "no executable $prefix/bin/tavix"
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
(cd "$release" && umask 077 && "$cpack" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) \
  || fail "cpack: $(cat "$work/cpack.log")"
packages=("$work"/package/tavix_"$version"-1_*.deb)
[ -f "${packages[0]}" ] || fail "no tavix_$version-1_*.deb: $(ls "$work/package")"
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

rm -rf "$work"
echo "installed, ran, rendered and packaged tavix $version"
