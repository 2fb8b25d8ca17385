#!/usr/bin/python3
"""Reads a workbook of `tallyfold-cli xlsx` back with openpyxl, cell by cell,
and checks it against what the other outputs say of the same reports.

  xlsx_readback.py check BOOK MERGE_JSON CSV     every sheet against the merge's
                                                 JSON and the CSV export
  xlsx_readback.py texts BOOK TEXT...            each TEXT stands as a text cell
                                                 on 取引 and on 明細
  xlsx_readback.py continued BOOK XLSX_JSON      取引 and 明細 go on in (2), 取引
                                                 holding every trade the JSON counts
  xlsx_readback.py dump BOOK                     every cell, type and format, for
                                                 comparing two workbooks

Prints the cell types per sheet; exits 1 naming the first cells that differ.
"""
import csv
import datetime
import json
import math
import re
import sys
import zipfile

import openpyxl

MONEY = "#,##0.00;[Red]-#,##0.00"
TIME = "yyyy/mm/dd hh:mm:ss"
TRADE_HEADINGS = ["レポート", "通貨", "チケット", "種類", "数量", "銘柄", "建値日時", "建値", "決済日時", "決済値",
                  "手数料", "税金", "スワップ", "損益", "純損益", "累積純損益"]
LINE_HEADINGS = ["レポート", "#", "時間", "取引種別", "注文番号", "数量", "価格", "決済逆指値(S/L)", "決済指値(T/P)",
                 "損益", "残高"]

failures = []


def fail(message):
    failures.append(message)
    if len(failures) <= 30:
        print("FAIL: " + message)


def close(a, b):
    return a is not None and b is not None and math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-6)


def label(currency):
    return "通貨不明" if currency == "unknown" else currency


# The engine's reading of a number (values.cc parse_number): "," and U+00A0
# dropped, a blank between two digits dropped, then a plain decimal literal.
LITERAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


def engine_number(text):
    s = []
    for i, c in enumerate(text):
        if c in ",\u00a0":
            continue
        if c == " " and 0 < i < len(text) - 1 and text[i - 1].isascii() and text[i - 1].isdigit() \
                and text[i + 1].isascii() and text[i + 1].isdigit():
            continue
        s.append(c)
    s = "".join(s)
    if not LITERAL.match(s):
        return None
    value = float(s)
    return value if math.isfinite(value) else None


# The engine's timestamps (values.cc scan_timestamp): Y.m.d, Y-m-d or Y/m/d,
# blanks, H:M and optionally :S (not after "-").
TIMESTAMP = re.compile(r"(\d{4})([./-])(\d{1,2})\2( \d|\d{1,2})\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\Z")


def engine_time(text):
    m = TIMESTAMP.match(text)
    if not m or (m.group(2) == "-" and m.group(7)):
        return None
    try:
        return datetime.datetime(int(m.group(1)), int(m.group(3)), int(m.group(4)), int(m.group(5)),
                                 int(m.group(6)), int(m.group(7) or 0))
    except ValueError:
        return None


def load(path):
    """The workbook at `path`, whatever its name ends in (openpyxl refuses a
    path by its suffix, not a file)."""
    return openpyxl.load_workbook(open(path, "rb"), read_only=True)


def sheets_named(book, name):
    """The sheet `name` and its continuations, in order."""
    return [ws for ws in book.worksheets if ws.title == name or re.fullmatch(re.escape(name) + r" \(\d+\)", ws.title)]


def rows_of(book, name, headings):
    """Every row below the headings of sheet `name` and its continuations, each
    sheet's heading row checked."""
    for ws in sheets_named(book, name):
        rows = ws.iter_rows()
        head = [c.value for c in next(rows)]
        if headings is not None and head[:len(headings)] != headings:
            fail(f"{ws.title}: headings {head}")
        for row in rows:
            yield ws.title, row


def count_types(book):
    """Cell types per sheet; a formula anywhere is a failure."""
    for ws in book.worksheets:
        counts = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                kind = {"s": "text", "n": "number", "d": "date-time", "f": "FORMULA"}.get(c.data_type, c.data_type)
                if c.data_type == "n" and c.is_date:
                    kind = "date-time"
                counts[kind] = counts.get(kind, 0) + 1
                if c.data_type == "f":
                    fail(f"{ws.title}!{c.coordinate}: a formula {c.value!r}")
        print(f"{ws.title}: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))


def check_layout(path):
    """Every sheet: its heading row frozen, a filter from A1, column widths."""
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n))
        for n in names:
            xml = z.read(n).decode("utf-8")
            head, tail = xml[:4000], xml[-2000:]
            if 'ySplit="1"' not in head or 'state="frozen"' not in head:
                fail(f"{n}: the heading row is not frozen")
            if not re.search(r'<autoFilter ref="A1:', tail):
                fail(f"{n}: no filter from A1")
            if "<cols>" not in head:
                fail(f"{n}: no column widths")


def check_trades(book, summary, reports):
    per_currency, per_report, running = {}, {}, {}
    for title, row in rows_of(book, "取引", TRADE_HEADINGS):
        v = [c.value for c in row] + [None] * (16 - len(row))
        where = f"{title}!{row[0].row}"
        if not isinstance(v[0], str) or not isinstance(v[1], str):
            fail(f"{where}: report and currency are no texts: {v[:2]}")
            continue
        for col, fmt in ((4, "0.00"), (14, MONEY), (15, MONEY), (10, MONEY), (11, MONEY), (12, MONEY), (13, MONEY)):
            if isinstance(v[col], (int, float)) and row[col].number_format != fmt:
                fail(f"{where}: column {col + 1} shown as {row[col].number_format}")
        for col in (6, 8):
            if v[col] is not None and not (isinstance(v[col], datetime.datetime) and row[col].number_format == TIME):
                fail(f"{where}: {TRADE_HEADINGS[col]} is no date-time: {v[col]!r}")
        for col in (7, 9):
            if isinstance(v[col], (int, float)) and not re.fullmatch(r"#,##0(\.0+)?", row[col].number_format):
                fail(f"{where}: price shown as {row[col].number_format}")
        if not isinstance(v[14], (int, float)) or not isinstance(v[15], (int, float)):
            fail(f"{where}: 純損益 or 累積純損益 is no number")
            continue
        c = v[1]
        net = per_currency.setdefault(c, [0, 0.0])
        net[0] += 1
        net[1] += v[14]
        if not close(running.get(c, 0.0) + v[14], v[15]):
            fail(f"{where}: 累積純損益 {v[15]} is not {running.get(c, 0.0)} + {v[14]}")
        running[c] = v[15]
        r = per_report.setdefault(v[0], [0, 0.0])
        r[0] += 1
        r[1] += v[14]
    for code, s in summary.items():
        got = per_currency.pop(label(code), [0, 0.0])
        if got[0] != s["trades"]:
            fail(f"取引 {code}: {got[0]} rows, the merge counts {s['trades']} trades")
        if not math.isclose(got[1], s["net_profit"], rel_tol=1e-9, abs_tol=0.005):
            fail(f"取引 {code}: 純損益 adds up to {got[1]}, the merge's is {s['net_profit']}")
        if s["trades"] and not math.isclose(running.get(label(code), 0.0), s["net_profit"], rel_tol=1e-9,
                                            abs_tol=0.005):
            fail(f"取引 {code}: the last 累積純損益 {running.get(label(code))} is not {s['net_profit']}")
    if per_currency:
        fail(f"取引: currencies the merge doesn't know: {sorted(per_currency)}")
    counted = {}
    for r in reports:
        counted.setdefault(r["name"], [0, 0.0])
        counted[r["name"]][0] += r["trades"]
        counted[r["name"]][1] += r["net_profit"]
    for name, (trades, net) in counted.items():
        got = per_report.get(name, [0, 0.0])
        if got[0] != trades or not math.isclose(got[1], net, rel_tol=1e-9, abs_tol=0.005):
            fail(f"取引: report {name} has {got}, the merge says {trades} trades, {net}")


def check_lines(book, csv_path):
    with open(csv_path, encoding="utf-8-sig", newline="") as f:
        records = csv.reader(f)
        if next(records) != LINE_HEADINGS[1:]:
            fail("the CSV's headings are not 明細's")
        rows = rows_of(book, "明細", LINE_HEADINGS)
        n = 0
        for record, (title, row) in zip(records, rows):
            n += 1
            where = f"{title}!{row[0].row}"
            cells = list(row) + [None] * (11 - len(row))
            if not isinstance(cells[0].value, str) or not cells[0].value:
                fail(f"{where}: no report name")
            for i, field in enumerate(record):
                cell = cells[i + 1]
                value = None if cell is None else cell.value
                # The CSV writes a text that would start a formula after an
                # apostrophe; the workbook's text cell holds the text itself.
                if field[:2] in ("'=", "'+", "'-", "'@", "'\t", "'\r"):
                    field = field[1:]
                expected = field if field else None
                if i == 1 and field and engine_time(field):
                    expected = engine_time(field)
                elif 4 <= i <= 9 and field and engine_number(field) is not None:
                    expected = engine_number(field)
                if isinstance(expected, float):
                    if not isinstance(value, (int, float)) or isinstance(value, bool) or not close(value, expected):
                        fail(f"{where}: {LINE_HEADINGS[i + 1]} {value!r}, the CSV says {field!r}")
                    elif i in (8, 9) and cell.number_format != MONEY:
                        fail(f"{where}: {LINE_HEADINGS[i + 1]} shown as {cell.number_format}")
                elif isinstance(expected, datetime.datetime):
                    if value != expected or cell.number_format != TIME:
                        fail(f"{where}: 時間 {value!r}, the CSV says {field!r}")
                elif value != expected or (expected is not None and cell.data_type != "s"):
                    fail(f"{where}: {LINE_HEADINGS[i + 1]} {value!r} ({cell.data_type}), the CSV says {field!r}")
        if next(records, None) is not None or next(rows, None) is not None:
            fail(f"明細 and the CSV differ in their lines (after {n})")


STATISTICS = {  # label: (summary key, index or None, detail key, index)
    "総取引数": ("trades", None, None, None),
    "純益": ("net_profit", None, None, None),
    "総利益": ("gross_profit", None, None, None),
    "総損失": ("gross_loss", None, None, None),
    "プロフィットファクタ": ("profit_factor", None, None, None),
    "期待利得": ("expected_payoff", None, None, None),
    "最大ドローダウン(決済済み取引)": ("max_drawdown", None, "max_drawdown_percent", None),
    "リカバリーファクター": ("recovery_factor", None, None, None),
    "勝率(%)": ("profit_trades", None, None, None),
    "負率(%)": ("loss_trades", None, None, None),
    "買いポジション(勝率%)": ("long", 0, "long", 1),
    "売りポジション(勝率%)": ("short", 0, "short", 1),
    "最大 勝トレード": ("largest_profit", None, None, None),
    "最大 敗トレード": ("largest_loss", None, None, None),
    "平均 勝トレード": ("average_profit", None, None, None),
    "平均 敗トレード": ("average_loss", None, None, None),
    "最大 連勝(金額)": ("max_consecutive_wins", 0, "max_consecutive_wins", 1),
    "最大 連敗(金額)": ("max_consecutive_losses", 0, "max_consecutive_losses", 1),
    "最大 連勝(トレード数)": ("maximal_consecutive_profit", 0, "maximal_consecutive_profit", 1),
    "最大 連敗(トレード数)": ("maximal_consecutive_loss", 0, "maximal_consecutive_loss", 1),
    "初期証拠金": ("starting_capital", None, None, None),
}


def check_statistics(book, summary):
    ws = book["統計"]
    rows = [[c.value for c in r] for r in ws.iter_rows()]
    seen = set()
    i = 1
    while i < len(rows) and any(v is not None for v in rows[i]):
        currency, name, value, detail = (rows[i] + [None] * 4)[:4]
        i += 1
        if name not in STATISTICS:
            continue
        code = "unknown" if currency == "通貨不明" else currency
        if code not in summary:
            fail(f"統計: a currency the merge doesn't know: {currency}")
            continue
        key, at, detail_key, detail_at = STATISTICS[name]
        want = summary[code][key] if at is None else summary[code][key][at]
        seen.add((code, name))
        if want is None:
            if value is not None:
                fail(f"統計 {currency} {name}: {value!r}, the merge has none")
        elif not close(value, want):
            fail(f"統計 {currency} {name}: {value!r}, the merge says {want}")
        if detail_key:
            want = summary[code][detail_key] if detail_at is None else summary[code][detail_key][detail_at]
            if detail_key in ("long", "short", "max_drawdown_percent"):
                want = None if want is None else want / 100
            if (want is None) != (detail is None) or (want is not None and not close(detail, want)):
                fail(f"統計 {currency} {name}: {detail!r} beside it, the merge says {want}")
    for code in summary:
        for name in STATISTICS:
            if (code, name) not in seen:
                fail(f"統計: no {name} of {code}")
    # 月別損益 of each currency against the merge's months.
    for k, r in enumerate(rows):
        if r[0] == "月別損益" and len(r) > 1:
            code = "unknown" if r[1] == "通貨不明" else r[1]
            months = {}
            for year_row in rows[k + 2:]:
                if not isinstance(year_row[0], (int, float)):
                    break
                for m in range(12):
                    if year_row[m + 1] is not None:
                        months[f"{int(year_row[0]):04d}-{m + 1:02d}"] = year_row[m + 1]
            want = summary.get(code, {}).get("monthly", {})
            if set(months) != set(want) or any(not close(months[m], want[m]) for m in want):
                fail(f"統計 月別損益 {code}: the months differ from the merge's")


def check_portfolio(book, portfolio, summary):
    """Each group's portfolio tables on 統計 against the merge's "portfolio"
    (a group without trades has none)."""
    rows = [[c.value for c in r] for r in book["統計"].iter_rows()]

    def table(title, code):
        for k, r in enumerate(rows):
            if r[0] == title and len(r) > 1 and r[1] == label(code):
                return rows[k + 2:]
        fail(f"統計: no {title} of {code}")
        return []

    def same(got, want, what):
        if (want is None) != (got is None) or (want is not None and not close(got, want)):
            fail(f"統計 {what}: {got!r}, the merge says {want}")

    for code, p in portfolio.items():
        if summary[code]["trades"] == 0:
            continue
        n = len(p["reports"])
        body = table("相関", code)
        for i in range(min(n, len(body))):
            for j in range(n):
                same(body[i][j + 1], p["correlation"][i][j], f"相関 {code} [{i}][{j}]")
        ratios = table("リスク指標", code)
        lines = [p["ratios"]] + (p["report_ratios"] if n >= 2 else [])
        for r, want in zip(ratios, lines):
            same(r[1], want["sharpe"], f"リスク指標 {code} シャープレシオ")
            same(r[2], want["sortino"], f"リスク指標 {code} ソルティノレシオ")
            same(r[3], want["cagr"], f"リスク指標 {code} CAGR")
            same(r[4], want["calmar"], f"リスク指標 {code} カルマーレシオ")
        for title, key in (("モンテカルロ(取引単位)", "monte_carlo"), ("モンテカルロ(日単位)", "monte_carlo_days")):
            mc = p[key]
            body = table(title, code)
            for k, share in enumerate(("50", "90", "95", "99")):
                same(body[k][1], mc["drawdown"][share], f"{title} {code} {share}% drawdown")
                pct = mc["drawdown_percent"]
                same(body[k][2], None if pct is None else pct[share] / 100, f"{title} {code} {share}% drawdown %")
                same(body[k][3], mc["net"][share], f"{title} {code} {share}% net")
            same(body[4][1], mc["ruin_probability"], f"{title} {code} 破産確率")
            same(body[5][1], mc["ruin_level"], f"{title} {code} 破産水準")
            same(body[6][1], mc["runs"], f"{title} {code} 試行回数")
            same(body[7][1], mc["skip"], f"{title} {code} 除外確率")
            if body[8][1] != str(mc["seed"]):
                fail(f"統計 {title} {code} シード: {body[8][1]!r}, the merge says {mc['seed']}")
        c = table("同時保有", code)[0]
        same(c[1], p["concurrency"]["max_trades"], f"同時保有 {code} 最大同時保有数")
        same(c[3], p["concurrency"]["max_size"], f"同時保有 {code} 最大同時ロット")
        for col, key in ((2, "max_trades_at"), (4, "max_size_at")):
            got = None if c[col] is None else c[col].strftime("%Y-%m-%d %H:%M:%S")
            if got != p["concurrency"][key]:
                fail(f"統計 同時保有 {code} {key}: {got!r}, the merge says {p['concurrency'][key]}")


def check(path, json_path, csv_path):
    with open(json_path, encoding="utf-8") as f:
        merged = json.load(f)
    book = load(path)
    names = [ws.title for ws in book.worksheets]
    if names[0] != "取引" or "明細" not in names or names[-1] != "統計":
        fail(f"sheets {names}")
    count_types(book)
    check_layout(path)
    check_trades(book, merged["summary"], merged["reports"])
    check_lines(book, csv_path)
    check_statistics(book, merged["summary"])
    check_portfolio(book, merged["portfolio"], merged["summary"])


def texts(path, wanted):
    book = load(path)
    count_types(book)
    for sheet, headings in (("取引", TRADE_HEADINGS), ("明細", LINE_HEADINGS)):
        found = set()
        for _, row in rows_of(book, sheet, headings):
            for c in row:
                if c.value in wanted:
                    if c.data_type != "s":
                        fail(f"{sheet}!{c.coordinate}: {c.value!r} is no text cell")
                    found.add(c.value)
        for t in wanted:
            if t not in found:
                fail(f"{sheet}: no text cell {t!r}")


def continued(path, json_path):
    with open(json_path, encoding="utf-8") as f:
        written = json.load(f)
    rows = sum(s["trades"] for s in written["summary"].values())
    if written["continued"] != ["取引", "明細"]:
        fail(f"the command line says {written['continued']} went on")
    book = load(path)
    names = [ws.title for ws in book.worksheets]
    print("sheets:", names)
    for sheet in ("取引", "明細"):
        parts = sheets_named(book, sheet)
        if len(parts) < 2:
            fail(f"{sheet} did not go on in 「{sheet} (2)」: {names}")
            continue
        if parts[0].max_row != 1048576:
            fail(f"{sheet} holds {parts[0].max_row} rows, not 1,048,576")
        below = sum(p.max_row - 1 for p in parts)
        if sheet == "取引" and below != rows:
            fail(f"取引 holds {below} trades, not {rows}")
        head = [c.value for c in next(parts[1].iter_rows())]
        if head != [c.value for c in next(parts[0].iter_rows())]:
            fail(f"「{sheet} (2)」 has other headings: {head}")


def dump(path):
    book = load(path)
    for ws in book.worksheets:
        print(f"== {ws.title}")
        for row in ws.iter_rows():
            print("\t".join(f"{c.coordinate}={c.data_type}:{c.value!r}:{c.number_format}" for c in row
                            if c.value is not None))


def main():
    mode = sys.argv[1]
    if mode == "check":
        check(*sys.argv[2:5])
    elif mode == "texts":
        texts(sys.argv[2], set(sys.argv[3:]))
    elif mode == "continued":
        continued(sys.argv[2], sys.argv[3])
    elif mode == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(f"unknown mode {mode}")
    if failures:
        print(f"{len(failures)} failures")
        sys.exit(1)


if __name__ == "__main__":
    main()
