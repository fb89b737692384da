#!/usr/bin/python3
"""Two `schema patch apply` started together on one workbook, N times: both changes kept,
each in its own checkpoint, or one run failed cleanly (its change absent). Not part of CI.

    bench/lost_data/concurrent_applies.py [--rounds 50] [--shape small]
"""
import argparse
import json
import os
import subprocess
import tempfile

from common import SARVEL, make_workbook, catalog_patch, inspect


def catalogs_at(folder, commit, work):
    data = subprocess.run(["git", "--git-dir", os.path.join(folder, ".sarvel", "git"), "show",
                           f"{commit}:estudio.xlsx"], capture_output=True, check=True).stdout
    copy = os.path.join(work, "at.xlsx")
    with open(copy, "wb") as f:
        f.write(data)
    return inspect(copy)["catalogs"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--shape", default="small")
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="sarvel-concurrent-")
    workbook, _, _ = make_workbook(a.shape, os.path.join(work, "estudio"))
    folder = os.path.dirname(workbook)
    subprocess.run([SARVEL, "checkpoint", workbook, "--message", "sarvel: first"], check=True, capture_output=True)
    outcome = {"both kept": 0, "one failed cleanly": 0, "lost or mixed": 0}
    for n in range(a.rounds):
        names = [f"A{n}", f"B{n}"]
        runs = [subprocess.Popen([SARVEL, "schema", "patch", "apply", workbook, catalog_patch(work, name),
                                  "--message", f"sarvel: apply {name}", "--json"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for name in names]
        results = [(p.wait(), p.stdout.read(), p.stderr.read()) for p in runs]
        catalogs = inspect(workbook)["catalogs"]
        ok = True
        for (status, out, err), name in zip(results, names):
            if status == 0:
                commit = json.loads(out)["postApplyCheckpoint"]
                ok = ok and name in catalogs and name in catalogs_at(folder, commit, work)
            else:
                ok = ok and name not in catalogs and bool(err.strip())
        failed = sum(1 for status, _, _ in results if status != 0)
        if not ok:
            outcome["lost or mixed"] += 1
            print(f"round {n}: {results} catalogs {catalogs}")
        elif failed:
            outcome["one failed cleanly"] += 1
        else:
            outcome["both kept"] += 1
    print(f"{a.rounds} rounds: {outcome}")


if __name__ == "__main__":
    main()
