#!/usr/bin/env python3
"""Reads a workbook too large to hold as a spreadsheet user's tool would,
with openpyxl in read-only mode (rows parsed as they stream): prints as JSON
per sheet its name, the extent it declares ("A1:Q1048576"), the number of
rows it really holds (its <row> elements, counted in the stream of its part
of the file, which is quicker than parsing a million rows' cells), its first
two rows and, for a sheet of fewer than 10 000 rows, its last two, each
cell's value as text (date-times in ISO 8601)."""
import datetime
import json
import sys
import zipfile

import openpyxl

SMALL = 10000


def shown(value):
    if isinstance(value, datetime.datetime):
        return value.isoformat(timespec="milliseconds")
    return "" if value is None else str(value)


def rows_in(archive, part):
    count = 0
    tail = b""
    with archive.open(part) as stream:
        while True:
            chunk = stream.read(1 << 20)
            if not chunk:
                return count
            data = tail + chunk
            count += data.count(b"<row ")
            tail = data[-4:]


def sheet(ws, archive, part):
    first = [[shown(v) for v in row] for row in ws.iter_rows(max_row=2, values_only=True)]
    count = rows_in(archive, part)
    last = []
    if count < SMALL:
        last = [[shown(v) for v in row] for row in ws.iter_rows(values_only=True)][-2:]
    return {"name": ws.title, "extent": ws.calculate_dimension(), "rows": count,
            "first": first, "last": last}


path = sys.argv[1]
book = openpyxl.load_workbook(path, read_only=True)
with zipfile.ZipFile(path) as archive:
    parts = {ws.title: "xl/worksheets/sheet%d.xml" % (i + 1) for i, ws in enumerate(book.worksheets)}
    json.dump({"sheets": [sheet(ws, archive, parts[ws.title]) for ws in book.worksheets]},
              sys.stdout, ensure_ascii=False)
