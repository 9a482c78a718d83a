#!/usr/bin/env python3
"""Prints a workbook as JSON, read with openpyxl and nothing of the writer's:
per sheet its name, frozen pane, autofilter range, column widths, and per
cell its openpyxl data type ("s" text, "n" number, "d" date-time, "f"
formula), its value (date-times in ISO 8601) and its number format.

Strings are decoded as Excel decodes them, in one pass: "_xHHHH_" is the
character HHHH (the form the file takes for characters XML cannot hold,
"_x005F_" for a "_" that would look like one), in the shared strings and in
the strings a cell holds itself (a workbook written row by row has only
those). openpyxl 3.0 drops every "x005F_" of a shared string, leaves the
other forms as they are and decodes no string a cell holds itself."""
import datetime
import json
import re
import sys

import openpyxl
import openpyxl.reader.excel
import openpyxl.worksheet._reader
from openpyxl.cell.text import Text
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

ESCAPED = re.compile(r"_x([0-9A-Fa-f]{4})_")


def read_string_table(xml_source):
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == "{%s}si" % SHEET_MAIN_NS:
            text = Text.from_tree(node).content
            strings.append(ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), text))
            node.clear()
    return strings


openpyxl.reader.excel.read_string_table = read_string_table

parse_cell = openpyxl.worksheet._reader.WorkSheetParser.parse_cell


def parse_cell_decoded(parser, element):
    parsed = parse_cell(parser, element)
    if element.get("t") == "inlineStr" and isinstance(parsed["value"], str):
        parsed["value"] = ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), parsed["value"])
    return parsed


openpyxl.worksheet._reader.WorkSheetParser.parse_cell = parse_cell_decoded


def cell(c):
    value = c.value
    if isinstance(value, datetime.datetime):
        value = value.isoformat(timespec="milliseconds")
    return {"type": c.data_type, "value": value, "format": c.number_format}


def sheet(ws):
    return {
        "name": ws.title,
        "freeze": ws.freeze_panes,
        "filter": ws.auto_filter.ref,
        "widths": {k: d.width for k, d in ws.column_dimensions.items()},
        "rows": [[cell(c) for c in row] for row in ws.iter_rows()],
    }


book = openpyxl.load_workbook(sys.argv[1])
json.dump({"sheets": [sheet(ws) for ws in book.worksheets]}, sys.stdout, ensure_ascii=False)
