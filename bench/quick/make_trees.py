#!/usr/bin/env python3
"""Generated inputs of the quick re-search benchmark.

  make_trees.py small DIR [FILES]   FILES (default 100000) text files of 1 KB in Shift_JIS,
                                    100 to a folder; one in fifty holds a telephone number
                                    and a mail address, so the second quick search restores
                                    those from the database and skips the rest
  make_trees.py office DIR [FILES]  FILES (default 2000) documents, a third each .docx, .xlsx
                                    and .pdf, of 20 KB to 2 MB (sizes spread evenly on a log
                                    scale); one in ten holds a telephone number

Everything is derived from a fixed seed, so a tree is the same on every machine.
"""
import math
import os
import random
import sys
import zipfile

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


_POOL = []


def paragraphs(rng, target_bytes, with_number):
    """Text runs whose UTF-8 size is about target_bytes."""
    if not _POOL:
        pool_rng = random.Random(5)
        for _ in range(4000):
            if pool_rng.random() < 0.5:
                p = sentence(pool_rng, pool_rng.randrange(6, 20))
            else:
                p = " ".join(pool_rng.choice(LATIN) for _ in range(pool_rng.randrange(8, 30))) + "."
            _POOL.append((p, len(p.encode("utf-8")) + 49))
    out, size = [], 0
    if with_number:
        out.append("お問い合わせ 電話 03-5555-%04d" % rng.randrange(1000, 9999))
    while size < target_bytes:
        p, n = _POOL[rng.randrange(len(_POOL))]
        out.append("%s %08x" % (p, rng.getrandbits(32)))  # a little entropy so that zip cannot squeeze all
        size += n
    return out


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_docx(path, rng, target, with_number, factor):
    paras = paragraphs(rng, target * factor, with_number)
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % esc(p) for p in paras)
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
           "<w:body>%s</w:body></w:document>" % body)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
                   "</Relationships>")
        z.writestr("word/document.xml", doc)


def write_xlsx(path, rng, target, with_number, factor):
    paras = paragraphs(rng, target * factor, with_number)
    shared = "".join("<si><t>%s</t></si>" % esc(p) for p in paras)
    rows = "".join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>'
                   % (i + 1, i + 1, i, i + 1, rng.randrange(100000)) for i in range(len(paras)))
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
                   "</Relationships>" % rel)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<workbook %s xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'
                   % (ns, rel))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                   "</Relationships>" % (rel, rel))
        z.writestr("xl/sharedStrings.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<sst %s count="%d" uniqueCount="%d">%s</sst>' % (ns, len(paras), len(paras), shared))
        z.writestr("xl/worksheets/sheet1.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (ns, rows))


def write_pdf(path, rng, target, with_number, factor):
    # Latin text in an uncompressed content stream, one line per text operator.
    lines = []
    size = 0
    if with_number:
        lines.append("Tel 03-5555-%04d" % rng.randrange(1000, 9999))
    while size < target * factor:
        line = " ".join(rng.choice(LATIN) for _ in range(rng.randrange(6, 14)))
        lines.append(line)
        size += len(line) + 24
    pages = [lines[i:i + 60] for i in range(0, len(lines), 60)]
    objects = {}
    n_pages = len(pages)
    first_page = 4
    kids = " ".join("%d 0 R" % (first_page + 2 * i) for i in range(n_pages))
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n_pages)).encode()
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    for i, page in enumerate(pages):
        stream = "BT /F1 10 Tf 40 800 Td 12 TL\n" + "".join(
            "(%s) '\n" % l.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") for l in page) + "ET\n"
        data = stream.encode("latin-1")
        objects[first_page + 2 * i] = (
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents %d 0 R >>" % (first_page + 2 * i + 1)).encode()
        objects[first_page + 2 * i + 1] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"endstream"
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for num in range(1, count):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(path, "wb") as f:
        f.write(out)


def office_tree(root, files):
    rng = random.Random(2000)
    # Kept inside 20 KB to 2 MB with the 10 % the sizes may miss by.
    lo, hi = math.log(22.5 * 1024), math.log(1.8 * 1024 * 1024)
    factor = [4.0, 4.0, 1.0]  # text bytes per file byte: zip deflates the text about 4:1
    for i in range(files):
        folder = os.path.join(root, "d%d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        # Evenly spread on a log scale between 20 KB and 2 MB.
        target = int(math.exp(lo + (hi - lo) * ((i * 7919) % files) / max(files - 1, 1)))
        kind = i % 3
        with_number = i % 10 == 0
        write, name = ((write_docx, "doc%d.docx"), (write_xlsx, "book%d.xlsx"), (write_pdf, "paper%d.pdf"))[kind]
        path = os.path.join(folder, name % i)
        # How much text makes the wanted size is learnt per kind as the tree is written;
        # a file more than 10 % off is written once more with the corrected amount.
        for _ in range(3):
            state = rng.getstate()
            write(path, rng, target, with_number, factor[kind])
            got = os.path.getsize(path)
            factor[kind] *= target / got
            if abs(got - target) <= 0.1 * target:
                break
            rng.setstate(state)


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
