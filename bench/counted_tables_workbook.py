#!/usr/bin/python3
"""Writes a study workbook whose tables hold COUNT items that cost a few bytes of markup each:
empty shared strings (`<si/>`), and optionally cell formats (`<xf/>`), custom number formats,
sheet entries of the workbook and its relationships. Deflated, a hundred million of them take
well under a megabyte: what a hostile sender could mail to make a reader hold one entry per
item.

    /usr/bin/python3 bench/counted_tables_workbook.py OUT.xlsx COUNT [TABLE...]
    /usr/bin/time -v build/cli/sarvel validate OUT.xlsx   # "Maximum resident set size"

TABLE is any of shared-strings (the default), cell-formats, number-formats, sheets and
relationships. The managed sheets name the shared strings they use, the first few, so the
workbook reads as a valid study whatever the count; its date variable's cell has the style of
the date format defined first, so the style sheet is read.
"""
import sys
import zipfile

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8"?>'
CHUNK = 1 << 16

TEXTS = ["variable_name", "field_label", "field_type", "edad", "Edad", "numeric", "record_id", "P001", "fecha",
         "Fecha", "date"]


def shared(ref, index):
    return '<c r="%s" t="s"><v>%d</v></c>' % (ref, index)


def sheet(rows):
    return '%s<worksheet %s><sheetData>%s</sheetData></worksheet>' % (HEAD, NS, rows)


def repeated(z, name, head, item, count, tail, numbered=False):
    """Streams head, COUNT items and tail into the entry, deflated."""
    with z.open(name, "w", force_zip64=True) as f:
        f.write(head.encode())
        if numbered:
            for start in range(0, count, CHUNK):
                f.write("".join(item % i for i in range(start, min(count, start + CHUNK))).encode())
        else:
            block = (item * CHUNK).encode()
            left = count
            while left > 0:
                n = min(left, CHUNK)
                f.write(block if n == CHUNK else (item * n).encode())
                left -= n
        f.write(tail.encode())


def main(out, count, tables):
    dictionary = sheet('<row r="1">%s%s%s</row><row r="2">%s%s%s</row><row r="3">%s%s%s</row>' % (
        shared("A1", 0), shared("B1", 1), shared("C1", 2), shared("A2", 3), shared("B2", 4), shared("C2", 5),
        shared("A3", 8), shared("B3", 9), shared("C3", 10)))
    # The date variable's cell is a day in the format the style sheet defines: its style is read.
    patients = sheet('<row r="1">%s%s%s</row><row r="2">%s<c r="B2"><v>40</v></c><c r="C2" s="1"><v>45306</v></c>'
                     '</row>' % (shared("A1", 6), shared("B1", 3), shared("C1", 8), shared("A2", 7)))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("_rels/.rels", HEAD + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (PKG_REL, REL))
        sheets = ('<sheet name="DICCIONARIO" sheetId="1" r:id="rId1"/>'
                  '<sheet name="PACIENTES_WIDE" sheetId="2" r:id="rId2"/>')
        workbook_head = '%s<workbook %s xmlns:r="%s"><sheets>%s' % (HEAD, NS, REL, sheets)
        if "sheets" in tables:
            repeated(z, "xl/workbook.xml", workbook_head, '<sheet r:id="x"/>', count, "</sheets></workbook>")
        else:
            z.writestr("xl/workbook.xml", workbook_head + "</sheets></workbook>")
        rels_head = (HEAD + '<Relationships xmlns="%s">'
                     '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                     '<Relationship Id="rId2" Type="%s/worksheet" Target="worksheets/sheet2.xml"/>'
                     '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                     '<Relationship Id="rId4" Type="%s/styles" Target="styles.xml"/>' % (PKG_REL, REL, REL, REL, REL))
        if "relationships" in tables:
            # Worksheet relationships that no sheet names.
            repeated(z, "xl/_rels/workbook.xml.rels", rels_head,
                     '<Relationship Id="r%%d" Type="%s/worksheet" Target="t"/>' % REL, count, "</Relationships>",
                     numbered=True)
        else:
            z.writestr("xl/_rels/workbook.xml.rels", rels_head + "</Relationships>")
        z.writestr("xl/worksheets/sheet1.xml", dictionary)
        z.writestr("xl/worksheets/sheet2.xml", patients)
        sst_head = '%s<sst %s>%s' % (HEAD, NS, "".join("<si><t>%s</t></si>" % t for t in TEXTS))
        repeated(z, "xl/sharedStrings.xml", sst_head, "<si/>", count if "shared-strings" in tables else 0, "</sst>")
        styles_head = '%s<styleSheet %s><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>' % (HEAD, NS)
        if "number-formats" in tables:
            repeated(z, "xl/styles.xml", styles_head, '<numFmt numFmtId="9%d" formatCode="d"/>', count,
                     '</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>', numbered=True)
        else:
            repeated(z, "xl/styles.xml", styles_head + '</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/>',
                     "<xf/>", count if "cell-formats" in tables else 0, "</cellXfs></styleSheet>")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]), set(sys.argv[3:]) or {"shared-strings"})
