#!/usr/bin/env bash
# Soak: a few hundred sorts of the real binary back to back, without a
# terminal, on random files (up to 32,767 lines; mixed case; CR, CR LF and
# LF-only line ends; long lines; UTF-8 text; bytes 0..255 but 26, and now and then a 26
# that ends the text) and random columns (1..141, now and then after refused
# entries), some of them sorting a file onto itself, some under a data-size
# limit just above what the program needs besides its pages, so that the sort
# plans only a few small pages and most records live in the work file. Every output is checked
# against an ordering computed here: the lines of the input read by the text
# rules and cut to 140 characters (less a UTF-8 character the cut would split),
# in non-decreasing order of their keys (a..z upper-cased, the positions before
# the column blank), each followed by CR LF and then one 26, or by a bare LF
# alone when the input's first line end is one. Also checked: exit code 0,
# nothing on standard error but the notes a run with no terminal writes there
# (the cut lines with the right count, text after a 26), no work file or
# temporary left behind, and (every K-th run, under strace) the
# descriptors still open when the process ends. A sort onto itself of a file
# with cut lines must be refused with exit code 1 and the file left as it was.
#
# Usage: bench/soak.sh [--count N] [--seed S] [--binary PATH] [--strace-every K]
#                      [--only I] [--keep]
#   --count N         sorts to run (default 300)
#   --seed S          seed of the whole soak (default 1); run I of seed S is
#                     always the same files and keys
#   --binary PATH     the program to soak (default: the release build, made
#                     in build-soak)
#   --strace-every K  every K-th run under strace (default 25; 0: never)
#   --only I          run I alone (to replay a failure)
#   --keep            keep the directories of failing runs
# Ends with a summary line and exit code 1 when any run failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$binary" ]; then
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$root/build-soak" -DTAVIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build-soak" -j"$(nproc)" --target tavix >/dev/null
  binary="$root/build-soak/tavix"
fi
exec python3 - "$binary" "${args[@]}" <<'PYTHON'
import argparse, os, random, re, resource, shutil, subprocess, sys, tempfile, time

parser = argparse.ArgumentParser(prog="soak.sh")
parser.add_argument("binary")
parser.add_argument("--count", type=int, default=300)
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--strace-every", type=int, default=25)
parser.add_argument("--only", type=int, default=None)
parser.add_argument("--keep", action="store_true")
opts = parser.parse_args()

MAX_LINES = 32767
CAPACITY = 140
UNNAMED = "."  # files with no name (the work file, a new output) are opened by their directory
STRACE = shutil.which("strace") if opts.strace_every > 0 else None

# ---- the files ---------------------------------------------------------------

WORDS = [b"alpha", b"Beta", b"GAMMA", b"delta", b"Zebra", b"apple", b"Apple", b"mango",
         b"kiwi", b"x", b"", b"0042", b"-7", b"zz top", b"{[|]}", b"~tilde"]
UTF8 = [c.encode("utf-8") for c in ("a", "Z", " ", "\u00e9", "\u00df", "\u20ac", "\u4e2d",
                                    "\U0001f600")]
ANY = bytes(b for b in range(256) if b not in (10, 13, 26))  # a CR or LF would end the line

def line_length(r):
    pick = r.random()
    if pick < 0.70: return r.randint(0, 60)
    if pick < 0.85: return r.randint(61, 139)
    if pick < 0.92: return r.choice((139, 140, 141, 142))
    return r.randint(143, 400)

def make_line(r, style):
    n = line_length(r)
    if style == "words":
        out = bytearray()
        while len(out) < n:
            w = bytearray(r.choice(WORDS))
            for i, c in enumerate(w):  # mixed case
                if 97 <= c <= 122 and r.random() < 0.3: w[i] = c - 32
                elif 65 <= c <= 90 and r.random() < 0.3: w[i] = c + 32
            out += w + b" "
        return bytes(out[:n])
    if style == "letters":
        return bytes(r.choice(b"aAbBcCzZ ") for _ in range(n))
    if style == "utf8":  # characters of 1 to 4 bytes, the last one perhaps cut short
        out = b""
        while len(out) < n: out += r.choice(UTF8)
        return out[:n]
    return bytes(r.choice(ANY) for _ in range(n))

def make_file(r):
    """Returns (bytes, description)."""
    pick = r.random()
    if pick < 0.05: lines = r.randint(0, 2)
    elif pick < 0.12: lines = MAX_LINES
    else: lines = int(round(2 ** r.uniform(0, 15))) % (MAX_LINES + 1)
    style = r.choice(("words", "words", "letters", "utf8", "any"))
    ends = r.choice(("crlf", "crlf", "cr", "lf", "mixed"))
    parts = []
    for k in range(lines):
        parts.append(make_line(r, style))
        end = ends if ends != "mixed" else r.choice(("crlf", "cr", "lf", "crlf"))
        parts.append({"crlf": b"\r\n", "cr": b"\r", "lf": b"\n"}[end])
    if parts and r.random() < 0.5:
        parts.pop()  # the last line without a line end
    data = b"".join(parts)
    marked = data and r.random() < 0.05
    if marked:  # a 26 ends the text; what follows is never read
        at = r.randint(0, len(data))
        data = data[:at] + b"\x1a" + data[at:] + b"junk\r\nmore\x1a\r\n"
    return data, f"{lines} lines of {style}, {ends} ends{', a 26 inside' if marked else ''}"

# ---- the expected order, read plainly -------------------------------------------

def cut_at(line):
    """Where a line longer than 140 bytes is cut: 140, or the start of a valid
    UTF-8 character that holds bytes 140 and 141."""
    start = CAPACITY - 1
    while start > CAPACITY - 4 and (line[start] & 0xC0) == 0x80: start -= 1
    lead = line[start]
    length = (2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else
              4 if 0xF0 <= lead <= 0xF4 else 0)
    if length == 0 or start + length <= CAPACITY or start + length > len(line): return CAPACITY
    try:
        line[start:start + length].decode("utf-8")  # strict: no overlong form, no surrogate
    except UnicodeDecodeError:
        return CAPACITY
    return start

def text_lines(data):
    """A line ends at 13, one 10 right after it going with it, or at a 10 alone;
    a line keeps its first 140 characters, less a UTF-8 character the cut would
    split; a last line without a line end is a line; nothing after the first 26
    is read. Returns the lines, how many were cut, and whether the first line
    end is a bare 10."""
    end = data.find(b"\x1a")
    if end < 0: end = len(data)
    lines, cut, first, pos = [], 0, None, 0
    while pos < end:
        stops = [at for at in (data.find(b"\r", pos, end), data.find(b"\n", pos, end)) if at >= 0]
        stop = min(stops) if stops else end
        line = data[pos:stop]
        if len(line) > CAPACITY:
            cut += 1
            line = line[:cut_at(line)]
        lines.append(line)
        if not stops: break
        if first is None: first = data[stop]
        pos = stop + 1
        if data[stop] == 13 and pos < end and data[pos] == 10: pos += 1
    return lines, cut, first == 10

def key(line, column):
    blanks = min(column - 1, len(line))
    return b" " * blanks + line[blanks:].upper()  # bytes.upper folds a..z only

def check_output(out, expected, column, bare):
    if bare:
        if b"\x1a" in out: return "an output of bare line feeds holds a 26"
        if out and not out.endswith(b"\n"): return "the last line has no LF"
        got = out.split(b"\n")[:-1]
    else:
        if not out or out[-1] != 26: return "the output does not end with 26"
        if out.count(b"\x1a") != 1: return "the output holds more than one 26"
        body = out[:-1]
        if body and not body.endswith(b"\r\n"): return "the last line has no CR LF"
        got = body.split(b"\r\n")[:-1] if body else []
    if len(got) != len(expected): return f"{len(got)} lines written, {len(expected)} expected"
    if sorted(got) != sorted(expected): return "the lines written are not those of the input"
    keys = [key(l, column) for l in got]
    for i in range(1, len(keys)):
        if keys[i] < keys[i - 1]: return f"out of key order at line {i + 1}"
    return None

# ---- descriptors ------------------------------------------------------------------

OPEN = re.compile(r'^(\d+)\s+(?:open|openat)\(.*?"([^"]*)".*\)\s+=\s+(\d+)')
CLOSE = re.compile(r'^(\d+)\s+close\((\d+)\)\s+=\s+0')

def open_at_exit(trace_path):
    """Descriptors above 2 that the traced processes opened and never closed."""
    held = {}
    with open(trace_path, errors="replace") as f:
        for line in f:
            m = OPEN.match(line)
            if m:
                held[(m.group(1), int(m.group(3)))] = m.group(2)
                continue
            m = CLOSE.match(line)
            if m: held.pop((m.group(1), int(m.group(2))), None)
    return sorted(set(path for (pid, fd), path in held.items() if fd > 2))

# ---- memory ---------------------------------------------------------------------------

def data_limit(limit):
    """A preexec step that sets the soft data-size limit (None: unlimited)."""
    if limit is None: return None
    def apply():
        hard = resource.getrlimit(resource.RLIMIT_DATA)[1]
        resource.setrlimit(resource.RLIMIT_DATA, (limit, hard))
    return apply

def least_data_limit(base):
    """The smallest data-size limit (bytes) under which a one-line file sorts."""
    workdir = tempfile.mkdtemp(prefix="calibrate-", dir=base)
    with open(os.path.join(workdir, "in.txt"), "wb") as f: f.write(b"one\r\n")
    def sorts(limit):
        done = subprocess.run(["setsid", "-w", opts.binary, "in.txt", "out.txt"], input=b"1\r",
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=workdir,
                              preexec_fn=data_limit(limit), timeout=60)
        out = os.path.join(workdir, "out.txt")
        sorted_whole = os.path.exists(out) and open(out, "rb").read() == b"one\r\n\x1a"
        return done.returncode == 0 and done.stderr == b"" and sorted_whole
    low, high = 64 << 10, 256 << 20
    if not sorts(high): sys.exit("soak: the binary does not sort a one-line file")
    while high - low > 1024:
        middle = (low + high) // 2
        if sorts(middle): high = middle
        else: low = middle
    shutil.rmtree(workdir)
    return high

# ---- one run -------------------------------------------------------------------------

def refused_entries(r):
    return r.choice((b"0\r", b"142\r", b"-5\r", b"65548\r", b"  \r300\r"))

def one_run(i, base, least_limit):
    r = random.Random(opts.seed * 1000003 + i)
    data, what = make_file(r)
    limit = None
    if r.random() < 0.2:  # a few small pages: 3 slots of a few records up to all 11
        extra = r.choice((0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 768))
        limit = least_limit + ((8 + extra) << 10)
        what += f", data limit +{8 + extra} KiB"
    column = r.randint(1, 141)
    onto_itself = r.random() < 0.1
    typed = (refused_entries(r) if r.random() < 0.03 else b"") + b"%d\r" % column
    expected, cut, bare = text_lines(data)
    refused = onto_itself and cut > 0  # the cut tails would be lost
    workdir = tempfile.mkdtemp(prefix=f"run{i}-", dir=base)
    with open(os.path.join(workdir, "in.txt"), "wb") as f: f.write(data)
    output = "in.txt" if onto_itself else "out.txt"
    command = ["setsid", "-w", opts.binary, "in.txt", output]  # no terminal at all
    traced = (STRACE is not None and opts.strace_every > 0 and i % opts.strace_every == 0
              and limit is None)  # strace itself would live under the limit
    trace = os.path.join(base, f"trace{i}.txt")
    if traced:
        command = [STRACE, "-f", "-qq", "-e", "trace=open,openat,close", "-o", trace] + command
    screen_path = os.path.join(base, f"screen{i}.txt")
    with open(screen_path, "wb") as screen:
        done = subprocess.run(command, input=typed, stdout=subprocess.DEVNULL, stderr=screen,
                              cwd=workdir, preexec_fn=data_limit(limit), timeout=600)
    screen = open(screen_path, "rb").read().decode("utf-8", "replace")
    problems = []
    if done.returncode != (1 if refused else 0): problems.append(f"exit code {done.returncode}")
    out_path = os.path.join(workdir, output)
    out = open(out_path, "rb").read() if os.path.exists(out_path) else b""
    if refused:
        if out != data: problems.append("the refused input changed")
        if "Lines longer than 140 characters: file not replaced" not in screen:
            problems.append("no refusal on the screen")
    else:
        problem = check_output(out, expected, column, bare)
        if problem: problems.append(problem)
        # Standard error holds the notes only, one line each.
        messages = screen.splitlines()
        noted = [m for m in messages if m.startswith("tavix: Lines cut to 140 characters: ")]
        if noted != ([f"tavix: Lines cut to 140 characters: {cut}"] if cut else []):
            problems.append(f"notes {noted or 'no cut lines'}, {cut} cut")
        others = [m for m in messages
                  if m not in noted and m != "tavix: Text after character 26 not sorted"]
        if others: problems.append(f"standard error says {others}")
    left = sorted(set(os.listdir(workdir)) - {"in.txt", "out.txt"})
    if left: problems.append(f"left behind: {left}")
    descriptors = []
    if traced:
        for path in open_at_exit(trace):
            name = os.path.basename(path)
            if path == UNNAMED or name == output or ".tavix-" in name:
                problems.append(f"{path} still open at exit")
            else:
                descriptors.append(path)
    if problems and opts.keep:
        shutil.copy(screen_path, os.path.join(workdir, "screen.txt"))
    else:
        shutil.rmtree(workdir)
    os.unlink(screen_path)
    if traced: os.unlink(trace)
    return dict(lines=len(expected), bytes=len(data), what=what, column=column,
                limited=limit is not None,
                onto_itself=onto_itself, problems=problems, traced=traced,
                descriptors=descriptors, workdir=workdir)

# ---- the soak ----------------------------------------------------------------------------

base = tempfile.mkdtemp(prefix="tavix-soak-")
least_limit = least_data_limit(base)
runs = [opts.only] if opts.only is not None else range(opts.count)
start = time.monotonic()
failures, total_lines, total_bytes, traced_runs, limited_runs = 0, 0, 0, 0, 0
others_open = set()
for i in runs:
    result = one_run(i, base, least_limit)
    total_lines += result["lines"]
    total_bytes += result["bytes"]
    traced_runs += result["traced"]
    limited_runs += result["limited"]
    others_open.update(result["descriptors"])
    if result["problems"]:
        failures += 1
        print(f"run {i} FAILED ({result['what']}, column {result['column']}"
              f"{', onto itself' if result['onto_itself'] else ''}): "
              + "; ".join(result["problems"])
              + (f" [kept in {result['workdir']}]" if opts.keep else ""), flush=True)
elapsed = time.monotonic() - start
if not os.listdir(base): os.rmdir(base)
count = len(runs)
print(f"soak: {count} sorts, {total_lines} lines ({total_bytes} bytes of input) in "
      f"{elapsed:.1f} s; {limited_runs} under a data-size limit (the least that sorts: "
      f"{least_limit >> 10} KiB); {traced_runs} under strace"
      + (f", open at exit besides the standard ones: {sorted(others_open)}" if others_open else ""))
print(f"soak: {count - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
PYTHON
