#!/usr/bin/python3
"""SIGKILLs at random moments of `schema patch apply` and `checkpoint` on one generated
workbook, each followed by checks, and a run left to finish after each kill. Not part of CI.

After every kill: the workbook validates (the old or the new study), every file under a
backup name is a whole package. After every run left to finish: it succeeded (no stale lock
blocked it), and no hidden temporary file, scratch copy or git index lock remains.

    bench/lost_data/kill_loop.py [--kills 200] [--shape small] [--seed 1]
"""
import argparse
import glob
import hashlib
import os
import random
import signal
import subprocess
import tempfile
import time
import zipfile

from common import SARVEL, make_workbook, catalog_patch, cell_patch, sarvel


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def whole_package(path):
    try:
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None
    except Exception:
        return False


def leftovers(folder, tmpdir):
    found = {
        "temporary": [p for p in os.listdir(folder) if p.startswith(".estudio.xlsx.") and p.endswith(".tmp")],
        "scratch": [p for p in os.listdir(tmpdir) if p.startswith("sarvel-")],
        "index.lock": [p for p in ["index.lock"] if os.path.exists(os.path.join(folder, ".sarvel", "git", p))],
    }
    return {k: v for k, v in found.items() if v}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--shape", default="small")
    parser.add_argument("--seed", type=int, default=1)
    a = parser.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="sarvel-kill-")
    tmpdir = os.path.join(work, "tmp")
    os.makedirs(tmpdir)
    workbook, record, variable = make_workbook(a.shape, os.path.join(work, "estudio"))
    folder = os.path.dirname(workbook)
    env = dict(os.environ, TMPDIR=tmpdir)

    def command(kind, i):
        if kind == "checkpoint":
            return [SARVEL, "checkpoint", workbook, "--message", f"sarvel: checkpoint {i}"]
        patch = cell_patch(work, f"p{i % 2}", record, variable, f"valor {i}") if i % 2 else catalog_patch(work, f"C{i}")
        return [SARVEL, "schema", "patch", "apply", workbook, patch, "--message", f"sarvel: apply {i}"]

    # How long each kind takes here, so that kills fall anywhere in it.
    durations = {}
    for kind in ("apply", "checkpoint"):
        started = time.monotonic()
        subprocess.run(command(kind, 0), env=env, check=True, capture_output=True)
        durations[kind] = time.monotonic() - started
    print(f"workbook {os.path.getsize(workbook)} bytes; apply {durations['apply']:.2f} s, "
          f"checkpoint {durations['checkpoint']:.2f} s", flush=True)

    stats = {"killed": 0, "finished before the kill": 0, "workbook unchanged": 0, "workbook changed": 0,
             "invalid workbook": 0, "partial backup": 0, "kills leaving files": 0, "next run failed": 0,
             "left after next run": 0}
    left_kinds = {}
    for i in range(1, a.kills + 1):
        before = digest(workbook)
        kind = rng.choice(["apply", "apply", "checkpoint"])
        process = subprocess.Popen(command(kind, i), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, durations[kind] * 1.2))
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            stats["killed"] += 1
        else:
            stats["finished before the kill"] += 1
        process.wait()

        # Checks right after the kill.
        r = sarvel(["validate", workbook], tmpdir)
        if r.returncode != 0:
            stats["invalid workbook"] += 1
            print(f"kill {i} ({kind}): workbook invalid: {r.stdout} {r.stderr}", flush=True)
        stats["workbook unchanged" if digest(workbook) == before else "workbook changed"] += 1
        for backup in glob.glob(os.path.join(folder, "estudio.bak.*.xlsx")):
            if not whole_package(backup):
                stats["partial backup"] += 1
                print(f"kill {i} ({kind}): partial backup {backup}", flush=True)
        found = leftovers(folder, tmpdir)
        if found:
            stats["kills leaving files"] += 1
            for k in found:
                left_kinds[k] = left_kinds.get(k, 0) + 1

        # A run left to finish: nothing stale blocks it, and it clears what was left.
        # Git may still be finishing the killed run's work: the next run waits for its lock.
        nxt = command("apply" if i % 5 == 0 else "checkpoint", 10 ** 6 + i)
        r = subprocess.run(nxt, env=env, capture_output=True, text=True)
        if r.returncode != 0:
            stats["next run failed"] += 1
            print(f"after kill {i} ({kind}): next run failed: {r.stderr.strip()}", flush=True)
        if leftovers(folder, tmpdir):
            stats["left after next run"] += 1
            print(f"after kill {i}: left after the next run: {leftovers(folder, tmpdir)}", flush=True)
        if i % 25 == 0:
            print(f"{i} kills: {stats}", flush=True)

    backups = glob.glob(os.path.join(folder, "estudio.bak.*.xlsx"))
    print(f"final: {stats}; left by kills before the next run: {left_kinds}; backups kept {len(backups)}")
    r = sarvel(["validate", workbook], tmpdir)
    print(f"final workbook: {r.stdout.strip()}")


if __name__ == "__main__":
    main()
