#!/usr/bin/env python3
"""Writes the rule file fixture tests/fixtures/rules/Filter.da2 and what it loads to.

"Filter.da2" is a record file (see make-record-fixtures.py for the record layout): one
plain record per rule with the columns key, version, text, field, action, folder name,
folder path, size in KB, active, and - in rows written by the rule dialogs - nine further
empty columns. The rows here cover what a loader must get right: inactive rows, a row whose
field or action is no number (skipped, the rows after it still load), a size that is no
number (counts 0), a text in Windows-1252 bytes from an older profile, a folder path as the
Windows program wrote it (a full path to the mail file), a row without the nine empty
columns, and the rule texts "!", "!@" and "".

Run:  python3 scripts/make-rule-fixtures.py [OUTPUT_DIR]
The output is committed; the tests load it and compare with expected.json.
"""

import json
import os
import struct
import sys

TRAILING = [b""] * 9


def record(columns) -> bytes:
    """One plain record; columns are the row's columns 1 .. (key first)."""
    body = struct.pack("<i", len(columns) + 1)
    for text in columns:
        body += struct.pack("<i", len(text)) + text
    return struct.pack("<i", 4 + len(body)) + body


def rule(text, field, action, folder_name=b"", folder_path=b"", size=b"", active=b"", trailing=True):
    def b(v):
        return v if isinstance(v, bytes) else v.encode("utf-8")
    row = [b"1", b"1.0", b(text), b(field), b(action), b(folder_name), b(folder_path), b(size), b(active)]
    return row + (TRAILING if trailing else [])


TRASH = "gelöschte Mails"

ROWS = [
    # 1: sender domain, delete on the server
    rule("@spam.example", "1", "4"),
    # 2: subject, move; the folder path as the Windows program stored it
    rule("Rechnung", "2", "1", "Rechnungen", "C:\\Programme\\Tarvio\\Mails\\Rechnungen.ms1"),
    # 3: inactive
    rule("@alt.example", "1", "2", TRASH, TRASH, active="false"),
    # 4: the field is no number: skipped
    rule("egal", "Von", "4"),
    # 5: larger than 100 KB from a domain: delete on the server
    rule("@gross.example", "4", "4", size="100"),
    # 6: larger than 100 KB from anybody: leave on the server
    rule("*", "4", "3", size="100"),
    # 7: header, into "gelöschte Mails"
    rule("newsletter", "3", "2", TRASH, TRASH),
    # 8: "To" holds none of my addresses: copy (the text is not used)
    rule("", "5", "0", "Fremd", "Fremd"),
    # 9: recipient, copy (send and client phase)
    rule("kunde@partner.example", "0", "0", "Kunden", "Kunden"),
    # 10: a subject in Windows-1252 bytes, move
    rule("Bestellbestätigung".encode("cp1252"), "2", "1", "Bestellungen", "Bestellungen"),
    # 11: a size that is no number counts 0: never matches
    rule("@x.example", "4", "4", size="viel"),
    # 12: the action is empty: skipped
    rule("y", "1", ""),
    # 13: "!" alone never matches
    rule("!", "2", "4"),
    # 14: a sender without "@": leave on the server
    rule("!@", "1", "3"),
    # 15: written without the nine empty columns; blanks around the numbers
    rule("Mahnung", " 2", "1 ", "Rechnungen", "Rechnungen", trailing=False),
    # 16: recipient, move
    rule("projekt@partner.example", "0", "1", "Kunden", "Kunden", size="7"),
]


def expected(number, text, field, action, folder_name="", folder_path="", size=0, active=True):
    return {"number": number, "text": text, "field": field, "action": action, "folderName": folder_name,
            "folderPath": folder_path, "sizeKb": size, "active": active, "junkIndex": -1}


# LoadRules(all=true): every row that is not skipped, in file order.
ALL = [
    expected(1, "@spam.example", 1, 4),
    expected(2, "Rechnung", 2, 1, "Rechnungen", "C:\\Programme\\Tarvio\\Mails\\Rechnungen.ms1"),
    expected(3, "@alt.example", 1, 2, TRASH, TRASH, active=False),
    expected(5, "@gross.example", 4, 4, size=100),
    expected(6, "*", 4, 3, size=100),
    expected(7, "newsletter", 3, 2, TRASH, TRASH),
    expected(8, "", 5, 0, "Fremd", "Fremd"),
    expected(9, "kunde@partner.example", 0, 0, "Kunden", "Kunden"),
    expected(10, "Bestellbestätigung", 2, 1, "Bestellungen", "Bestellungen"),
    expected(11, "@x.example", 4, 4),
    expected(13, "!", 2, 4),
    expected(14, "!@", 1, 3),
    expected(15, "Mahnung", 2, 1, "Rechnungen", "Rechnungen"),
    expected(16, "projekt@partner.example", 0, 1, "Kunden", "Kunden", size=7),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "rules")
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "Filter.da2"), "wb") as f:
        f.write(b"".join(record(r) for r in ROWS))
    manifest = {
        "generator": "scripts/make-rule-fixtures.py",
        "skippedRows": [4, 12],
        "all": ALL,
        "active": [e for e in ALL if e["active"]],
    }
    with open(os.path.join(out_dir, "Filter.da2.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
        f.write("\n")
    # The dialogs' rows have 18 columns after the count: key, 8 data columns, 9 empty ones.
    assert all(len(r) == 18 for i, r in enumerate(ROWS) if i != 14)


if __name__ == "__main__":
    main()
