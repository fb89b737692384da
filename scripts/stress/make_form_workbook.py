#!/usr/bin/python3
"""Writes a study workbook for the desktop stress runs with openpyxl (an independent writer):
VARIABLES numeric baseline variables v01, v02, ... in one domain, and SUBJECTS subjects
P001, P002, ... with no values.

usage: make_form_workbook.py OUT.xlsx [VARIABLES] [SUBJECTS]
"""
import sys

import openpyxl

HEADERS = [
    "variable_name", "dominio", "form_redcap", "event_redcap", "field_label", "field_type",
    "choices_catalog", "text_min", "text_max", "unit", "branching_logic", "calc_formula",
    "longitudinal", "basal_only", "field_note", "source", "added_in_version", "spss_label",
    "identifier",
]


def main():
    out = sys.argv[1]
    variables = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    subjects = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    names = ["v%02d" % i for i in range(1, variables + 1)]
    wb = openpyxl.Workbook()
    d = wb.active
    d.title = "DICCIONARIO"
    d.append(HEADERS)
    for name in names:
        row = {h: None for h in HEADERS}
        row.update(variable_name=name, dominio="Clínica", field_label="Medida " + name,
                   field_type="numeric", longitudinal="No", basal_only="Sí", identifier="No")
        d.append([row[h] for h in HEADERS])
    c = wb.create_sheet("CATALOGOS")
    c.append(["SEXO"])
    c.append(["M"])
    c.append(["F"])
    p = wb.create_sheet("PACIENTES_WIDE")
    p.append(["record_id"] + names)
    for i in range(1, subjects + 1):
        p.append(["P%03d" % i] + [None] * len(names))
    wb.save(out)


if __name__ == "__main__":
    main()
