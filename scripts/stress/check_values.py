#!/usr/bin/python3
"""Reads a workbook with openpyxl and checks that every expected value is in it.

usage: check_values.py WORKBOOK EXPECTED.tsv
EXPECTED.tsv holds lines "<what>\t<record_id>\t<variable>\t<number>" (what: a label such as
"typed" or "patch"). Prints one line per missing value and a summary per label; exits 1 when
anything is missing.
"""
import collections
import sys

import openpyxl


def main():
    workbook, expected = sys.argv[1], sys.argv[2]
    sheet = openpyxl.load_workbook(workbook, read_only=True)["PACIENTES_WIDE"]
    rows = list(sheet.iter_rows(values_only=True))
    header = list(rows[0])
    cells = {}
    for row in rows[1:]:
        for name, value in zip(header[1:], row[1:]):
            cells[(str(row[0]), name)] = value
    total = collections.Counter()
    lost = collections.Counter()
    with open(expected) as f:
        for line in f:
            if not line.strip():
                continue
            what, record, variable, number = line.rstrip("\n").split("\t")
            total[what] += 1
            found = cells.get((record, variable))
            if found is None or abs(float(found) - float(number)) > 1e-9:
                lost[what] += 1
                print("missing %s: %s %s = %s (workbook holds %r)" % (what, record, variable, number, found))
    for what in sorted(total):
        print("%s: %d expected, %d lost" % (what, total[what], lost[what]))
    sys.exit(1 if sum(lost.values()) else 0)


if __name__ == "__main__":
    main()
