#!/usr/bin/python3
"""Size of the hidden history after N checkpoints of a generated workbook, each after a
one-cell patch (the save-and-checkpoint road of `schema patch apply`).

    bench/lost_data/history_size.py [--shape typical] [--count 100] [--work DIR]
"""
import argparse
import os
import subprocess
import tempfile

from common import make_workbook, cell_patch, sarvel


def du(path):
    return int(subprocess.run(["du", "-sb", path], capture_output=True, text=True, check=True).stdout.split()[0])


def loose(git_dir):
    out = subprocess.run(["git", "--git-dir", git_dir, "count-objects", "-v"], capture_output=True, text=True).stdout
    return dict(line.split(": ") for line in out.splitlines())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shape", default="typical")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--work", default=None)
    a = parser.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="sarvel-history-")
    workbook, record, variable = make_workbook(a.shape, os.path.join(work, "estudio"))
    folder = os.path.dirname(workbook)
    git_dir = os.path.join(folder, ".sarvel", "git")
    print(f"workbook {os.path.getsize(workbook)} bytes")
    peak = 0
    for i in range(a.count):
        patch = cell_patch(work, "p", record, variable, f"valor {i}")
        r = sarvel(["schema", "patch", "apply", workbook, patch, "--message", f"sarvel: save {i}"])
        if r.returncode != 0:
            raise SystemExit(f"apply {i} failed: {r.stderr}")
        size = du(git_dir)
        peak = max(peak, size)
        if (i + 1) % 10 == 0:
            counts = loose(git_dir)
            print(f"after {i + 1}: history {size} bytes, loose {counts['count']}, packs {counts['packs']}", flush=True)
    print(f"peak history size {peak} bytes; final {du(git_dir)} bytes; workbook {os.path.getsize(workbook)} bytes")


if __name__ == "__main__":
    main()
