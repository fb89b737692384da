"""Shared helpers of the data-safety runs: the built tool, generated workbooks, patches."""
import json
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("SARVEL_BUILD", os.path.join(ROOT, "build"))
# SARVEL_BIN: a copy of the tool, so that a rebuild during a long run does not pull it away.
SARVEL = os.environ.get("SARVEL_BIN", os.path.join(BUILD, "cli", "sarvel"))
MAKE = os.path.join(BUILD, "bench", "bench_lost_data_workbooks")


def make_workbook(shape, folder):
    """Writes a generated workbook into `folder`; returns its path and a subject and text
    variable a patch can set."""
    os.makedirs(folder, exist_ok=True)
    workbook = os.path.join(folder, "estudio.xlsx")
    out = subprocess.run([MAKE, shape, workbook], check=True, capture_output=True, text=True).stdout
    names = json.loads(out)
    return workbook, names["recordID"], names["textVariable"]


def write_patch(folder, name, operations):
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as f:
        json.dump({"operations": operations}, f)
    return path


def catalog_patch(folder, name):
    return write_patch(folder, name, [{"op": "upsertCatalog", "catalog": {"name": name, "values": ["x"]}}])


def cell_patch(folder, name, record_id, variable, text):
    return write_patch(folder, name, [{"op": "setObservation", "recordID": record_id, "variable": variable,
                                       "value": {"kind": "text", "value": text}}])


def sarvel(args, tmpdir=None, **kwargs):
    env = dict(os.environ)
    if tmpdir:
        env["TMPDIR"] = tmpdir
    return subprocess.run([SARVEL] + args, capture_output=True, text=True, env=env, **kwargs)


def inspect(workbook, tmpdir=None):
    r = sarvel(["inspect", workbook, "--json"], tmpdir)
    return json.loads(r.stdout) if r.returncode == 0 and r.stdout else None


def private_tmpdir(base):
    path = tempfile.mkdtemp(prefix="tmp-", dir=base)
    return path
