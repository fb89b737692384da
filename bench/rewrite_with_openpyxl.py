#!/usr/bin/python3
"""Rewrites a study workbook as openpyxl writes it: loaded and saved by openpyxl, nothing
else changed (deflated entries, openpyxl's own parts and styles).

Usage (Debian's interpreter has openpyxl): /usr/bin/python3 rewrite_with_openpyxl.py IN OUT
"""
import sys

import openpyxl

openpyxl.load_workbook(sys.argv[1]).save(sys.argv[2])
