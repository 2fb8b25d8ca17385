#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target into fuzz/corpus/<target>/:
small pieces cut from the real MT4 reports beside the checkout, and
hand-written cases for the tricky rules. Run it again after adding a case;
the output is deterministic."""
import hashlib
import os
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
REPORTS = HERE.parent.parent / "shared" / "fixtures" / "mt4"
OUT = HERE / "corpus"


def put(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    d = OUT / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def as_text(raw):
    for enc in ("utf-8", "cp932"):
        try:
            return raw.decode(enc)
        except UnicodeDecodeError:
            pass
    return raw.decode("latin-1")


def pieces(raw, size, count):
    """`count` pieces of about `size` bytes starting at table rows."""
    starts = [m.start() for m in re.finditer(rb"<tr", raw, re.I)]
    if not starts:
        return [raw[:size]]
    step = max(1, len(starts) // count)
    return [raw[s:s + size] for s in starts[::step][:count]]


reports = sorted(REPORTS.glob("*.htm*"))
for path in reports:
    raw = path.read_bytes()
    for p in pieces(raw, 3000, 3):
        put("extract_rows_fuzzer", p)
    head = raw[: raw.lower().find(b"<tr") + 6000] if b"<tr" in raw.lower() else raw[:6000]
    put("table_reader_fuzzer", as_text(head))
    if path.name.startswith("statement"):
        text = as_text(raw)
        mid = text.find("Closed Transactions")
        if mid >= 0:
            put("table_reader_fuzzer", text[max(0, mid - 1500): mid + 6000])
        put("inject_fuzzer", text[:4000].encode("utf-8") + b"\xff" +
            b"\n<section id=\"merged-section\"><h2>\xe5\x90\x88\xe7\xae\x97</h2><table><tr><td>1</td></tr></table></section>\n")

statements = [p for p in reports if p.name.startswith("statement_en")]
for a, b in zip(statements, statements[1:] + statements[:1]):
    ta, tb = as_text(a.read_bytes()), as_text(b.read_bytes())
    ia, ib = ta.find("Closed Transactions"), tb.find("Closed Transactions")
    put("merge_fuzzer", (ta[:800] + ta[ia:ia + 5000]).encode() + b"\xff" + (tb[:800] + tb[ib:ib + 5000]).encode())

# Hand-written cases.
for s in ["<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td><td>8</td><td>9</td><td>10</td><td>11</td></tr>",
          "<TR class=x><TD>\uff11\uff12</td><td><b>1.5</b></TH><td>a\n<span\nclass=y>b</span></td>" + "<td>x</td>" * 8 + "</tR>",
          "<tr" * 200, "<tr><td>1" * 50, "<track><thead>1</td>" + "<td></td>" * 9 + "</tr>",
          "\xef\xbb\xbf<tr>\r\n<td>1</td>\r" + "<td>\x00</td>" * 9 + "</tr>"]:
    put("extract_rows_fuzzer", s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s)
put("extract_rows_fuzzer", b"<tr><td>1\xe3\x81A</td>" + b"<td>\xff\xfe</td>" * 9 + b"</tr>")
# Spanning cells: each covers its colspan's positions (the first colspan
# whose value is a whole number).
for s in ["<tr><td>1</td>" + "<td>x</td>" * 7 + "<td colspan=2></td></tr><tr><td>2</td>" + "<td>y</td>" * 9 + "</tr>",
          "<tr><td>3</td><td COLSPAN = \"9\">a</td></tr><tr><td colspan=10>4</td></tr>",
          "<tr><td>5</td><td colspan=x\ncolspan=' 2 '>b</td>" + "<td>c</td>" * 7 + "</tr>",
          "<tr><td>6</td><td colspan=\"2>d</td><td data-colspan=2 colspan=+2 colspan=2px>e</td>" + "<td>f</td>" * 7 + "</tr>",
          "<tr><td>7</td><td colspan=99999999999999999999>g</td></tr><tr><td>8</td><td colspan=0 colspan=\"\u00a03\">h</td>"
          + "<td>i</td>" * 6 + "</tr>",
          "<tr><td>9</td>" + "<td colspan=2>j</td>" * 6 + "</tr>"]:
    put("extract_rows_fuzzer", s)
row16 = "<tr><td>1</td>" + "<td>\u640d\r\n</td>" * 9 + "</tr>"
put("extract_rows_fuzzer", b"\xff\xfe" + row16.encode("utf-16-le") + b"\x00\xd8")
put("extract_rows_fuzzer", b"\xfe\xff" + row16.encode("utf-16-be") + b"!")

for s in ["<table><thead><tr><th>Ticket<th>Profit</thead><tr><td>1<td>2</table>",
          "<table><tr><th>a</th><th>a</th><th>a.1</th></tr><tr><td>1</td></tr></table>",
          "<table><tr><td colspan=3>title</td></tr><tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Profit</td></tr>"
          "<tr><td>1</td><td>2020.01.01 00:00:00</td><td>buy</td><td>-2 270</td></tr><tr><td colspan=4>cancelled</td></tr>"
          "<tr><td>Open Trades:</td></tr><tr><td>9</td></tr></table>",
          "<table><tr><td rowspan=2000000000 colspan=2000000000>x</td></tr><tr><td>y</td></tr></table>",
          "<div>" * 2000 + "<table><tr><td>deep</td></tr></table>",
          "<table><tr><td><table><tr><td>inner</td></tr></table></td></tr></table>",
          "<table></table><table><tr></tr></table>",
          "<table><tr><td colspan=' 2\x0b'>a\x80b\x01\x7f\ufdd0\uffff</td><td>\U000f0000</td><td colspan=3>c</td></tr></table>",
          # Pages for the plain walk: implied elements, closings, references,
          # formatting elements closed early and opened again.
          "<div><b>Statement</div><br>\r\n<table><tr><td>1</b>2<td>&Profit &amp;&nbsp;&#x41;<tr><th colspan=2>x</table>y</b>",
          "<table>\n<thead><tr><th>h<tbody><tr><td><b><i>1</b>2</i>3<td><span><b>4</span>5</table>",
          "<table><tr><td>out <table> <tr> <td>in</td> </tr></table> after</td></tr></table></td></tr></tbody>",
          "<!DOCTYPE html><html><head><title>t</title><style>td{}</style></head><body><!-- c --><table><tr><td>1<!-->"
          "<!--->2</table></body></html>"]:
    put("table_reader_fuzzer", s)

for s in ["<!--MERGED_TABLE_START-->old<!-- merged_table_end -->\xffBLOCK $1 \\1 \\g<0>",
          "<!-- MERGED_TABLE_START -->a<!-- MERGED_TABLE_END --><!--MERGED_TABLE_START-->b<!--MERGED_TABLE_END-->\xffB",
          "<!-- MERGED_TABLE_START --> no end\xffB",
          "<html><head><meta charset=shift_jis></head><body><table><tr><th>Ticket</th><th>Profit</th></tr></table></BODY></html>\xff<p>x</p>",
          "<meta http-equiv='Content-Type' content='text/html; charset=windows-1252'><p>\xff<b>",
          "plain text\xff<section>block</section>", "<body><table>" * 50 + "\xff<div>"]:
    put("inject_fuzzer", s.encode("utf-8", "surrogateescape"))

for s in ["2017.02.01 15:43:24", "2020.01.02 00:00", "2020.1.2 3:04", "2021-03-05 01:02", "2020/02/29 23:59:59",
          "2019/02/29 00:00", "\uff12\uff10\uff12\uff10.01.02 03:04", "2020.01. 5 10:00", "2020.01.\u30005 10:00",
          "0000.01.01 00:00", "2020.13.01 00:00", "2020/01/01 00:00:60", "2020.01.01\u3000\t 00:00", " 2020.01.01 00:00",
          "2020.01.01 00:00 ", "99999.01.01 00:00", ""]:
    put("parse_dt_fuzzer", s)
for s in ["1 434.86", "-2 270", "200 000", "1,234.50", "1\u00a0234", "1e308", "1e309", "-1e400", ".5", "5.", "+1",
          "12 a", "1 .5", "nan", "inf", "0x1A", "\uff11\uff12", "", "-", "1e", "1e+5", "--1", "1 2 3"]:
    put("parse_number_fuzzer", s)
for s in ['"a.htm",b.html|c.htm\nsub dir/c.htm;', "  'a.htm'  ", "\"'a.htm'\"", "'\"a.htm\"'", "x,y.htm", "merged",
          "merged.txt", "MERGED.CSV", "a.tar.gz", ".csv", "merged.", "sub dir/", "/", ".", "", "\r\n\r|;,", "//srv/share"]:
    put("path_input_fuzzer", s)
for i in range(8):
    put("render_fuzzer", hashlib.sha256(b"render%d" % i).digest() * (i + 1))
put("render_fuzzer", bytes([12]) + b"\x03\x05EURUSD\x01" + (100.0).hex().encode()[:8] + b"\x02\xe4\x07\x01\x02\x03\x04")

for c in [b"\xef\xbb\xbfabc", "損益".encode("cp932"), b"\x80\xa0\xfd\xfe\xff", b"\x81", b"\x81\x20", b"\xe3\x81A",
          b"plain ascii\r\n", "日本語".encode("utf-8"), b"\x87\x40\xed\x40\xfa\x40", b"\xa4\xe9\xe9",
          b"\xff\xfe" + "<p>損益\U0001f600</p>".encode("utf-16-le"), b"\xfe\xff" + "<p>x</p>".encode("utf-16-be"),
          b"\xff\xfe<\x00\x00\xd8", b"\xff\xfe<\x00p"]:
    put("decode_text_fuzzer", c)
for path in reports:
    raw = path.read_bytes()
    i = raw.find(b"<tr")
    put("decode_text_fuzzer", raw[i:i + 1500])

# MT5 reports: decoded pages (the readers see text), the start of each and
# its deal list, a small netting history; workbooks as saved and as a
# minimal sheet.
MT5 = REPORTS.parent / "mt5"
if MT5.is_dir():
    import io
    import zipfile

    def zip_write(z, name, data):
        """A part with a fixed time, so that the archive's bytes are the same each run."""
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = z.compression
        z.writestr(info, data)
    for path in sorted(MT5.glob("*.html")):
        raw = path.read_bytes()
        text = raw.decode("utf-16") if raw.startswith(b"\xff\xfe") else raw.decode("utf-8")
        data = text.encode("utf-8")
        put("mt5_report_fuzzer", data[:24000])
        deals = max(data.rfind(b"<b>Deals</b>"), data.rfind("<b>成交</b>".encode()))
        if deals > 0:
            put("mt5_report_fuzzer", data[:3000] + data[deals - 200:deals + 24000] + b"</table></body></html>")
    put("mt5_report_fuzzer",
        "<tr><th>Account:</th><th><b>5001234&nbsp;(USD,&nbsp;Demo,&nbsp;demo,&nbsp;Netting)</b></th></tr>"
        "<tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td>"
        "<td>Order</td><td class=\"hidden\">Cost</td><td>Commission</td><td>Fee</td><td>Swap</td><td>Profit</td>"
        "<td>Balance</td><td>Comment</td></tr>"
        "<tr><td>2024.03.01 09:00:00</td><td>101</td><td></td><td>balance</td><td></td><td></td><td></td><td></td>"
        "<td class=hidden></td><td>0.00</td><td>0.00</td><td>0.00</td><td>10 000.00</td><td>10 000.00</td><td></td></tr>"
        "<tr><td>2024.03.01 10:00:00</td><td>102</td><td>EURUSD</td><td>buy</td><td>in</td><td>1</td><td>1.1</td>"
        "<td>201</td><td class=hidden></td><td>-2.00</td><td>0.00</td><td>0.00</td><td>0.00</td><td>9 998.00</td><td></td></tr>"
        "<tr><td>2024.03.01 11:00:00</td><td>103</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.4</td><td>1.101</td>"
        "<td>202</td><td class=hidden></td><td>-0.80</td><td>0.00</td><td>0.00</td><td>40.00</td><td>10 037.20</td><td></td></tr>"
        "<tr><td>2024.03.01 12:00:00</td><td>104</td><td>EURUSD</td><td>sell</td><td>inout</td><td>1</td><td>1.102</td>"
        "<td>203</td><td class=hidden></td><td>-2.00</td><td>0.00</td><td>-0.30</td><td>120.00</td><td>10 154.90</td><td></td></tr>"
        "<tr><td>2024.03.01 13:00:00</td><td>105</td><td>EURUSD</td><td>buy</td><td>out by</td><td>0.4</td><td>1.1</td>"
        "<td>204</td><td class=hidden></td><td>-0.80</td><td>0.00</td><td>0.00</td><td>80.00</td><td>10 234.10</td><td></td></tr>")
    for path in sorted(MT5.glob("*.xlsx")):
        put("xlsx_fuzzer", path.read_bytes())
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            for name, data in [
                    ("xl/workbook.xml", '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                     'relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>'),
                    ("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" Target="worksheets/s.xml" '
                     'Type="x/worksheet"/><Relationship Id="rId2" Target="/xl/ss.xml" Type="x/sharedStrings"/>'
                     '</Relationships>'),
                    ("xl/ss.xml", "<sst><si><t>Deals</t></si><si><r><t>a</t></r><rPh><t>x</t></rPh></si></sst>"),
                    ("xl/worksheets/s.xml", '<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c></row>'
                     '<row><c r="B2" t="inlineStr"><is><t>b</t></is></c><c t="s"><v>1</v></c><c r="E2"><v>1.5</v></c>'
                     '</row></sheetData></worksheet>')]:
                zip_write(z, name, ("\ufeff" + data).encode("utf-16-le"))
        put("xlsx_fuzzer", buf.getvalue())
    # A history as a spreadsheet saves it again: shared strings named by
    # many cells, one of them long, times stored as numbers with the cell
    # styles `styles_of_times` (built-in and custom date formats), in
    # either date system.
    def saved_again(date1904, method, styles_of_times):
        ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
        words = ["Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order", "Commission", "Fee",
                 "Swap", "Profit", "Balance", "Comment", "EURUSD", "buy", "sell", "in", "out", "balance",
                 "51234567 (USD, Demo, demo, Hedge)", "x" * 4096]
        sst = "<sst>" + "".join("<si><t>%s</t></si>" % w for w in words) + "</sst>"
        styles = ('<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy.mm.dd hh:mm:ss"/>'
                  '<numFmt numFmtId="165" formatCode="[$-409]m/d/yy\\ h:mm\\ AM/PM;@"/>'
                  '<numFmt numFmtId="166" formatCode="&quot;d&quot;0.00;[Red]-0.00"/></numFmts>'
                  '<cellXfs><xf numFmtId="0"/><xf numFmtId="22"/><xf numFmtId="164"/><xf numFmtId="165"/>'
                  '<xf numFmtId="166"/><xf numFmtId="14"/><xf numFmtId="46"/></cellXfs></styleSheet>')
        s = lambda i: '<c t="s"><v>%d</v></c>' % i
        n = lambda v, style=0: '<c s="%d"><v>%s</v></c>' % (style, v)
        rows = ["<row>" + s(20) + "</row>", "<row>" + "".join(s(i) for i in range(14)) + "</row>"]
        base = 43830 if date1904 else 45292
        deals = [(1, "", 19, "", "10000"), (2, 14, 15, 17, "0"), (3, 14, 16, 18, "100"), (4, 14, 15, 17, "0")]
        for i, (deal, symbol, kind, direction, profit) in enumerate(deals):
            cells = [n(base + i / 24.0, styles_of_times[i % len(styles_of_times)]), n(deal), s(symbol) if symbol != "" else "<c/>", s(kind),
                     s(direction) if direction != "" else "<c/>", n("1"), n("1.1"), n(deal + 10), n("0"), n("0"),
                     n("0"), n(profit), n(10000 + 100 * i), s(21 if i % 2 else 13)]
            rows.append("<row>" + "".join(cells) + "</row>")
        rows.append("<row>" + s(21) * 64 + "</row>")
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            props = '<workbookPr date1904="1"/>' if date1904 else ""
            zip_write(z, "xl/workbook.xml", '<workbook %s>%s<sheets><sheet r:id="rId1"/></sheets></workbook>' % (ns, props))
            zip_write(z, "xl/_rels/workbook.xml.rels",
                       '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="x/worksheet"/>'
                       '<Relationship Id="rId2" Target="sharedStrings.xml" Type="x/sharedStrings"/>'
                       '<Relationship Id="rId3" Target="styles.xml" Type="x/styles"/></Relationships>')
            zip_write(z, "xl/sharedStrings.xml", sst)
            zip_write(z, "xl/styles.xml", styles)
            zip_write(z, "xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + "".join(rows) + "</sheetData></worksheet>")
        return buf.getvalue()
    put("xlsx_fuzzer", saved_again(False, zipfile.ZIP_DEFLATED, [1, 2, 3, 5]))
    put("xlsx_fuzzer", saved_again(True, zipfile.ZIP_DEFLATED, [2, 3]))
    # A time in a style that shows no date (a quoted "d", elapsed hours).
    put("xlsx_fuzzer", saved_again(False, zipfile.ZIP_STORED, [1, 4, 6]))

# MT5 deal lists of the shapes a hostile report takes: references of every
# length around the decoder's reach and many '&' without ';', deal volumes
# that are zero, negative, missing or beyond the range of numbers, amounts
# whose sizes add up beyond it, prices whose products with the volume pass it.
MT5_HEAD = ("<tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td>"
            "<td>Price</td><td>Order</td><td>Commission</td><td>Swap</td><td>Profit</td><td>Balance</td>"
            "<td>Comment</td></tr>")


def mt5_deal(number, kind, direction, volume, price="1.1", commission="0", profit="0", balance="100",
             comment=""):
    return (f"<tr><td>2024.03.01 10:00:{number % 60:02d}</td><td>{number}</td><td>EURUSD</td><td>{kind}</td>"
            f"<td>{direction}</td><td>{volume}</td><td>{price}</td><td>{number}</td><td>{commission}</td>"
            f"<td>0</td><td>{profit}</td><td>{balance}</td><td>{comment}</td></tr>")


put("mt5_report_fuzzer", "<table>" + MT5_HEAD + mt5_deal(1, "buy", "in", "1", comment="&" * 4000)
    + mt5_deal(2, "sell", "out", "1", comment="&amp;&#1114111;&#x10FFFF;&#11141110;&nbsp&lt;x;&" + "a" * 9 + ";")
    + "</table>")
for volume in ["0", "-0.10", "", "1e309", "0.00"]:
    put("mt5_report_fuzzer", "<table>" + MT5_HEAD + mt5_deal(1, "buy", "in", "1")
        + mt5_deal(2, "sell", "out", volume) + "</table>")
for commission, profit, price in [("-1" + "0" * 308, "5", "1.1"), ("0", "1e309", "1.1"), ("0", "5", "2e400"),
                                  ("0", "5", "1" + "0" * 307)]:
    put("mt5_report_fuzzer", "<table>" + MT5_HEAD + mt5_deal(1, "buy", "in", "30", price=price)
        + mt5_deal(2, "buy", "in", "10", price=price, commission=commission)
        + mt5_deal(3, "sell", "out", "40", commission=commission, profit=profit, balance="1 000 000.00")
        + "</table>")
# Closes of positions opened before the history: several of one key.
put("mt5_report_fuzzer",
    "<table><tr><td>Account:</td><td>7001234 (EUR, Demo, demo, Hedge)</td></tr>"
    + "".join(f"<tr><td>2024.02.01 00:00:00</td><td>{i}</td><td>EURUSD</td><td>buy</td><td>0.1</td><td>1.0{i}</td>"
              "<td></td><td></td><td>2024.03.01 10:00:05</td><td>1.1</td><td>0</td><td>0</td><td>1</td></tr>"
              for i in range(3))
    + MT5_HEAD + "".join(mt5_deal(5, "sell", "out", "0.1") for _ in range(4)) + "</table>")

# Texts a spreadsheet would take for formulas, as fields split at 0xFF and
# as a report's trade lines (tester and statement widths, an MT5 deal list).
FORMULAS = ["=1+2", "+cmd|' /C calc'!A0", "@SUM(1)", '=HYPERLINK("x")', "-12.50", "+3", "-", "-1e309",
            "\t=1", "\r=1", "-1 434.86", "-1,234.50", "=" + "A" * 40]
put("csv_export_fuzzer", "\xff".join(FORMULAS).encode("utf-8").replace(b"\xc3\xbf", b"\xff"))
for width in (10, 13):
    put("csv_export_fuzzer", "".join(
        "<tr><td>1</td>" + "".join(f"<td>{f}</td>" for f in (FORMULAS * 2)[k:k + width - 1]) + "</tr>\n"
        for k in range(len(FORMULAS))))
put("csv_export_fuzzer", "<table>" + MT5_HEAD + mt5_deal(1, "buy", "in", "1", price="=1+2", profit="@SUM(1)",
                                                         balance="-1 000.50") + "</table>")
put("csv_export_fuzzer", b"")
