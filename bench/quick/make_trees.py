#!/usr/bin/env python3
"""Generated inputs of the quick re-search benchmark.

  make_trees.py small DIR [FILES]   FILES (default 100000) text files of 1 KB in Shift_JIS,
                                    100 to a folder; one in fifty holds a telephone number
                                    and a mail address, so the second quick search restores
                                    those from the database and skips the rest
  make_trees.py office DIR [FILES]  FILES (default 2000) documents, a third each .docx, .xlsx
                                    and .pdf, of 20 KB to 2 MB (sizes spread evenly on a log
                                    scale); one in ten holds a telephone number; 2,000 take
                                    well under a minute

Everything is derived from a fixed seed, so a tree is the same on every machine.
"""
import math
import os
import random
import struct
import sys
import zlib

WORDS = ("お客様 各位 本資料 社内 向け 営業部 問い合わせ 先 会議 議事録 予定 確認 "
         "報告 提出 期限 来週 月曜日 部長 課長 担当 案件 見積 請求 書類 添付 共有 "
         "検討 結果 資料 作成 修正 対応 完了 連絡 事項 以上 よろしく お願い します").split()
LATIN = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()


def sentence(rng, n):
    return "".join(rng.choice(WORDS) for _ in range(n)) + "。"


def small_tree(root, files):
    rng = random.Random(17)
    for i in range(files):
        folder = os.path.join(root, "d%d" % (i // 1000), "s%d" % ((i // 100) % 10))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        text = ""
        if i % 50 == 0:
            text += "連絡先 03-%04d-%04d 担当 user%d@example.co.jp\r\n" % (1000 + i % 9000, 1000 + (i * 7) % 9000, i)
        while len(text.encode("cp932")) < 1024:
            text += sentence(rng, 8) + "\r\n"
        data = text.encode("cp932")[:1024]
        with open(os.path.join(folder, "f%d.txt" % i), "wb") as f:
            f.write(data)


# Office documents are assembled from pieces made once: deflated runs of body text (each
# ends on a byte boundary, so that any sequence of them with a closing piece is one valid
# deflate stream), PDF page streams, and the fixed parts of each format. A document is a
# seeded choice of pieces plus a head of its own, so two thousand of them take seconds.

NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
NS_S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
CONTENT_TYPES = (XML_HEAD +
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>%s</Types>')
DOCX_TYPES = CONTENT_TYPES % (
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>')
XLSX_TYPES = CONTENT_TYPES % (
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')


def rels(*targets):
    return (XML_HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join('<Relationship Id="rId%d" Type="%s/%s" Target="%s"/>' % (i + 1, NS_R, kind, target)
                    for i, (kind, target) in enumerate(targets)) + "</Relationships>")


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def deflated(data, last=False):
    """(data, raw deflate of data): a piece of a stream, the closing one when `last`."""
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return data, c.compress(data) + c.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)


def text_lines(rng, n):
    out = []
    for _ in range(n):
        if rng.random() < 0.5:
            out.append(sentence(rng, rng.randrange(6, 20)))
        else:
            out.append(" ".join(rng.choice(LATIN) for _ in range(rng.randrange(8, 30))) + ".")
        out[-1] += " %08x" % rng.getrandbits(32)  # a little entropy so that zip cannot squeeze all
    return out


class Pieces:
    """Body pieces of each kind, made once per tree from a fixed seed."""

    def __init__(self):
        rng = random.Random(5)
        self.docx = [deflated("".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % esc(p)
                                      for p in text_lines(rng, 60)).encode()) for _ in range(96)]
        self.xlsx = []
        for _ in range(96):
            lines = text_lines(rng, 60)
            self.xlsx.append((len(lines), deflated("".join("<si><t>%s</t></si>" % esc(p) for p in lines).encode())))
        self.pdf = []
        for _ in range(96):
            lines = [" ".join(rng.choice(LATIN) for _ in range(rng.randrange(6, 14))) for _ in range(60)]
            self.pdf.append(page_stream(lines))
        self.docx_tail = deflated(b"</w:body></w:document>", last=True)
        self.xlsx_tail = deflated(b"</sst>", last=True)


def page_stream(lines):
    return ("BT /F1 10 Tf 40 800 Td 12 TL\n" + "".join(
        "(%s) '\n" % l.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") for l in lines) + "ET\n").encode("latin-1")


def write_zip(path, members):
    """members: (name, pieces) with pieces a list of (data, stored bytes); a member of one
    piece whose stored bytes are its data is stored, any other is deflated."""
    out = bytearray()
    central = bytearray()
    when = (0, (2024 - 1980) << 9 | 1 << 5 | 15)  # 2024-01-15 00:00
    for name, pieces in members:
        crc, size, packed = 0, 0, 0
        for data, stored in pieces:
            crc = zlib.crc32(data, crc)
            size += len(data)
            packed += len(stored)
        method = 0 if len(pieces) == 1 and pieces[0][0] is pieces[0][1] else 8
        raw = name.encode()
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, when[0], when[1], crc, packed, size, len(raw), 0)
        out += raw
        for _, stored in pieces:
            out += stored
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, when[0], when[1], crc, packed,
                               size, len(raw), 0, 0, 0, 0, 0, offset) + raw
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), start, 0)
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def stored(data):
    return [(data, data)]


def head_text(rng, i, with_number):
    lines = ["文書 %d の本文" % i] + text_lines(rng, 3)
    if with_number:
        lines.insert(1, "お問い合わせ 電話 03-5555-%04d" % rng.randrange(1000, 9999))
    return lines


def write_docx(path, rng, pieces, i, target, with_number):
    head = (XML_HEAD + '<w:document xmlns:w="%s"><w:body>' % NS_W + "".join(
        '<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % esc(p) for p in head_text(rng, i, with_number)))
    body = [deflated(head.encode())]
    size = 1200 + len(body[0][1])
    while size < target:
        piece = pieces.docx[rng.randrange(len(pieces.docx))]
        body.append(piece)
        size += len(piece[1])
    body.append(pieces.docx_tail)
    return write_zip(path, [("[Content_Types].xml", stored(DOCX_TYPES.encode())),
                            ("_rels/.rels", stored(rels(("officeDocument", "word/document.xml")).encode())),
                            ("word/document.xml", body)])


def write_xlsx(path, rng, pieces, i, target, with_number):
    lines = head_text(rng, i, with_number)
    chosen, size = [], 2500
    while size < target:
        piece = pieces.xlsx[rng.randrange(len(pieces.xlsx))]
        chosen.append(piece)
        size += len(piece[1][1])
    count = len(lines) + sum(n for n, _ in chosen)
    head = XML_HEAD + '<sst xmlns="%s" count="%d" uniqueCount="%d">' % (NS_S, count, count) + "".join(
        "<si><t>%s</t></si>" % esc(p) for p in lines)
    shared = [deflated(head.encode())] + [piece for _, piece in chosen] + [pieces.xlsx_tail]
    rows = "".join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>'
                   % (r + 1, r + 1, r, r + 1, rng.randrange(100000)) for r in range(min(count, 50)))
    sheet = XML_HEAD + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (NS_S, rows)
    workbook = (XML_HEAD + '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
                '</sheets></workbook>' % (NS_S, NS_R))
    return write_zip(path, [("[Content_Types].xml", stored(XLSX_TYPES.encode())),
                            ("_rels/.rels", stored(rels(("officeDocument", "xl/workbook.xml")).encode())),
                            ("xl/workbook.xml", stored(workbook.encode())),
                            ("xl/_rels/workbook.xml.rels", stored(rels(("worksheet", "worksheets/sheet1.xml"),
                                                                       ("sharedStrings", "sharedStrings.xml")).encode())),
                            ("xl/sharedStrings.xml", shared),
                            ("xl/worksheets/sheet1.xml", [deflated(sheet.encode(), last=True)])])


def write_pdf(path, rng, pieces, i, target, with_number):
    # Latin text in uncompressed content streams, sixty lines a page.
    first = ["Document %d" % i] + (["Tel 03-5555-%04d" % rng.randrange(1000, 9999)] if with_number else [])
    streams = [page_stream(first)]
    size = 400 + len(streams[0])
    while size < target:
        stream = pieces.pdf[rng.randrange(len(pieces.pdf))]
        streams.append(stream)
        size += len(stream) + 260
    n = len(streams)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * k) for k in range(n)), n)).encode(),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for k, stream in enumerate(streams):
        objects.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                        "/Contents %d 0 R >>" % (5 + 2 * k)).encode())
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream")
    parts, offsets, at = [b"%PDF-1.4\n"], [], 9
    for num, body in enumerate(objects, 1):
        offsets.append(at)
        chunk = b"%d 0 obj\n" % num + body + b"\nendobj\n"
        parts.append(chunk)
        at += len(chunk)
    count = len(objects) + 1
    parts.append(b"xref\n0 %d\n0000000000 65535 f \n" % count + b"".join(b"%010d 00000 n \n" % o for o in offsets) +
                 b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, at))
    data = b"".join(parts)
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def office_tree(root, files):
    rng = random.Random(2000)
    pieces = Pieces()
    lo, hi = math.log(20 * 1024), math.log(2 * 1024 * 1024)
    for i in range(files):
        folder = os.path.join(root, "d%d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        # Evenly spread on a log scale between 20 KB and 2 MB.
        target = int(math.exp(lo + (hi - lo) * ((i * 7919) % files) / max(files - 1, 1)))
        kind = i % 3
        write, name = ((write_docx, "doc%d.docx"), (write_xlsx, "book%d.xlsx"), (write_pdf, "paper%d.pdf"))[kind]
        write(os.path.join(folder, name % i), rng, pieces, i, target, i % 10 == 0)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("small", "office"):
        sys.exit(__doc__)
    root = sys.argv[2]
    if sys.argv[1] == "small":
        small_tree(root, int(sys.argv[3]) if len(sys.argv) > 3 else 100000)
    else:
        office_tree(root, int(sys.argv[3]) if len(sys.argv) > 3 else 2000)


if __name__ == "__main__":
    main()
