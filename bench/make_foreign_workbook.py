#!/usr/bin/python3
"""Rewrites a study workbook as another program would: openpyxl loads it and saves it with an
extra sheet of 100,000 rows; then every inline string is moved into a shared-string table and
every entry is deflated, as spreadsheet programs store their workbooks.

Usage (Debian's interpreter has openpyxl): /usr/bin/python3 make_foreign_workbook.py IN OUT
"""
import re
import sys
import zipfile

import openpyxl


def to_shared_strings(path):
    with zipfile.ZipFile(path) as z:
        entries = [(info.filename, z.read(info.filename)) for info in z.infolist()]
    table = []
    index = {}
    inline = re.compile(rb'<c ([^>]*?)t="inlineStr"([^>]*)><is><t(?: [^>]*)?>(.*?)</t></is></c>', re.S)

    def shared(match):
        text = match.group(3)
        if text not in index:
            index[text] = len(table)
            table.append(text)
        return b'<c %st="s"%s><v>%d</v></c>' % (match.group(1), match.group(2), index[text])

    out = []
    for name, data in entries:
        if name.startswith("xl/worksheets/"):
            data = inline.sub(shared, data)
        out.append((name, data))
    items = b"".join(b'<si><t xml:space="preserve">%s</t></si>' % t for t in table)
    sst = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
           % (len(table), len(table), items))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in out:
            if name == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType='
                                    b'"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            if name == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Type="http://schemas.openxmlformats.org/'
                                    b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml" '
                                    b'Id="rId999"/></Relationships>')
            z.writestr(name, data)
        z.writestr("xl/sharedStrings.xml", sst)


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
