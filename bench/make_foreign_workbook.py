#!/usr/bin/python3
"""Rewrites a study workbook as another program would: openpyxl loads it and saves it with an
extra sheet of 100,000 rows; then every inline string is moved into a shared-string table and
every entry is deflated, as spreadsheet programs store their workbooks.

Usage (Debian's interpreter has openpyxl): /usr/bin/python3 make_foreign_workbook.py IN OUT
"""
import importlib.util
import os
import sys

import openpyxl

# The shared-string rewrite is the one the test fixture of a foreign workbook uses.
_spec = importlib.util.spec_from_file_location(
    "foreign_fixture",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "save",
                 "make_foreign_workbook.py"))
_fixture = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_fixture)
to_shared_strings = _fixture.to_shared_strings


def main(source, destination):
    wb = openpyxl.load_workbook(source)
    extra = wb.create_sheet("REGISTRO_EXTRA")
    extra.append(["fila", "centro", "valor", "fecha", "nota"])
    for i in range(1, 100001):
        extra.append([i, "centro %d" % (i % 37), i * 0.5, "2026-01-%02d" % (i % 28 + 1), "nota %d" % (i % 1000)])
    wb.save(destination)
    to_shared_strings(destination)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
