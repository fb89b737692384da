#!/usr/bin/python3
"""Writes a study workbook whose patients sheet holds one cell of SIZE bytes of text, deflated
(a repeated 16 KiB block of random letters: about 85:1, under the package's ratio bound).
What a hostile sender could mail: a few tens of megabytes that inflate to gigabytes.

    /usr/bin/python3 bench/inflating_cell_workbook.py OUT.xlsx SIZE_IN_MIB
    /usr/bin/time -v build/cli/sarvel inspect OUT.xlsx   # "Maximum resident set size"

The reader refuses the cell once it passes 16 MiB (and the sheet before a byte is inflated
when it declares more than 2 GiB), so the resident size stays near the reader's own.
"""
import random
import sys
import zipfile

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def sheet(rows):
    return '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, rows)


def cell(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def main(out, mib):
    size = mib << 20
    dictionary = sheet('<row r="1">%s%s%s</row><row r="2">%s%s%s</row>' % (
        cell("A1", "variable_name"), cell("B1", "field_label"), cell("C1", "field_type"),
        cell("A2", "nota"), cell("B2", "Nota"), cell("C2", "text")))
    head = '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData><row r="1">%s%s</row>' \
           '<row r="2">%s<c r="B2" t="inlineStr"><is><t>' % (NS, cell("A1", "record_id"), cell("B1", "nota"),
                                                             cell("A2", "P001"))
    tail = '</t></is></c></row></sheetData></worksheet>'
    rnd = random.Random(7)
    block = "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(16384)).encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                   '2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                   'package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % REL)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><workbook %s xmlns:r="%s"><sheets>'
                   '<sheet name="DICCIONARIO" sheetId="1" r:id="rId1"/><sheet name="PACIENTES_WIDE" sheetId="2" '
                   'r:id="rId2"/></sheets></workbook>' % (NS, REL))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" '
                   'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/worksheet" '
                   'Target="worksheets/sheet2.xml"/></Relationships>' % (REL, REL))
        z.writestr("xl/worksheets/sheet1.xml", dictionary)
        with z.open("xl/worksheets/sheet2.xml", "w", force_zip64=True) as f:
            f.write(head.encode())
            written = 0
            while written < size:
                piece = block[: min(len(block), size - written)]
                f.write(piece)
                written += len(piece)
            f.write(tail.encode())


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
