#include "app/csv_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "engine/trade_rows.hpp"
#include "test_support.hpp"

namespace tallyfold::app {
namespace {

using engine::TradeRows;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF#,時間,取引種別,注文番号,数量,価格,決済逆指値(S/L),決済指値(T/P),損益,残高\r\n";

TEST(AppendCsvField, QuotesOnlyWhenNeeded) {
  struct Case {
    std::string_view value, field;
  } cases[] = {
      {"", ""},
      {"2020.01.02 17:22", "2020.01.02 17:22"},
      {"1,234.50", "\"1,234.50\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"決済逆指値(S/L)", "決済逆指値(S/L)"},
      {" lead; tab\t", " lead; tab\t"},
      {"&nbsp;", "&nbsp;"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_csv_field(out, c.value);
    EXPECT_EQ(out, "x" + std::string(c.field)) << c.value;
  }
}

// Texts a spreadsheet would run as formulas, from a report: written after an
// apostrophe, which the spreadsheet shows as text. Numbers by the engine's
// rule keep their text, whatever their sign.
struct FormulaCase {
  std::string value, field;
};
const FormulaCase kFormulaCases[] = {
    {"=1+2", "'=1+2"},
    {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
    {"@SUM(1)", "'@SUM(1)"},
    {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
    {"-2+3", "'-2+3"},
    {"-", "'-"},
    {"\t=1", "'\t=1"},
    {"\r=1", "\"'\r=1\""},
    {"=" + std::string(30, 'A'), "'=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    {"-1e309", "'-1e309"},  // beyond the range of numbers: no number
    {"-12.50", "-12.50"},
    {"+3", "+3"},
    {"-0.5e3", "-0.5e3"},
    {"-1 434.86", "-1 434.86"},
    {"-1,234.50", "\"-1,234.50\""},
    {"-" + std::string(40, '9') + ".25", "-" + std::string(40, '9') + ".25"},
    {"a=1", "a=1"},
    {" =1", " =1"},
};

TEST(AppendCsvField, FormulaLikeTextsGoAfterAnApostrophe) {
  for (const auto& c : kFormulaCases) {
    std::string out;
    append_csv_field(out, c.value);
    EXPECT_EQ(out, c.field) << c.value;
  }
}

// The look for a byte that needs quotes goes through a value in blocks:
// every length around the block sizes, with one such byte at every place
// (the value's start, the middle of a block, a block's edge, the last byte).
TEST(AppendCsvField, QuotesForASpecialByteAtEveryPlace) {
  for (std::size_t length = 1; length <= 50; ++length) {
    std::string plain(length, 'a');
    for (std::size_t k = 0; k < length; ++k) plain[k] = static_cast<char>('a' + k % 26);
    std::string out;
    append_csv_field(out, plain);
    ASSERT_EQ(out, plain) << "length " << length;
    for (char special : {',', '"', '\r', '\n'}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string value = plain;
        value[at] = special;
        std::string doubled = special == '"' ? "\"\"" : std::string(1, special);
        // A CR first would start a formula: an apostrophe goes before it.
        std::string field = std::string("\"") + (at == 0 && special == '\r' ? "'" : "") +
                            plain.substr(0, at) + doubled + plain.substr(at + 1) + "\"";
        out.clear();
        append_csv_field(out, value);
        ASSERT_EQ(out, field) << "length " << length << ", byte " << int(special) << " at " << at;
      }
    }
  }
}

TEST(WriteCsvUtf8Sig, FileByteForByte) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  struct Case {
    TradeRows rows;
    std::string body;
  } cases[] = {
      {{}, ""},
      {TradeRows{{"", "", "", "", "", "", "", "", "", ""}}, ",,,,,,,,,\r\n"},
      {TradeRows{{"1", "2020.01.02 17:22", "close", "2", "0.04", "108.450", "0.000", "0.000", "1,124.00", "a\"b"},
                 {"２", "日本語", "x\ny", "", "", "", "", "", "", "9"}},
       "1,2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000,\"1,124.00\",\"a\"\"b\"\r\n"
       "２,日本語,\"x\ny\",,,,,,,9\r\n"},
      // Values of about a block's size, first, in the middle and near the
      // end of a row, beside empty and one-byte ones.
      {TradeRows{{"123456789012345678", "a", "", "0123456789abcde", "0123456789abcdef", "x", "", "",
                  "0123456789abcdefg", "1"},
                 {"7", "", "", "", "", "", "", "", "", "0123456789abcdef0123456789abcdef0"}},
       "123456789012345678,a,,0123456789abcde,0123456789abcdef,x,,,0123456789abcdefg,1\r\n"
       "7,,,,,,,,,0123456789abcdef0123456789abcdef0\r\n"},
  };
  for (const auto& c : cases) {
    _write_csv_utf8_sig(path, c.rows);
    EXPECT_EQ(read_bytes(path), std::string(kHeader) + c.body);
  }
}

// Plain values are moved in blocks of sixteen, eight or four bytes, or one
// by one, by their size and by how far the row's text goes on after them:
// a value of every size from 0 to 20 bytes in every column, the others one
// byte each.
TEST(WriteCsvUtf8Sig, PlainValuesOfEverySizeInEveryColumn) {
  TradeRows rows;
  std::string want(kHeader);
  for (std::size_t size = 0; size <= 20; ++size) {
    for (std::size_t column = 0; column < 10; ++column) {
      std::array<std::string, 10> values;
      for (std::size_t i = 0; i < 10; ++i) values[i] = std::string(1, static_cast<char>('a' + i));
      values[column].clear();
      for (std::size_t k = 0; k < size; ++k) values[column] += static_cast<char>('A' + (k + column) % 26);
      std::array<std::string_view, 10> views;
      for (std::size_t i = 0; i < 10; ++i) {
        views[i] = values[i];
        if (i) want += ',';
        want += values[i];
      }
      want += "\r\n";
      rows.push_back(views);
    }
  }
  TempDir dir;
  std::string path = dir.file("sizes.csv");
  _write_csv_utf8_sig(path, rows);
  EXPECT_EQ(read_bytes(path), want);
}

TEST(WriteCsvUtf8Sig, LargeFilesMatchFieldByFieldWriting) {
  // Enough rows to fill the writer's buffer many times, quoted and plain
  // rows mixed, and rows far larger than the buffer among them; the file
  // must equal the fields as written by hand.
  TradeRows rows;
  std::string want(kHeader);
  std::string big_quoted(700000, '"'), big_plain(600000, 'p');
  const std::string big_quoted_field = '"' + std::string(2 * big_quoted.size(), '"') + '"';
  for (std::size_t r = 0; r < 40000; ++r) {
    std::string n = std::to_string(r);
    std::array<std::string, 10> values = {n, "2020.01.02 17:22", r % 7 ? "close" : "a,b", n, "0.04",
                                          r % 11 ? "1.1" : "x\"y", "", "0.000", "-5", "95"};
    std::array<std::string, 10> fields = values;
    if (r % 7 == 0) fields[2] = "\"a,b\"";
    if (r % 11 == 0) fields[5] = "\"x\"\"y\"";
    if (r == 100) values[3] = big_quoted, fields[3] = big_quoted_field;
    if (r == 20000) values[9] = fields[9] = big_plain;
    std::array<std::string_view, 10> views;
    for (std::size_t i = 0; i < 10; ++i) {
      views[i] = values[i];
      if (i) want += ',';
      want += fields[i];
    }
    want += "\r\n";
    rows.push_back(views);
  }
  TempDir dir;
  std::string path = dir.file("big.csv");
  _write_csv_utf8_sig(path, rows);
  std::string got = read_bytes(path);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(WriteCsvUtf8Sig, ReplacesAnExistingFile) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  write_bytes(path, std::string(100000, 'z'));
  _write_csv_utf8_sig(path, TradeRows{{"1", "", "", "", "", "", "", "", "", ""}});
  EXPECT_EQ(read_bytes(path), std::string(kHeader) + "1,,,,,,,,,\r\n");
}

TEST(WriteCsvUtf8Sig, FailuresNameThePathAndTheReason) {
  TempDir dir;
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {
      {dir.file("no/such/out.csv"), testing::reason_no_folder()},  // folders are not created
      {dir.text(), testing::reason_is_folder()},
  };
#ifndef _WIN32
  cases.push_back({"/dev/full", "not a regular file"});
#endif
  for (const auto& c : cases) {
    try {
      _write_csv_utf8_sig(c.path, {});
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const engine::FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(testing::fs_path(dir.file("no"))));
}

// The export written while the reports are read gives the file of the
// rows read first, byte for byte: the real reports one by one and all
// together, and reports of every size against the piece boundaries.
TEST(WriteCsvExport, SameFileAsTheRowsReadFirst) {
  TempDir dir;
  std::vector<std::vector<std::string>> exports = {{}};
  std::string big;  // one row larger than a piece, quotes and commas in it
  big = "<tr><td>1</td><td>" + std::string(300'000, 'x') + ",\"</td>" + std::string(8 * 12, ' ') + "</tr>";
  for (int i = 0; i < 8; ++i) big.insert(big.size() - 5, "<td>\"q\"</td>");
  std::string many;
  for (int i = 0; i < 20'000; ++i) many += "<tr><td>" + std::to_string(i) + "</td><td colspan=9>a,b</td></tr>\n";
  write_bytes(dir.file("big.htm"), big);
  write_bytes(dir.file("many.htm"), many);
  write_bytes(dir.file("none.htm"), "<p>no rows</p>");
  exports.push_back({dir.file("none.htm"), dir.file("big.htm"), dir.file("none.htm"), dir.file("many.htm"),
                     dir.file("big.htm")});
  if (std::filesystem::exists(testing::fixtures_dir())) {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(testing::fixtures_dir()))
      if (entry.path().extension() != ".md") all.push_back(entry.path().string());
    std::sort(all.begin(), all.end());
    for (const std::string& report : all) exports.push_back({report});
    exports.push_back(all);
  }
  for (const auto& reports : exports) {
    engine::ExportRows read = engine::read_export_rows(reports);
    _write_csv_utf8_sig(dir.file("first.csv"), read.rows);
    CsvExport done = write_csv_export(dir.file("streamed.csv"), reports);
    const std::string name = reports.empty() ? "no report" : reports.back();
    EXPECT_EQ(done.rows, read.rows.size()) << name;
    EXPECT_EQ(done.statements, read.statements) << name;
    EXPECT_TRUE(read_bytes(dir.file("first.csv")) == read_bytes(dir.file("streamed.csv"))) << name;
  }
  EXPECT_GT(read_bytes(dir.file("streamed.csv")).size(), 1000u);  // the last export wrote rows
}

// The export moves each text of a trade line as a block of sixteen bytes
// and looks for bytes that need quotes in the same step: texts of every
// size around the block in every column, plain or ending in a comma. Each
// text is followed by a line feed (trimmed off) and then by a tag holding a
// comma and quotes: bytes that need quotes lie just past every text, and
// only the text's own bytes may count.
TEST(WriteCsvExport, TextsOfEverySizeWithQuotableBytesAfterThem) {
  std::string html, want(kHeader);
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t column = 0; column < 10; ++column) {
      for (bool comma_last : {false, true}) {
        if (column == 0 && comma_last) continue;  // a trade line's first text is digits
        html += "<tr>";
        for (std::size_t i = 0; i < 10; ++i) {
          std::string text(i == column ? size : 1, i == 0 ? '7' : static_cast<char>('a' + i));
          if (i == column && comma_last) text.back() = ',';
          html += "<td title=\",\">" + text + "\n</td>";
          if (i) want += ',';
          want += comma_last && i == column ? "\"" + text + "\"" : text;
        }
        html += "</tr>\n";
        want += "\r\n";
      }
    }
  }
  TempDir dir;
  write_bytes(dir.file("sizes.htm"), html);
  CsvExport done = write_csv_export(dir.file("sizes.csv"), {dir.file("sizes.htm")});
  EXPECT_EQ(done.rows, 20u * 19u);
  EXPECT_EQ(read_bytes(dir.file("sizes.csv")), want);
}

// The export's trade lines of every kind (a tester report's, a statement's
// with more cells than the CSV's columns, an MT5 report's deals) follow the
// formula rule in every column, texts shorter and longer than the sixteen
// bytes moved at once alike.
TEST(WriteCsvExport, FormulaLikeTextsOfEveryKindOfLineGoAfterAnApostrophe) {
  std::string tester, statement, want_tester(kHeader), want_statement(kHeader);
  TradeRows rows;
  std::string want_rows(kHeader);
  for (const auto& c : kFormulaCases) {
    for (std::size_t column = 1; column < 10; ++column) {
      std::array<std::string, 10> texts;
      std::string fields = "7";
      for (std::size_t i = 0; i < 10; ++i) {
        texts[i] = i == 0 ? "7" : i == column ? c.value : "x";
        if (i) fields += "," + (i == column ? c.field : texts[i]);
      }
      rows.push_back({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                      texts[8], texts[9]});
      want_rows += fields + "\r\n";
      // A page's cell text is trimmed: white space never starts it.
      if (c.value[0] == '\t' || c.value[0] == '\r' || c.value[0] == ' ') continue;
      std::string cells;
      for (const std::string& text : texts) cells += "<td>" + text + "</td>";
      tester += "<tr>" + cells + "</tr>\n";
      statement += "<tr>" + cells + "<td>=9</td><td>@9</td></tr>\n";
      want_tester += fields + "\r\n";
      want_statement += fields + "\r\n";
    }
  }
  TempDir dir;
  write_bytes(dir.file("tester.htm"), tester);
  write_bytes(dir.file("statement.htm"), statement);
  write_csv_export(dir.file("tester.csv"), {dir.file("tester.htm")});
  CsvExport done = write_csv_export(dir.file("statement.csv"), {dir.file("statement.htm")});
  EXPECT_EQ(done.statements.size(), 1u);
  EXPECT_EQ(read_bytes(dir.file("tester.csv")), want_tester);
  EXPECT_EQ(read_bytes(dir.file("statement.csv")), want_statement);
  _write_csv_utf8_sig(dir.file("rows.csv"), rows);
  EXPECT_EQ(read_bytes(dir.file("rows.csv")), want_rows);

  // An MT5 deal list: order, price, profit and balance are texts as written.
  std::string mt5 =
      "<html><head><meta name=\"generator\" content=\"client terminal\"></head><body><table>"
      "<tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td>"
      "<td>Price</td><td>Order</td><td>Commission</td><td>Swap</td><td>Profit</td><td>Balance</"
      "td><td>Comment</td></tr>"
      "<tr><td>2024.01.02 03:04:05</td><td>5</td><td>EURUSD</td><td>buy</td><td>in</td><td>1</td>"
      "<td>=1+2</td><td>@SUM(1)</td><td>0</td><td>0</td><td>+cmd|' /C calc'!A0</td><td>-1 000.50</td>"
      "<td>=HYPERLINK(\"x\")</td></tr></table></body></html>";
  write_bytes(dir.file("mt5.html"), mt5);
  write_csv_export(dir.file("mt5.csv"), {dir.file("mt5.html")});
  EXPECT_EQ(read_bytes(dir.file("mt5.csv")), std::string(kHeader) +
                                                 "5,2024.01.02 03:04:05,buy in,'@SUM(1),1,'=1+2,,,'+cmd|' /C "
                                                 "calc'!A0,-1000.50\r\n");
}

// A report that fails after others were written (their records pass the
// 1 MB read before the output is touched) leaves the file as it was and
// nothing else in its folder.
TEST(WriteCsvExport, AFailingReportLeavesTheFileAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(testing::fs_path(dir.file("out")));
  const std::string out = dir.file("out/merged.csv"), good = dir.file("good.htm");
  write_bytes(out, "old\r\n");
  write_bytes(good, "<tr><td>1</td><td colspan=9>" + std::string(std::size_t{17} << 20, 'x') + "</td></tr>");
  try {
    write_csv_export(out, {good, good, dir.file("missing.htm")});
    ADD_FAILURE() << "no error";
  } catch (const engine::FileError& e) {
    EXPECT_EQ(e.path(), dir.file("missing.htm"));
  }
  EXPECT_EQ(read_bytes(out), "old\r\n");
  // Reports are read several at a time: the first failing one in order is
  // named, even when one after it fails sooner (a missing file fails at
  // once, a long UTF-16 page cut short only once it is decoded).
  const std::string cut = dir.file("cut-utf16.htm");
  write_bytes(cut, "\xFF\xFE" + std::string(std::size_t{16} << 20, 'a') + "b");
  for (int round = 0; round < 5; ++round) {
    try {
      write_csv_export(out, {cut, dir.file("missing.htm"), good});
      ADD_FAILURE() << "no error";
    } catch (const engine::FileError& e) {
      EXPECT_EQ(e.path(), cut);
      EXPECT_EQ(e.reason(), "the UTF-16 text is cut short");
    }
  }
  EXPECT_EQ(read_bytes(out), "old\r\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(testing::fs_path(dir.file("out")))) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace tallyfold::app
