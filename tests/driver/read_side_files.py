#!/usr/bin/env python3
"""Reads back what mbtally writes beside its report, with parsers of their
own: the CSV with the csv module, the web page with html5lib (strict: any
parse error fails), and a PNG of the page as a browser drew it. Prints one
fact a line; texts as hex of their UTF-8 bytes, so that the C++ test that
calls this compares them exactly.

  read_side_files.py csv FILE    rows: "row HEX HEX ..."
  read_side_files.py html FILE   "bars N", "label HEX", "cell HEX", "outside N"
  read_side_files.py dom FILE    the same from a browser's DOM (not strict)
  read_side_files.py png FILE    "bars N": bars of the chart's colour
"""
import csv
import io
import struct
import sys
import zlib


def hexed(text):
    return text.encode("utf-8").hex() or "-"


def read_csv(path):
    data = open(path, "rb").read()
    text = data.decode("utf-8")  # fails on anything that is not UTF-8
    if data.count(b"\n") != data.count(b"\r\n") or not data.endswith(b"\r\n"):
        print("line-ends not CR LF")
    for row in csv.reader(io.StringIO(text, newline=""), strict=True):
        print("row " + " ".join(hexed(field) for field in row))


def page_facts(path, strict):
    import html5lib

    data = open(path, "rb").read()
    parser = html5lib.HTMLParser(strict=strict, namespaceHTMLElements=False)
    root = parser.parse(data) if strict else parser.parse(data.decode("utf-8"))
    svg = "{http://www.w3.org/2000/svg}"
    bars = [e for e in root.iter() if e.tag in (svg + "rect", "rect") and e.get("class") == "bar"]
    print("bars %d" % len(bars))
    for e in root.iter():
        if e.tag in (svg + "text", "text") and e.get("class") == "label":
            print("label " + hexed("".join(e.itertext())))
        if e.tag == "td" and e.get("class") == "name":
            print("cell " + hexed("".join(e.itertext())))
    # Nothing from elsewhere: no script, no linked file, no address in a
    # style sheet or attribute.
    outside = 0
    for e in root.iter():
        if not isinstance(e.tag, str):
            continue
        tag = e.tag.split("}")[-1]
        if tag in ("script", "link", "img", "iframe", "object", "embed", "image", "use"):
            outside += 1
        for name, value in e.attrib.items():
            if name.split("}")[-1] in ("src", "href") or "url(" in value:
                outside += 1
        if tag == "style" and ("url(" in (e.text or "") or "@import" in (e.text or "")):
            outside += 1
    print("outside %d" % outside)
    if strict:
        print("heading " + hexed("".join(root.find(".//h1").itertext())))
        print("viewport %d" % len([e for e in root.iter("meta") if e.get("name") == "viewport"]))


def png_pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, width, height, kind = 8, [], 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0 and kind in (2, 6)
        elif name == b"IDAT":
            chunks.append(body)
        at += 12 + length
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        previous = line
    return width, height, step, rows


def count_bars(path):
    width, height, step, rows = png_pixels(path)

    def is_bar(x, y):
        r, g, b = rows[y][x * step:x * step + 3]
        return abs(r - 0x09) < 24 and abs(g - 0x69) < 24 and abs(b - 0xDA) < 24

    # The bars all start at one column: the leftmost that has the colour.
    first = min((x for y in range(height) for x in range(width) if is_bar(x, y)), default=None)
    if first is None:
        print("bars 0")
        return
    column = first + 1
    bars, inside = 0, False
    for y in range(height):
        now = is_bar(column, y)
        if now and not inside:
            bars += 1
        inside = now
    print("bars %d" % bars)


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "csv":
        read_csv(path)
    elif what == "html":
        page_facts(path, True)
    elif what == "dom":
        page_facts(path, False)
    elif what == "png":
        count_bars(path)


if __name__ == "__main__":
    main()
