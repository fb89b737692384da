#!/usr/bin/python3
"""Times openpyxl loading the managed sheets of a workbook, for comparison with our reader.

Usage: /usr/bin/python3 openpyxl_load.py WORKBOOK [read_only]; prints two lines: "read_only
SECONDS" (every row of the three managed sheets iterated in read-only mode) and "normal
SECONDS" (a normal load, which reads every sheet); only the first with "read_only".
"""
import sys
import time

import openpyxl

MANAGED = ("DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE")


def read_only(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    cells = 0
    for name in MANAGED:
        if name in wb.sheetnames:
            for row in wb[name].iter_rows(values_only=True):
                cells += len(row)
    wb.close()
    return cells


def normal(path):
    wb = openpyxl.load_workbook(path)
    return sum(1 for name in MANAGED if name in wb.sheetnames)


path = sys.argv[1]
start = time.perf_counter()
read_only(path)
print("read_only %.4f" % (time.perf_counter() - start))
# With a second argument "read_only" the process ends here, so that its whole life (start-up,
# imports, the read-only load) can be timed from outside.
if sys.argv[2:] != ["read_only"]:
    start = time.perf_counter()
    normal(path)
    print("normal %.4f" % (time.perf_counter() - start))
