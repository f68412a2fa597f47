#!/usr/bin/env python3
"""Runs two lintrove-cli binaries side by side over the fixtures of the test
suite and fails when their reports, JSON, SARIF, JUnit and Markdown files,
settings files, the other files they leave, standard output, standard error or
exit statuses differ by one byte.

    tests/identical/compare-fixtures.py OLD-CLI NEW-CLI [--build DIR]
        [--fixtures DIR] [--work DIR] [--jobs N] [--only REGEX]

First the tests of the build (default build/default) run once under ctest with
LINTROVE_EXPORT_FIXTURES set, which leaves every run of lintrove-cli they make
as a fixture (tests/support/fixture_export.h): its command line, environment,
the test's files as they were just before the run, and the fixture sites it
could reach. --fixtures DIR takes fixtures collected before instead.

Each fixture then runs with OLD, then with NEW, at the same paths: the test's
temporary folders made again (same length, same parent) from the copy, the
sites served again by fixture_replay on 127.0.0.1 with their counts started
afresh (the tests' own FixtureSite, so every answer goes out as it did), and
what a server with handlers of its own answered during the run given again,
request by request (without its delays); the command line, the environment
and the files get the new folders' paths and the new ports. A fixture site that no run of lintrove-cli reached
(the in-process tests of the engine and the dialog) runs in two modes of its
own from the first address the test asked of it: the start alone, and
--everything with every output; so does a run the test made through the main
dialog in its own process (CrawlFixture::Run), from its address, its files laid
out again and drive C: mapped to them. Left out of the comparison, as in
compare-cli.sh: the report's date line, the clock in the JUnit and SARIF files,
the sealed password's nonce, when the cache of answers kept each answer.

What could not run is counted and said: fixtures whose test used something a
replay cannot give again (a bare socket server, a forward proxy, answers that
change as requests come, a streamed answer of a recorded server, a signal sent
or a look at the process mid-run, a folder the test watches with inotify, a
file system mounted inside the test's folder), fixtures that use an option OLD
does not list in its --help while NEW does (the modes of a site fixture leave
such options out instead, and say so), site fixtures whose run outlasts
the time limit, and fixtures whose outputs differ between two runs of OLD
itself (their timing decides: "unstable"). A replay whose NEW run ends with
another exit status than the test saw (the test ran NEW's tree) is listed as
"unfaithful": the comparison still holds, but the fixture was not given again
whole. The outputs of every run that differed are kept under WORK/differing.
Exits 1 on any difference, 2 when the fixtures cannot be collected. Takes some
minutes (ctest once, then about 600 fixtures); not part of make test, since it
needs an older binary.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import string
import subprocess
import sys
import tempfile
import threading
from collections import Counter
from pathlib import Path

TREE = Path(__file__).resolve().parents[2]


def raw(text):
    """The bytes the export wrote as code points below 256."""
    return text.encode("latin-1")


def load(path):
    with open(path, encoding="ascii") as f:
        return json.load(f)


# --- collecting --------------------------------------------------------------

def collect(build, into, jobs):
    into.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, LINTROVE_EXPORT_FIXTURES=str(into))
    print(f"collecting the fixtures: ctest in {build} with LINTROVE_EXPORT_FIXTURES={into}", flush=True)
    r = subprocess.run(["ctest", "--test-dir", str(build), "-j", str(jobs), "--timeout", "600"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    tail = [line for line in r.stdout.splitlines() if "tests passed" in line or "***" in line or "Failed" in line]
    for line in tail[-12:]:
        print("  ctest: " + line.strip())
    if r.returncode != 0:
        print("  (a failing test still leaves the fixtures of its runs; they are compared all the same)")


def fixtures_in(root):
    return sorted(p.parent for p in root.glob("*/*/run.json"))


# --- options OLD does not know -----------------------------------------------

def listed_options(binary):
    try:
        r = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=30, env={"PATH": "/usr/bin:/bin", "LANG": "C"})
    except (OSError, subprocess.TimeoutExpired):
        return set()
    return set(re.findall(rb"(?<![\w-])(--[a-z][a-z0-9-]*)", r.stdout))


# --- one fixture, one binary ---------------------------------------------------

TIME_ATTR = re.compile(rb' (time|timestamp)="[^"]*"')
SARIF_TIME = re.compile(rb'"(start|end)TimeUtc": "[^"]*"')
SEALED = re.compile(rb"^szPass=enc1:.+$", re.M)
# The shards' JSON: when each shard ran and how long it took.
ELAPSED = re.compile(rb'"elapsed_seconds": [0-9.eE+-]+')
SHARD_TIME = re.compile(rb'"start_time_utc": "[^"]*"')


def mask_cache(data):
    lines = data.split(b"\n")
    blocks, cur = [], None
    for line in lines[1:]:
        f = line.split(b"\t")
        if f[0] == b"U" and len(f) > 2:
            f[2] = b"TIME"
            cur = [b"\t".join(f)]
            blocks.append(cur)
        elif f[0] == b"R" and cur is not None:
            cur.append(line)
        elif line:
            cur = None
            blocks.append([line])
    return lines[0] + b"\n" + b"\n".join(sorted(b"\n".join(b) for b in blocks))


def mask(name, data):
    if name == "secret.key":
        # The key that seals the stored password: random, made on first use.
        return b"<a random key of %d bytes>" % len(data)
    if data.startswith(b"lintrove-cache"):
        return mask_cache(data)
    if name.upper().endswith(".LOG"):
        # The report's first line says when it was written.
        first, nl, rest = data.partition(b"\n")
        return re.sub(rb", .*$", b", DATE", first, count=1, flags=re.S) + nl + rest
    data = TIME_ATTR.sub(rb' \1="TIME"', data)
    data = SARIF_TIME.sub(rb'"\1TimeUtc": "TIME"', data)
    data = ELAPSED.sub(b'"elapsed_seconds": TIME', data)
    data = SHARD_TIME.sub(b'"start_time_utc": "TIME"', data)
    return SEALED.sub(b"szPass=enc1:SEALED", data)


def same_length_dir(original):
    """A fresh folder beside `original` whose path is as long as its own."""
    parent, base = os.path.split(original)
    keep = max(0, len(base) - 6)
    for _ in range(100):
        name = base[:keep] + "".join(random.choices(string.ascii_letters + string.digits, k=len(base) - keep))
        path = os.path.join(parent or "/tmp", name)
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    raise RuntimeError("no free folder name beside " + original)


class Replay:
    """A fixture made ready to run: its folders, its sites, its command."""

    def __init__(self, fixture, work, build):
        self.fixture = fixture
        self.run = load(fixture / "run.json")
        self.work = work
        self.build = build
        self.server = None
        self.ports = {}
        self.roots = []

    def start(self):
        if self.run["sites"] or self.run.get("records"):
            portfile = self.work / "ports"
            self.server = subprocess.Popen([str(self.build / "fixture_replay"), str(self.fixture), str(portfile)],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            for _ in range(200):
                if portfile.exists() or self.server.poll() is not None:
                    break
                threading.Event().wait(0.05)
            if not portfile.exists():
                raise RuntimeError("fixture_replay did not start")
            for line in portfile.read_text().split("\n"):
                if line:
                    a, b = line.split()
                    self.ports[a.encode()] = b.encode()
        self.roots = [same_length_dir(r) for r in self.run.get("roots", [])]

    def stop(self):
        if self.server:
            self.server.stdin.close()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        for r in self.roots:
            shutil.rmtree(r, ignore_errors=True)

    def swap(self, data):
        for k, old in enumerate(self.run.get("roots", [])):
            data = data.replace(raw(old), self.roots[k].encode())
        for a, b in self.ports.items():
            for host in (b"127.0.0.1:", b"localhost:"):
                data = re.sub(re.escape(host + a) + rb"(?![0-9])", host + b, data)
        return data

    def unswap(self, data):
        for k, root in enumerate(self.roots):
            data = data.replace(root.encode(), b"<FOLDER%d>" % k)
        return data

    def lay_out(self):
        """The test's folders as they were just before its run."""
        for k, root in enumerate(self.roots):
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(self.fixture / "roots" / str(k), root, symlinks=True)
            for dirpath, dirs, files in os.walk(root):
                for f in files + dirs:
                    p = os.path.join(dirpath, f)
                    if os.path.islink(p):
                        # A link into the test's folders points into the new ones.
                        target = os.fsencode(os.readlink(p))
                        if self.swap(target) != target:
                            os.unlink(p)
                            os.symlink(self.swap(target), p)
                        continue
                    if not os.path.isfile(p):
                        continue
                    with open(p, "rb") as fh:
                        data = fh.read()
                    swapped = self.swap(data)
                    if swapped != data:
                        st = os.stat(p)
                        with open(p, "wb") as fh:
                            fh.write(swapped)
                        os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
        home = self.work / "home"
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir()
        if self.server:
            self.server.stdin.write("reset\n")
            self.server.stdin.flush()
            self.server.stdout.readline()

    def command(self, binary, mode):
        """argv, environment, folder and time limit of a run of `binary`."""
        run = self.run
        home = str(self.work / "home")
        if run["kind"] in ("site", "start"):
            settings = os.path.join(home, "settings.ini")
            argv = [binary, "--settings", settings] + mode + [self.swap(raw(run["start"])).decode("latin-1")]
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": home + "/.config", "LANG": "C.UTF-8",
                   "no_proxy": "*", "http_proxy": "", "https_proxy": ""}
            for name, value in run.get("env", []):
                if name.startswith("LINTROVE_DRIVE_"):
                    # A run of the dialog names its files on drive C: as the test mapped it.
                    env[name] = self.swap(raw(value)).decode("latin-1")
            return argv, env, home, 60, False
        argv = [self.swap(raw(a)) for a in run["argv"]]
        program = argv[0]
        if any(program.startswith(r.encode() + b"/") for r in self.roots):
            # The test ran a copy of the program inside its folder.
            shutil.copy2(binary, program)
        else:
            argv[0] = binary.encode()
        env = {b"PATH": b"/usr/bin:/bin"}
        for name, value in run["env"]:
            env[raw(name)] = self.swap(raw(value))
        for name in (b"HOME", b"XDG_CONFIG_HOME"):
            # Never the real home of whoever runs the comparison.
            if name in env and not any(env[name].startswith(r.encode()) for r in self.roots):
                env[name] = home.encode() + (b"/.config" if name == b"XDG_CONFIG_HOME" else b"")
        if b"HOME" not in env:
            env[b"HOME"] = home.encode()
        cwd = self.swap(raw(run["cwd"])) if run["cwd"] else home.encode()
        return argv, env, cwd, run.get("timeout", 60), run.get("close_stdout", False)

    def outputs(self, binary, mode):
        """What one run of `binary` leaves: path -> bytes, masked."""
        self.lay_out()
        # The program runs from a folder of its own, a link to it: what a
        # binary keeps beside itself (an older one its settings file) is
        # neither shared between runs nor left beside the real one.
        bindir = self.work / "bin"
        shutil.rmtree(bindir, ignore_errors=True)
        bindir.mkdir()
        program = str(bindir / "lintrove-cli")
        try:
            os.link(binary, program)
        except OSError:
            shutil.copy2(binary, program)
        argv, env, cwd, timeout, close_stdout = self.command(program, mode)
        if self.run["kind"] in ("site", "start"):
            Path(cwd, "settings.ini").write_text("[Init]\nLogNumber=3\n")
        out = {}
        try:
            if close_stdout:
                r_end, w_end = os.pipe()
                p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=w_end,
                                     stderr=subprocess.PIPE)
                os.close(w_end)
                os.close(r_end)
                err = p.communicate(timeout=timeout)[1]
                std = b""
            else:
                p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                std, err = p.communicate(timeout=timeout)
            status = str(p.returncode).encode()
        except subprocess.TimeoutExpired:
            p.kill()
            std, err = p.communicate()
            status = b"killed after the time limit"
        out["(status)"] = status
        skip = {argv[0]} if isinstance(argv[0], bytes) else set()
        dated = set()
        skip.add(program.encode())
        names = ["<FOLDER%d>" % k for k in range(len(self.roots))] + ["<HOME>", "<BESIDE-THE-PROGRAM>"]
        for k, root in enumerate(self.roots + [str(self.work / "home"), str(bindir)]):
            for dirpath, _, files in os.walk(root):
                for f in files:
                    p = os.path.join(dirpath, f)
                    if p.encode() in skip or not os.path.isfile(p) or os.path.islink(p):
                        continue
                    rel = names[k] + p[len(root):]
                    try:
                        with open(p, "rb") as fh:
                            data = fh.read()
                    except OSError as e:
                        out[rel] = ("unreadable: %s" % e).encode()
                        continue
                    if f.upper().endswith(".LOG"):
                        dated.add(data.partition(b"\n")[0])
                    out[rel] = self.unswap(mask(f, data))
        # A report printed says when it was written as the file does.
        for line in dated:
            masked = mask("x.LOG", line)
            std, err = std.replace(line, masked), err.replace(line, masked)
        out["(stdout)"] = self.unswap(std)
        out["(stderr)"] = self.unswap(err)
        return out


SITE_MODES = {
    "start": ["--timeout", "5"],
    "everything": ["--timeout", "5", "--everything", "--image-sizes", "--fragments", "--json", "q.json",
                   "--sarif", "q.sarif", "--junit", "q.xml", "--markdown", "q.md"],
}


def differing(a, b):
    return sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))


def excerpt(name, a, b):
    x, y = a.get(name), b.get(name)
    if x is None or y is None:
        return f"    {name}: only in {'NEW' if x is None else 'OLD'}"
    xs, ys = x.split(b"\n"), y.split(b"\n")
    for i, (l1, l2) in enumerate(zip(xs, ys)):
        if l1 != l2:
            return f"    {name} line {i + 1}:\n      OLD {l1[:200]!r}\n      NEW {l2[:200]!r}"
    return f"    {name}: OLD has {len(xs)} lines, NEW {len(ys)}"


def keep(outputs, into):
    """One run's outputs as files, for a look at what differs."""
    for name, data in outputs.items():
        path = into / name.replace("<", "").replace(">", "").lstrip("/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def compare(fixture, old, new, work, build, old_opts, new_opts, kept):
    """[(label, verdict, detail)] for the fixture's run or modes."""
    run = load(fixture / "run.json")
    label = f"{fixture.parent.name}/{fixture.name}"
    if run.get("unreplayable"):
        return [(label, "skipped", "; ".join(sorted(set(run["unreplayable"]))))]
    for rec in run.get("records", []):
        if not (fixture / rec["file"]).exists():
            return [(label, "skipped", "the answers of a server with handlers of its own were not recorded")]
        if any(e["streamed"] for e in load(fixture / rec["file"])["exchanges"]):
            return [(label, "skipped", "a server with handlers of its own streamed an answer, "
                                       "which a recording does not keep")]
    modes = {"": []} if run["kind"] == "cli" else SITE_MODES
    results = []

    def newer(args):
        used = {a.split(b"=")[0] for a in args if a.startswith(b"--")}
        return sorted(o.decode() for o in used if o in new_opts and o not in old_opts)

    unknown = newer([raw(a) for a in run.get("argv", [])[1:]]) if run["kind"] == "cli" else []
    if unknown:
        return [(label, "skipped", "uses an option OLD does not know: " + ", ".join(unknown))]
    work.mkdir(parents=True, exist_ok=True)
    replay = Replay(fixture, work, build)
    try:
        replay.start()
        for name, mode in modes.items():
            here = label + (f" [{name}]" if name else "")
            unknown = newer([m.encode() for m in mode])
            if unknown:
                # The modes' options are ours: those OLD lacks are left out for both.
                mode = [m for m in mode if m not in unknown]
                here += " without " + ", ".join(unknown)
            a = replay.outputs(old, mode)
            if a["(status)"].startswith(b"killed") and run["kind"] != "cli":
                results.append((here, "skipped", "outlasts the time limit (the in-process test cut it short)"))
                continue
            b = replay.outputs(new, mode)
            diff = differing(a, b)
            seen = fixture / "status"
            if run["kind"] == "cli" and seen.exists() and seen.read_bytes().strip() != b["(status)"]:
                # The test ran this tree's build: its replay should end as it did.
                results.append((here, "unfaithful", "the test saw exit %s, its replay with NEW exit %s" %
                                (seen.read_text().strip(), b["(status)"].decode())))
            if not diff:
                results.append((here, "same", f"exit {a['(status)'].decode()}, {len(a) - 3} files"))
                continue
            again = replay.outputs(old, mode)
            where = kept / here.replace("/", "_").replace(" ", "")
            for which, outputs in (("old", a), ("new", b), ("old-again", again)):
                keep(outputs, where / which)
            if differing(a, again):
                results.append((here, "unstable", "differs between two runs of OLD: " +
                                ", ".join(differing(a, again))))
                continue
            results.append((here, "DIFFERS", "\n".join(excerpt(n, a, b) for n in diff[:6])))
    except Exception as e:  # a fixture that cannot be laid out is said, not hidden
        results.append((label, "skipped", f"the replay failed: {e}"))
    finally:
        replay.stop()
        shutil.rmtree(work, ignore_errors=True)
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--build", default=str(TREE / "build" / "default"))
    ap.add_argument("--fixtures", help="fixtures collected before (no ctest run)")
    ap.add_argument("--work", help="where the fixtures are collected (default: a new folder in /tmp)")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "6")))
    ap.add_argument("--only", help="only the fixtures whose Suite.Test/run matches this expression")
    args = ap.parse_args()
    old, new = os.path.realpath(args.old), os.path.realpath(args.new)
    build = Path(args.build).resolve()
    for b in (old, new, str(build / "fixture_replay")):
        if not os.access(b, os.X_OK):
            print(f"compare-fixtures: {b} is not a program (build the tree first)", file=sys.stderr)
            return 2
    work = Path(args.work or tempfile.mkdtemp(prefix="lintrove-fixtures."))
    if args.fixtures:
        store = Path(args.fixtures)
    else:
        store = work / "fixtures"
        shutil.rmtree(store, ignore_errors=True)
        collect(build, store, args.jobs)
    found = fixtures_in(store)
    if args.only:
        found = [f for f in found if re.search(args.only, f"{f.parent.name}/{f.name}")]
    if not found:
        print(f"compare-fixtures: no fixture in {store}", file=sys.stderr)
        return 2
    old_opts, new_opts = listed_options(old), listed_options(new)
    print(f"comparing {old} (OLD) with {new} (NEW) over {len(found)} fixtures of {store}", flush=True)

    verdicts = Counter()
    reasons = Counter()
    lock = threading.Lock()

    def one(k, fixture):
        results = compare(fixture, old, new, work / "runs" / str(k), build, old_opts, new_opts, work / "differing")
        with lock:
            for label, verdict, detail in results:
                verdicts[verdict] += 1
                if verdict == "same":
                    print(f"same      {label}: {detail}", flush=True)
                elif verdict == "DIFFERS":
                    print(f"DIFFERS   {label}\n{detail}", flush=True)
                else:
                    reasons[f"{verdict}: {re.sub(r'port [0-9]+', 'port N', detail)}"] += 1
                    print(f"{verdict:9} {label}: {detail}", flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        list(pool.map(lambda kf: one(*kf), enumerate(found)))

    tests = len({f.parent.name for f in found})
    in_process = [d for d in store.iterdir() if (d / "in-process").exists() and not any(d.glob("*/run.json"))]
    ran = verdicts["same"] + verdicts["DIFFERS"]
    print(f"\n{len(found)} fixtures from {tests} tests: {ran} runs compared "
          f"({verdicts['same']} identical, {verdicts['DIFFERS']} differing), "
          f"{verdicts['skipped']} skipped, {verdicts['unstable']} unstable")
    if verdicts["unfaithful"]:
        print(f"  ({verdicts['unfaithful']} replays ended with another exit status than the test's own run: "
              "listed above as unfaithful)")
    for reason, n in reasons.most_common():
        print(f"  {n:4}  {reason}")
    if in_process and not args.only:
        print(f"and {len(in_process)} tests made files in a temporary folder but ran no lintrove-cli and "
              "served no site (their code runs in the test's own process): nothing of theirs to replay")
    if verdicts["DIFFERS"] or verdicts["unstable"]:
        print(f"the outputs of each run that differed are in {work / 'differing'}")
    if verdicts["DIFFERS"]:
        print("the binaries differ")
        return 1
    print("identical over every fixture that ran")
    return 0


if __name__ == "__main__":
    sys.exit(main())
