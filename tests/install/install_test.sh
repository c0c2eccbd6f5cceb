#!/usr/bin/env bash
# The install step, the manual page and the Debian package, as a user meets
# them: installs the build into a prefix inside the build tree and runs the
# installed program, renders the installed manual page with every warning on,
# builds the package and reads its contents and fields, and checks that
# `tavix --help` and the manual page list the same options, keys and exit
# codes.
# Usage: install_test.sh BUILD-DIR VERSION CMAKE CPACK
# Exit code 77 (skipped) only on a system with no Debian package tools at all.
set -euo pipefail
build=$1 version=$2 cmake=$3 cpack=$4
work=$build/install-test  # everything the test makes; removed when it passes
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v dpkg >/dev/null 2>&1; then
  echo "SKIP: not a Debian system (no dpkg): no package to build" >&2
  exit 77
fi
for tool in groff man dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: run scripts/setup.sh"
done

rm -rf "$work"
mkdir -p "$work"

# ---- Install -------------------------------------------------------------------
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" \
  || fail "cmake --install: $(cat "$work/install.log")"
[ -x "$prefix/bin/tavix" ] || fail "no executable $prefix/bin/tavix"
page=$prefix/share/man/man1/tavix.1
[ -f "$page" ] || fail "no manual page $page"

got=$("$prefix/bin/tavix" --version </dev/null) || fail "installed tavix --version exits $?"
[ "$got" = "Tavix $version" ] || fail "installed tavix --version says '$got', not 'Tavix $version'"
"$prefix/bin/tavix" --help </dev/null >"$work/usage.txt" || fail "installed tavix --help exits $?"

# ---- Manual page ---------------------------------------------------------------
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff exits $?: $warnings"
[ -z "$warnings" ] || fail "groff warns on the manual page: $warnings"
MANWIDTH=80 man --pager=cat -l "$page" >"$work/page.txt" 2>"$work/man.err" </dev/null \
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
(cd "$build" && "$cpack" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) \
  || fail "cpack: $(cat "$work/cpack.log")"
packages=("$work"/package/tavix_"$version"-1_*.deb)
[ -f "${packages[0]}" ] || fail "no tavix_$version-1_*.deb: $(ls "$work/package")"
deb=${packages[0]}
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tavix ./usr/share/man/man1/tavix.1; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file: $contents"
done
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
