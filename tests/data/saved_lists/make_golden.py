#!/usr/bin/env python3
"""Writes the expected saved hit-list files that tests/results/test_saved_list.cpp
compares the writer with.  Run it from this folder after a deliberate change of
the file layout; the C++ test holds the same cases by name."""
import struct

KINDS = {11: "compounds", 12: "properties", 13: "references", 21: "pairs"}


def characters(text):
    out = []
    for i, ch in enumerate(text):
        cp = ord(ch)
        if cp < 0x20 or 0x7F <= cp < 0xA0:
            out.append(b" ")
        elif ch == "&" and text[i + 1:i + 2] == "#":
            out.append(b"&#38;")
        elif cp <= 0xFF:
            out.append(bytes([cp]))
        else:
            out.append(b"&#%d;" % cp)
    return out


def fit(chars, budget):
    out = b""
    for c in chars:
        if len(out) + len(c) > budget:
            break
        out += c
    return out


def header(kind, name, db_id, title):
    start = b"Zethra 1.0\r\nDatabase="
    ident = (b" %d" % db_id) if db_id >= 0 else (b"%d" % db_id)
    middle = b"\r\nDatabaseID=" + ident + b"\r\nDatatype=" + KINDS[kind].encode() + b"\r\n"
    key, end = (b"Label=", b"\r\n") if title else (b"", b"")
    room = 1024 - 1 - len(start) - len(middle) - len(key) - len(end)
    t = characters(title)
    title_len = min(sum(len(c) for c in t), room)
    n = fit(characters(name), room - title_len)
    tt = fit(t, room - len(n))
    h = start + n + middle + key + tt + end + b"\x1a"
    return h + b" " * (1024 - len(h))


def bitmap(records):
    words = {}
    for r in records:
        words[r // 16] = words.get(r // 16, 0) | (1 << (r % 16))
    if not words:
        return struct.pack("<hhH", 0, 0, 0)
    first, last = min(words), max(words)
    return struct.pack("<hh", first, last) + b"".join(
        struct.pack("<H", words.get(w, 0)) for w in range(first, last + 1))


def pairs(columns, rows):
    return struct.pack("<hh", len(rows), columns) + b"".join(
        struct.pack("<%di" % columns, *row) for row in rows)


CASES = {
    "compounds_1_17.ZLC": (11, "/data/Demo", 5, "", bitmap([1, 17])),
    "compound_40000.ZLC": (11, "/data/Demo", 5, "Mass 100-200", bitmap([40000])),
    "references_empty.ZLR": (13, "/data/Demo", 0, "", bitmap([])),
    "pairs_2_columns.ZL2": (21, "/data/Demo", -3, "Pairs", pairs(2, [(1, 2), (0, 7), (5, 0)])),
    "pairs_3_columns.ZL2": (21, "/data/Demo", 5, "", pairs(3, [(1, 2, 3), (4, 0, 6)])),
    "properties_text.ZLP": (12, "/data/M\u00fcller/\u03a9mega", 5, "a\tb\u20ac &#1; x\u0085y",
                            bitmap([3])),
    "long_label.ZLC": (11, "/" + "N" * 700, 5, "T" * 952 + "\u20ac" + "tail", bitmap([2])),
    "long_name.ZLC": (11, "/" + "N" * 1000, 5, "Short", bitmap([2])),
}

if __name__ == "__main__":
    for name, (kind, db, db_id, title, body) in CASES.items():
        with open(name, "wb") as f:
            f.write(header(kind, db, db_id, title) + body)
