#!/usr/bin/env python3
"""Script-level fuzzer for Brindle.

It runs a walker script in the real binary to learn what a script reaches under Lib (entries,
classes and their members, by reflection), generates random programs from fixed seeds that
construct those classes and call their members with hostile arguments, runs each program as a
small project in the (sanitizer) build of brindle, headless, with a time-out, and sorts the
outcome: ok, hang (stopped at the time-out: sent SIGTERM, and killed if that does not end it),
or crash (a signal, a sanitizer report, or an exit code that is not the program's own). A crashing program is minimised by delta debugging over
its statements and saved as a small script under the findings folder.

    fuzz.py --binary build-asan/brindle --seconds 120 --seed 1 --jobs 2 --findings DIR
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXIT_CODE = 37  # the code the programs end with (epilogue.lua)
SIGTERM_GRACE = 10  # seconds a program at its time-out has to end on SIGTERM
TERMINATED = b"Unhandled Exception - Terminated"
CONFIG = ('<?xml version="1.0" encoding="utf-8"?>\n'
          '<project startPath="/Main.lua" title="Fuzz" />\n')

# Members that would leave the sandbox of one short run: ending or restarting it, opening a
# browser, starting processes, touching files outside the run's folder, or opening network
# connections and ports (and waiting on them without end).
DENY = re.compile(r"^(exit|restart|getURL|launchBrowser|navigateToURL|openURL|command|"
                  r"execute|spawn|Process|deleteFile|deleteDirectory|rename|createDirectory|"
                  r"saveContent|saveBytes|write.*|copy|save|browse.*|sleep|delay|"
                  r"connect|bind|accept|waitForRead|"
                  r"request|customRequest|requestUrlEncoded|requestJSON|getRequestToken|"
                  r"getAccessToken1|getAccessToken2|refreshAccessToken)$", re.I)


def read(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


PRELUDE = read("prelude.lua")
EPILOGUE = read("epilogue.lua")


def program(statements):
    # Each statement runs protected, its arguments included, so that no script error ends the
    # program before its epilogue.
    body = "\n".join("X(function() %s end)" % s for s in statements)
    return PRELUDE + "\n-- statements\n" + body + "\n-- end\n" + EPILOGUE


class Runner:
    """Runs programs in folders of its own, one folder per worker slot."""

    def __init__(self, binary, timeout, root):
        self.binary = os.path.abspath(binary)
        self.timeout = timeout
        self.root = root
        self.slots = []
        self.lock = threading.Lock()
        self.free = []
        shipped = os.path.join(os.path.dirname(self.binary), "assets")
        self.shipped = shipped

    def _slot(self):
        with self.lock:
            if self.free:
                return self.free.pop()
            d = os.path.join(self.root, "run%d" % len(self.slots))
            self.slots.append(d)
        os.makedirs(os.path.join(d, "assets", "project"), exist_ok=True)
        for name in os.listdir(self.shipped):
            if name in ("project", "config.xml"):
                continue
            src = os.path.join(self.shipped, name)
            dst = os.path.join(d, "assets", name)
            if os.path.isdir(src):
                shutil.copytree(src, dst, dirs_exist_ok=True)
            else:
                shutil.copy(src, dst)
        with open(os.path.join(d, "assets", "config.xml"), "w") as f:
            f.write(CONFIG)
        exe = os.path.join(d, "brindle")
        try:
            os.link(self.binary, exe)
        except OSError:
            shutil.copy(self.binary, exe)
        return d

    def run(self, source, timeout=None):
        d = self._slot()
        try:
            # Files a program made are not kept for the next one.
            proj = os.path.join(d, "assets", "project")
            shutil.rmtree(proj, ignore_errors=True)
            os.makedirs(proj)
            with open(os.path.join(proj, "Main.lua"), "w", encoding="utf-8") as f:
                f.write(source)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env["ASAN_OPTIONS"] = ("detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:"
                                   "handle_abort=1:detect_stack_use_after_return=0")
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
            out_path = os.path.join(d, "out.txt")
            start = time.monotonic()
            with open(out_path, "wb") as out:
                p = subprocess.Popen([os.path.join(d, "brindle")], cwd=d, env=env, stdout=out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
                hung = False
                unended = False
                ended = None
                limit = start + (timeout or self.timeout)
                # An instance ended by an unhandled error leaves the process up with no script
                # in it: the program is over then, and the run is ended a moment later.
                scanned = 0
                while p.poll() is None:
                    now = time.monotonic()
                    if ended is None:
                        found, scanned = search(out_path, TERMINATED, scanned)
                        if found:
                            ended = now
                    if ended is not None and now > ended + 1.0:
                        p.kill()
                        p.wait()
                        break
                    if now > limit:
                        # At its time-out a program is asked to end as a user would (SIGTERM);
                        # only a run that does not end then is killed, and is the runtime's hang.
                        hung = True
                        p.terminate()
                        try:
                            p.wait(SIGTERM_GRACE)
                        except subprocess.TimeoutExpired:
                            unended = True
                            p.kill()
                            p.wait()
                        break
                    time.sleep(0.05)
            took = time.monotonic() - start
            with open(out_path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
            if ended is not None and p.returncode == -signal.SIGKILL:
                p.returncode = EXIT_CODE  # ended by the fuzzer, after the script's end
            outcome = classify(p.returncode, hung, text)
            if outcome[0] == "hang":
                outcome = ("hang", "not ended by SIGTERM" if unended else "ended by SIGTERM")
            return outcome, took, text
        finally:
            with self.lock:
                self.free.append(d)


def search(path, text, start):
    """Whether `text` is in the file from byte `start` on, and where the next search starts (a
    long message after the text must not hide it)."""
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read()
    if text in data:
        return True, start
    return False, max(start, start + len(data) - len(text) + 1)


SAN = re.compile(r"(ERROR: AddressSanitizer: [\w-]+|ERROR: LeakSanitizer: [\w ]+|"
                 r"runtime error: [^\n]*|WARNING: AddressSanitizer[^\n]*|"
                 r"AddressSanitizer:DEADLYSIGNAL|terminate called[^\n]*|"
                 r"ERROR: AddressSanitizer: stack-overflow)")
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S*/src/\S+)")


def classify(code, hung, text):
    """Returns ("ok", None), ("hang", None) or ("crash", signature)."""
    m = SAN.search(text)
    if m:
        kind = m.group(1)
        if kind.startswith("runtime error"):
            line = text[:m.start()].rsplit("\n", 1)[-1]
            where = re.sub(r":(\d+):\d+:$", r":\1", line.strip())
            return "crash", "ubsan " + os.path.basename(where) + ": " + re.sub(r"0x[0-9a-f]+|\d+", "N", kind)
        frame = FRAME.search(text, m.end())
        top = ""
        if frame:
            top = " in " + frame.group(1) + " " + os.path.basename(frame.group(2)).split(":")[0]
        return "crash", re.sub(r"^ERROR: ", "", kind) + top
    if hung:
        return "hang", None  # stopped at its time-out, whatever it did then
    if code is None:
        return "crash", "no exit code"
    if code < 0:
        return "crash", "signal " + signal.Signals(-code).name
    if code != EXIT_CODE:
        if "FUZZ-END" in text and code == 0:
            return "ok", None
        return "crash", "exit code %d" % code
    return "ok", None


def walk(runner):
    outcome, _, text = runner.run(read("walker.lua").replace("Lib.Media.System.exit(0)",
                                                             "Lib.Media.System.exit(%d)" % EXIT_CODE),
                                  timeout=120)
    api = []
    for line in text.splitlines():
        # print() lines carry the trace prefix of the run: the record starts at "API".
        at = line.find("API\t")
        parts = line[at:].split("\t") if at >= 0 else []
        if len(parts) == 4:
            names = [n for n in parts[3].split(",") if n]
            api.append((parts[1], parts[2], names))
    if not api:
        raise SystemExit("the walker listed nothing (%s):\n%s" % (outcome, text[-3000:]))
    return api


class Api:
    def __init__(self, entries):
        self.classes = []   # (path, member names)
        self.statics = []   # (path, static names)
        self.functions = []  # paths
        self.members = set()
        for path, kind, names in entries:
            leaf = path.rsplit(".", 1)[-1]
            names = [n for n in names if not DENY.match(n)]
            if kind == "class":
                self.classes.append((path, names))
                self.members.update(names)
            elif kind == "static":
                self.statics.append((path, names))
            elif kind == "fn" and not DENY.match(leaf):
                self.functions.append(path)
            elif kind == "object":
                self.members.update(names)
        self.members = sorted(self.members)
        self.events = ["enterFrame", "click", "timer", "added", "addedToStage", "removed",
                       "complete", "change", "mouseDown", "keyDown", "exitFrame", "render"]


POOL = 24  # pool slots a program uses


class Generator:
    def __init__(self, api, rng):
        self.api = api
        self.r = rng

    def slot(self):
        return self.r.randrange(0, POOL)

    def string(self):
        r = self.r
        return r.choice([
            '""', '"x"', '"0"', '"-1"', '"1e309"', '"nan"', '"%s%s%n"', '"\\0\\255\\128"',
            '"enterFrame"', '"click"', '"/Main.lua"', '"Main.lua"', '"../../etc/passwd"',
            "longs(%d)" % r.choice([1, 100, 100000]), '"' + "a" * r.randrange(0, 40) + '"',
            '"é€\\u{10FFFF}"', '"\\xff\\xfe"', '"png"', '"jpg"', '"<a b=\\"1\\">"',
            '"::x::"', '"SELECT 1"',
        ])

    def number(self):
        return self.r.choice([
            "0", "1", "-1", "2", "3", "7", "100", "255", "1000", "65536", "-65536", "2^31",
            "-2^31", "2^32", "2^53", "2^63", "-2^63", "math.maxinteger", "math.mininteger",
            "math.huge", "-math.huge", "nan", "0.5", "-0.0", "1e308", "1e-310", "1e9", "12",
            "3.7", "%d" % self.r.randrange(-10, 10000),
        ])

    def function(self, depth):
        r = self.r
        k = r.randrange(8)
        if k == 0:
            return "bad"
        if k == 1:
            return "yielder"
        if k == 2:
            return "gcnow"
        if k == 3:
            return "function(...) return ... end"
        if k == 4:
            return "print"
        if depth > 1:
            return "function() end"
        return "function(...) " + self.call(depth + 1) + " end"

    def value(self, depth=0):
        r = self.r
        k = r.randrange(100)
        if k < 8:
            return "nil"
        if k < 12:
            return r.choice(["true", "false"])
        if k < 32:
            return self.number()
        if k < 46:
            return self.string()
        if k < 66:
            return "P[%d]" % self.slot()
        if k < 72:
            return self.function(depth)
        if k < 75:
            return "deep(%d)" % r.choice([3, 200, 5000])
        if k < 78:
            return "shared(%d)" % r.choice([2, 8, 14])
        if k < 80:
            return "cyc()"
        if k < 82:
            return "meta()"
        if k < 84:
            return "coroutine.create(gcnow)"
        if k < 86:
            return r.choice(["io.stdout", "_G", "string", "debug.getregistry()", "Lib",
                             "Lib.Media", "Lib.Reflect"])
        if k < 92 and depth < 2:
            n = r.randrange(0, 5)
            items = ", ".join(self.value(depth + 1) for _ in range(n))
            if r.random() < 0.5:
                return "{" + items + "}"
            keys = ", ".join("%s = %s" % (r.choice(["x", "y", "name", "a", "length", "_"]),
                                         self.value(depth + 1)) for _ in range(n))
            return "{" + keys + "}"
        if k < 96 and self.api.statics:
            # a value reached through a class's statics or constants
            return "P[%d]" % self.slot()
        return self.number()

    def args(self, depth=0):
        n = self.r.choice([0, 1, 1, 2, 2, 3, 4, 6])
        return "".join(", " + self.value(depth) for _ in range(n))

    def member(self):
        r = self.r
        if self.api.members and r.random() < 0.9:
            return r.choice(self.api.members)
        return r.choice(["__gc", "__index", "__onTimerStart", "__onTimerStop", "parent",
                         "stage", "root", "constructor", "__proto__", "", "0"])

    def call(self, depth=0):
        """One call of a helper of prelude.lua: the body of one statement."""
        r = self.r
        api = self.api
        k = r.randrange(100)
        dst = self.slot()
        if k < 16 and api.classes:
            path, _ = r.choice(api.classes)
            return 'N(%d, "%s"%s)' % (dst, path, self.args(depth))
        if k < 42:
            i = self.slot()
            form = r.choice(["M", "M", "M", "D"])
            return '%s(%d, %d, "%s"%s)' % (form, dst, i, self.member(), self.args(depth))
        if k < 50:
            return 'G(%d, %d, "%s")' % (dst, self.slot(), self.member())
        if k < 58:
            return 'S(%d, "%s", %s)' % (self.slot(), self.member(), self.value(depth))
        if k < 64 and api.functions:
            return 'F(%d, "%s"%s)' % (dst, r.choice(api.functions), self.args(depth))
        if k < 70 and api.statics:
            path, names = r.choice(api.statics)
            if names:
                return 'T(%d, "%s", "%s"%s)' % (dst, path, r.choice(names), self.args(depth))
            return 'G(%d, %d, "_")' % (dst, self.slot())
        if k < 73:
            return 'M(%d, %d, "addEventListener", "%s", %s%s)' % (
                dst, self.slot(), r.choice(api.events), self.function(depth),
                r.choice(["", ", true", ", false, 5, true"]))
        if k < 75:
            return 'M(%d, %d, "addChild", P[%d])' % (dst, self.slot(), self.slot())
        if k < 76:
            return 'M(%d, 0, "%s", P[%d])' % (dst, r.choice(["addChild", "removeChildAt", "removeChild",
                                                            "setChildIndex", "swapChildren"]),
                                             self.slot())
        if depth > 0:
            return 'M(%d, %d, "%s"%s)' % (dst, self.slot(), self.member(), self.args(depth))
        if k < 79:
            return 'UP(%d, "%s", %d, "%s", %d, %d%s)' % (
                self.slot(), self.member(), self.slot(), self.member(), self.slot(),
                r.choice([1, 1, 2, 3]), self.args(1))
        if k < 81:
            return 'GU(%d, %d, "%s", %d)' % (dst, self.slot(), self.member(), r.choice([1, 2, 3]))
        if k < 84:
            return 'FIN(%d, "%s"%s)' % (self.slot(), self.member(), self.args(1))
        if k < 87:
            return 'GC(%d, "%s"%s)' % (self.slot(), self.member(), self.args(1))
        if k < 89:
            return 'MT(%d, %s, "%s"%s)' % (self.slot(), r.choice(["nil", str(self.slot())]),
                                           self.member(), self.args(1))
        if k < 92:
            return 'CO(%s, function() %s; coroutine.yield(); %s end)' % (
                r.choice(["true", "false"]), self.call(1), self.call(1))
        if k < 93:
            return 'CW(%d, "%s"%s)' % (self.slot(), self.member(), self.args(1))
        if k < 94:
            return "LD()"
        if k < 96:
            return "ON(function() %s end)" % self.call(1)
        if k < 97:
            return "HOOK(function() %s end)" % self.call(1)
        if k < 98:
            return r.choice(['collectgarbage("step", 100)', 'collectgarbage("generational")',
                             'collectgarbage("incremental")', "gcnow()", 'collectgarbage("stop")'])
        if k < 99:
            return 'UV(%d, %d, %d, "%s", %d%s)' % (dst, self.slot(), self.slot(), self.member(),
                                                  r.choice([1, 1, 2]), self.args(1))
        return "P[%d] = %s" % (dst, self.value())

    def statements(self, n):
        return [self.call() for _ in range(n)]


def ddmin(items, failing, budget):
    """Delta debugging: a small sublist of `items` for which `failing` still holds."""
    n = 2
    while len(items) >= 2 and budget():
        chunk = max(1, len(items) // n)
        parts = [items[i:i + chunk] for i in range(0, len(items), chunk)]
        reduced = False
        for i in range(len(parts)):
            if not budget():
                break
            rest = [x for j, p in enumerate(parts) if j != i for x in p]
            if rest and failing(rest):
                items, n, reduced = rest, max(n - 1, 2), True
                break
        if not reduced:
            if n >= len(items):
                break
            n = min(len(items), n * 2)
    # one more pass dropping single statements
    i = 0
    while i < len(items) and len(items) > 1 and budget():
        rest = items[:i] + items[i + 1:]
        if failing(rest):
            items = rest
        else:
            i += 1
    return items


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--programs", type=int, default=0, help="stop after this many (0: by time)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--statements", type=int, default=40)
    ap.add_argument("--findings", default="fuzz-findings")
    ap.add_argument("--minimise-seconds", type=float, default=300,
                    help="time for minimising all crashes found")
    ap.add_argument("--summary", help="write the figures as JSON here")
    ap.add_argument("--replay", help="run one saved program and print its outcome")
    opts = ap.parse_args()

    root = tempfile.mkdtemp(prefix="brindle-fuzz-")
    runner = Runner(opts.binary, opts.timeout, root)
    try:
        if opts.replay:
            with open(opts.replay, encoding="utf-8") as f:
                outcome, took, text = runner.run(f.read())
            print(text[-6000:])
            print("outcome: %s %s (%.1f s)" % (outcome[0], outcome[1] or "", took))
            return 1 if outcome[0] == "crash" else 0
        return campaign(opts, runner)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def campaign(opts, runner):
    start = time.monotonic()
    api = Api(walk(runner))
    print("fuzz: %d classes, %d statics, %d functions, %d member names" %
          (len(api.classes), len(api.statics), len(api.functions), len(api.members)), flush=True)
    os.makedirs(opts.findings, exist_ok=True)
    stats = {"seed": opts.seed, "programs": 0, "ok": 0, "hangs": 0,
             "hangs_not_ended_by_sigterm": 0, "crashes": 0,
             "unique_crashes": 0, "statements": opts.statements, "jobs": opts.jobs}
    found = {}
    hangs = []
    deadline = start + opts.seconds

    def make(index):
        rng = random.Random(opts.seed * 1000003 + index)
        return Generator(api, rng).statements(opts.statements)

    def job(index):
        stmts = make(index)
        outcome, took, text = runner.run(program(stmts))
        return index, stmts, outcome, took, text

    index = 0
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        running = set()
        while True:
            more = (time.monotonic() < deadline and
                    (not opts.programs or index < opts.programs))
            while more and len(running) < opts.jobs:
                running.add(pool.submit(job, index))
                index += 1
                more = not opts.programs or index < opts.programs
            if not running:
                break
            done, running = concurrent.futures.wait(running, return_when="FIRST_COMPLETED")
            for fut in done:
                i, stmts, (kind, sig), took, text = fut.result()
                stats["programs"] += 1
                if kind == "ok":
                    stats["ok"] += 1
                elif kind == "hang":
                    stats["hangs"] += 1
                    if sig == "not ended by SIGTERM":
                        stats["hangs_not_ended_by_sigterm"] += 1
                    hangs.append(i)
                    print("fuzz: program %d hung (%s after %.0f s)" % (i, sig, took), flush=True)
                    save(opts.findings, "hang-%d-%d.lua" % (opts.seed, i), stmts,
                         "hang, seed %d, program %d" % (opts.seed, i))
                else:
                    stats["crashes"] += 1
                    print("fuzz: program %d crashed: %s" % (i, sig), flush=True)
                    if sig not in found:
                        found[sig] = (i, stmts, text)
    # Minimise each distinct crash, one after another, within one minimising budget.
    mstart = time.monotonic()
    for sig, (i, stmts, text) in found.items():

        def failing(candidate, sig=sig):
            outcome, _, _ = runner.run(program(candidate))
            return outcome == ("crash", sig)

        def budget(mstart=mstart):
            return time.monotonic() - mstart < opts.minimise_seconds

        small = ddmin(stmts, failing, budget) if failing(stmts) else stmts
        name = "crash-" + hashlib.sha1(sig.encode()).hexdigest()[:10] + ".lua"
        path = save(opts.findings, name, small, "%s; seed %d, program %d" % (sig, opts.seed, i))
        with open(path[:-4] + ".txt", "w", encoding="utf-8") as f:
            f.write(text[-20000:])
        print("fuzz: %s -> %s (%d of %d statements)" % (sig, path, len(small), len(stmts)),
              flush=True)
    stats["unique_crashes"] = len(found)
    stats["seconds"] = round(time.monotonic() - start, 1)
    stats["crash_signatures"] = sorted(found)
    print("fuzz: seed %d: %d programs in %.0f s: %d ok, %d crashes (%d distinct), %d hangs "
          "(%d not ended by SIGTERM)" %
          (opts.seed, stats["programs"], stats["seconds"], stats["ok"], stats["crashes"],
           len(found), stats["hangs"], stats["hangs_not_ended_by_sigterm"]), flush=True)
    if opts.summary:
        with open(opts.summary, "w") as f:
            json.dump(stats, f, indent=2)
    return 1 if found else 0


def save(folder, name, stmts, what):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("-- Found by tests/fuzz/fuzz.py: %s\n" % what)
        f.write(program(stmts))
    return path


if __name__ == "__main__":
    sys.exit(main())
