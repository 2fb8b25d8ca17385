#include "engine/row_extraction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/errors.hpp"
#include "engine/text.hpp"
#include "engine/trade_rows.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using Row = std::array<std::string, 10>;
using testing::row_html;

Row row_of(std::string_view first) {
  Row row;
  row[0] = first;
  for (int i = 2; i <= 10; ++i) row[static_cast<std::size_t>(i - 1)] = "c" + std::to_string(i);
  return row;
}

// ---------------------------------------------------------------------------
// Reading bytes

TEST(DecodeReportText, DropsEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes, text, why;
  } cases[] = {
      {"abc", "abc", "ASCII"},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\xA9", "\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\xA9", "well-formed kept"},
      {"\xE3\x81\x41", "A", "truncated three-byte sequence is one subpart"},
      {"\xF0\x9F\x98" "A", "A", "truncated four-byte sequence"},
      {"x\xF0\x9F\x98", "x", "truncated at the end"},
      {"\x80\xBF" "a\xBF", "a", "lone continuation bytes one by one"},
      {"\xC0\xAF\xC1\x81", "", "C0 and C1 never start a sequence"},
      {"\xE0\x80\xAF" "b", "b", "overlong: E0 needs A0..BF next"},
      {"\xF0\x8F\xBF\xBF" "b", "b", "overlong four-byte"},
      {"\xED\xA0\x80" "c", "c", "surrogate: ED needs 80..9F next"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF", "last code point before the surrogates"},
      {"\xF4\x90\x80\x80" "d", "d", "above U+10FFFF"},
      {"\xF5\x80\xFF\xFE" "e", "e", "F5..FF dropped one by one"},
      {"\xE3\x81\xE3\x81\x82", "\xE3\x81\x82", "broken sequence followed by a good one"},
      {"\xEF\xBB\xBF<tr>", "\xEF\xBB\xBF<tr>", "a BOM stays as U+FEFF"},
      {"a\r\nb\rc\nd\n\re", "a\nb\nc\nd\n\ne", "CR LF and lone CR become LF"},
      {"\r\r\n", "\n\n", "CR then CR LF"},
      {"a\r\xFF\nb", "a\nb", "CR, dropped byte, LF is one line break"},
      {"a\r\xE3\x81\nb", "a\nb", "CR, dropped subpart, LF"},
      {"abcdefg\r\nhijklmnopq", "abcdefg\nhijklmnopq", "LF opening an eight-byte block after a CR"},
      {"0123456789abcdef\r", "0123456789abcdef\n", "CR at the end"},
      {"0123456789abcde\r\nfghijklmnopqrstuv\r", "0123456789abcde\nfghijklmnopqrstuv\n",
       "CR ending a sixteen-byte block, its LF opening the next"},
      {"a\r\nb\r\n\r\nc\r\r\nd\n\r\n0123456789abcdefgh", "a\nb\n\nc\n\nd\n\n0123456789abcdefgh",
       "line ends close together in one block"},
      {"0123456\xC3\xA9" "89abcdef\xFF", "0123456\xC3\xA9" "89abcdef", "multibyte between ASCII blocks"},
  };
  for (const auto& c : cases) {
    std::string text = decode_report_text(c.bytes);
    EXPECT_EQ(text, c.text) << c.why;
    EXPECT_TRUE(is_valid_utf8(text)) << c.why;
  }
}

TEST(DecodeReportText, Utf16WithByteOrderMark) {
  struct Case {
    std::string_view bytes, text, why;
  } cases[] = {
      {std::string_view("\xff\xfe<\0t\0r\0>\0\r\0\n\0\x0d\x6a", 16), "\xEF\xBB\xBF<tr>\n\u6a0d", "little endian"},
      {std::string_view("\xfe\xff\0a\0\r\xd8\x3d\xde\x00", 10), "\xEF\xBB\xBF" "a\n\U0001f600", "big endian, a pair"},
      {std::string_view("\xff\xfe" "a\0\x00\xdc" "b\0c", 9), "\xEF\xBB\xBF" "ab", "lone surrogate and odd byte dropped"},
      {"\xff\xfe", "\xEF\xBB\xBF", "the mark alone"},
      {"\xff\xfd", "", "no mark: invalid UTF-8 dropped"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_report_text(c.bytes), c.text) << c.why;
}

TEST(DecodeReportText, InPlaceDecodingMatchesCopying) {
  // The export decodes each report in its own buffer.
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "<td>\xE3\x81\x41\r\n\xE6\x97\xA5\r\xFF\xC3\xA9 1234567</td>\n";
  // Line by line: the writer falls behind the reader a little more with
  // each line, from less than a block to many.
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "<td>A\n\xE6\x97\xA5\n\xC3\xA9 1234567</td>\n";
  EXPECT_EQ(decode_report_text(bytes), expected);
  for (bool avx2 : {false, true}) {
    std::string in_place = bytes;
    in_place.resize(rows::decode_into(in_place.data(), in_place.size(), in_place.data(), avx2));
    EXPECT_EQ(in_place, expected) << avx2;
  }
}

// Plain runs of every length from 0 to 200 bytes (passed 64, 16 or 8 bytes
// at a time, then byte by byte), each ended by a byte that needs a look:
// the run lands at every offset of a block, and the writer falls behind the
// reader by one more byte with each CR LF or dropped byte; in place and
// into another buffer, with AVX2 and without it.
TEST(DecodeReportText, PlainRunsOfEveryLengthBetweenSpecialBytes) {
  struct End {
    std::string_view bytes, text;
  } ends[] = {{"\r\n", "\n"}, {"\r", "\n"}, {"\xFF", ""}, {"\xC3\xA9", "\xC3\xA9"}, {"\n", "\n"}};
  std::string bytes, expected;
  for (std::size_t length = 0, k = 0; length <= 200; ++length) {
    for (const End& end : ends) {
      std::string run;
      for (std::size_t j = 0; j < length; ++j) run += static_cast<char>('!' + (k++ % 90));
      bytes += run;
      bytes += end.bytes;
      expected += run;
      expected += end.text;
    }
  }
  EXPECT_EQ(decode_report_text(bytes), expected);
  for (bool avx2 : {false, true}) {
    std::string in_place = bytes, copied(bytes.size(), '\0');
    in_place.resize(rows::decode_into(in_place.data(), in_place.size(), in_place.data(), avx2));
    EXPECT_EQ(in_place, expected) << avx2;
    copied.resize(rows::decode_into(bytes.data(), bytes.size(), copied.data(), avx2));
    EXPECT_EQ(copied, expected) << avx2;
  }
}

// ---------------------------------------------------------------------------
// Rows and cells

TEST(ExtractTableRows, RowTestAndCellTexts) {
  const std::string nine_cells = "<tr><td>5</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td>"
                                 "<td>g</td><td colspan=2>h</td></tr>";
  // A text with tags removed needs room of its own beside the short ones.
  const std::string long_text(300, 'x');
  std::string tagged_long = "<tr><td>1</td><td><b>" + long_text + "</b></td>";
  for (int i = 3; i <= 10; ++i) tagged_long += "<td>a</td>";
  tagged_long += "</tr>";
  std::string twelve = "<TR align=right><td>17</td>";
  for (int i = 2; i <= 12; ++i) twelve += "<td>c" + std::to_string(i) + "</td>";
  twelve += "</TR>";
  struct Case {
    std::string html;
    std::vector<Row> rows;
    std::string_view why;
  } cases[] = {
      {row_html("1"), {row_of("1")}, "plain row"},
      {twelve, {row_of("17")}, "cells beyond the tenth dropped"},
      {nine_cells, {{"5", "a", "b", "c", "d", "e", "f", "g", "h", ""}}, "nine cells, the last spanning two columns"},
      {row_html("#") + row_html("") + row_html("12a") + row_html("1.5") + row_html("-1"), {}, "first cell not digits"},
      {row_html("\u00bd") + row_html("\u216b") + row_html("\u4e00"), {}, "fractions, Roman, ideographic numerals"},
      {row_html("  12 \n"), {row_of("12")}, "first cell trimmed"},
      {row_html("\u00a012\u3000"), {row_of("12")}, "no-break and ideographic space trimmed"},
      {row_html("\uff11\uff12"), {row_of("\uff11\uff12")}, "full-width digits"},
      {row_html("\u2460\u00b2\u2081\u0663"), {row_of("\u2460\u00b2\u2081\u0663")}, "circled, super-, subscript, Arabic-Indic"},
      {row_html("<b>3</b>"), {row_of("3")}, "tags inside the first cell removed"},
      {tagged_long, {{"1", long_text, "a", "a", "a", "a", "a", "a", "a", "a"}}, "a long text inside tags"},
      {row_html("1") + "<tr><td>#</td></tr>" + row_html("2"), {row_of("1"), row_of("2")}, "document order"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_table_rows(c.html), c.rows) << c.why;
}

TEST(ExtractTableRows, CellTextRules) {
  struct Case {
    std::string_view cell, text;
  } cases[] = {
      {"<b>1.23456</b>", "1.23456"},
      {"<font color=\"red\"><strong>7</strong></font>", "7"},
      {"<span\nclass=x>5</span>", "<span\nclass=x>5"},  // a tag only goes when it lies on one line
      {"a<b\nc>d", "a<b\nc>d"},
      {"<a<b>c", "c"},
      {"x<\n<i>y", "x<\ny"},
      {"1 < 2", "1 < 2"},
      {"a\nb", "a\nb"},
      {"&nbsp;", "&nbsp;"},  // character references are not decoded
      {"R&amp;D", "R&amp;D"},
      {" \t\u00a0 ", ""},
      {"<>", ""},
  };
  // The cell stands second and last, after cells with and without tags.
  for (const auto& c : cases) {
    std::string html = "<tr><td>1</td><td>" + std::string(c.cell) + "</td>";
    for (int i = 3; i <= 9; ++i) html += i % 2 ? "<td>x</td>" : "<td><i>y</i></td>";
    html += "<td>" + std::string(c.cell) + "</td></tr>";
    auto rows = extract_table_rows(html);
    ASSERT_EQ(rows.size(), 1u) << c.cell;
    EXPECT_EQ(rows[0][1], c.text) << c.cell;
    EXPECT_EQ(rows[0][9], c.text) << c.cell;
    for (int i = 3; i <= 9; ++i) EXPECT_EQ(rows[0][i - 1], i % 2 ? "x" : "y") << c.cell;
  }
}

// A cell covers as many positions as its opening tag's colspan says. The
// cell under test is the second of nine, so the row is kept only when it
// covers two or more positions, and the texts show how many.
TEST(ExtractTableRows, ColspanCoversPositions) {
  const Row two = {"1", "x", "", "a", "b", "c", "d", "e", "f", "g"};
  const Row three = {"1", "x", "", "", "a", "b", "c", "d", "e", "f"};
  const Row nine = {"1", "x", "", "", "", "", "", "", "", ""};
  struct Case {
    std::string_view opener;  // the second cell's opening tag
    std::vector<Row> rows;
  } cases[] = {
      {"<td colspan=2>", {two}},
      {"<td colspan=3>", {three}},
      {"<td colspan=\"2\">", {two}},
      {"<td colspan='3'>", {three}},
      {"<TD ColSpan = 2 align=right>", {two}},
      {"<td\ncolspan\n=\n\"2\">", {two}},
      {"<td colspan=\" 2 \">", {two}},
      {"<td colspan=\"\u00a02\u3000\">", {two}},  // trimmed as the table reader trims spans
      {"<td colspan=999999999999999999999>", {nine}},  // capped, the row keeps ten positions
      {"<td colspan=x colspan=2>", {two}},             // the first colspan that is a number
      {"<td colspan colspan=3>", {three}},
      {"<th colspan=2>", {two}},
      {"<td colspan=1>", {}},
      {"<td colspan=0>", {}},
      {"<td colspan=-2>", {}},
      {"<td colspan=+2>", {}},
      {"<td colspan=2px>", {}},
      {"<td colspan=2.5>", {}},
      {"<td colspan=\uff12>", {}},  // full-width digit
      {"<td colspan=>", {}},
      {"<td colspan>", {}},
      {"<td colspan=\"2>", {}},        // unclosed quote: the value is "2
      {"<td data-colspan=2>", {}},     // no white space before the name
      {"<td class=\"a\"colspan=2>", {}},
      {"<td rowspan=2>", {}},
      {"<tdcolspan=2>", {}},
  };
  auto row_with = [](std::string_view opener) {
    std::string html = "<tr><td>1</td>" + std::string(opener) + "x</td>";
    for (char ch = 'a'; ch <= 'g'; ++ch) html += std::string("<td>") + ch + "</td>";
    return html + "</tr>";
  };
  for (const auto& c : cases) EXPECT_EQ(extract_table_rows(row_with(c.opener)), c.rows) << c.opener;
  // Behind long attributes, as MT4 writes them: the colspan found wherever
  // it starts, and no span read into a tag without one.
  for (std::size_t pad = 0; pad <= 40; ++pad) {
    std::string attrs = " style=\"" + std::string(pad, 'm') + ";\" align=right";
    EXPECT_EQ(extract_table_rows(row_with("<td" + attrs + " colspan=2>")), std::vector<Row>{two}) << pad;
    EXPECT_EQ(extract_table_rows(row_with("<td" + attrs + " colspan=3 class=x>")), std::vector<Row>{three}) << pad;
    EXPECT_EQ(extract_table_rows(row_with("<td" + attrs + " class=co>")), std::vector<Row>{}) << pad;
  }
}

// MT4's shapes: a tester report's opening line (eight cells, profit and
// balance spanned), a first cell spanning the whole line, a statement's
// balance row (its comment spanning ten columns), and rows that stay out.
TEST(ExtractTableRows, SpannedLinesInTheirPlace) {
  const std::string opening =
      "<tr bgcolor=\"#E0E0E0\" align=right><td>1</td><td class=msdate>2020.01.02 00:00</td><td>buy</td><td>1</td>"
      "<td class=mspt>0.20</td><td style=\"mso-number-format:0\\.000;\">108.736</td><td>0.000</td><td>0.000</td>"
      "<td colspan=2></td></tr>\n";
  const std::string closing =
      "<tr align=right><td>2</td><td>2020.01.02 17:22</td><td>close</td><td>1</td><td>0.20</td><td>108.450</td>"
      "<td>0.000</td><td>0.000</td><td class=mspt>1124.00</td><td class=mspt>2001124.00</td></tr>\n";
  const std::string balance =
      "<tr align=right><td title=\"Deposit\">27787245</td><td class=msdate nowrap>2024.03.12 05:14:04</td>"
      "<td>balance</td><td colspan=10 align=left>IT From 8000000</td><td class=mspt>1 000.00</td></tr>\n";
  struct Case {
    std::string html;
    std::vector<Row> rows;
    std::string_view why;
  } cases[] = {
      {opening + closing,
       {{"1", "2020.01.02 00:00", "buy", "1", "0.20", "108.736", "0.000", "0.000", "", ""},
        {"2", "2020.01.02 17:22", "close", "1", "0.20", "108.450", "0.000", "0.000", "1124.00", "2001124.00"}},
       "tester opening line, then its closing line"},
      {"<tr><td colspan=10>42</td></tr>", {{"42", "", "", "", "", "", "", "", "", ""}}, "one cell over ten positions"},
      {balance, {{"27787245", "2024.03.12 05:14:04", "balance", "IT From 8000000", "", "", "", "", "", ""}},
       "statement balance row"},
      {"<tr><td colspan=13><b>Closed Transactions:</b></td></tr>", {}, "section title"},
      {"<tr><td colspan=9>&nbsp;</td><td>12345</td><td colspan=3>comment</td></tr>", {}, "comment sub-row"},
      {"<tr><td>1</td><td colspan=7>x</td></tr>", {}, "eight positions"},
      {"<tr><td>1</td><td colspan=2>x</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td><td>8</td><td>9</td>",
       {}, "row never closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_table_rows(c.html), c.rows) << c.why;
}

TEST(ExtractTableRows, TagsMatchAsTheirPatternsDo) {
  const std::string cells = "<td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td><td>8</td><td>9</td>";
  const Row one = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  struct Case {
    std::string html;
    std::vector<Row> rows;
    std::string_view why;
  } cases[] = {
      {"<tr><td>1</td>" + cells + "<td>10</th></tr>", {one}, "td closed by a th closing tag"},
      {"<Tr><TH>1</Th>" + cells + "<tH>10</TD></tR>", {one}, "letter case ignored"},
      {"<track kind=x><td>1</td>" + cells + "<td>10</td></tr>", {one}, "<track opens a row"},
      {"<tr><thead>1</td>" + cells + "<td>10</td></tr>", {one}, "<thead opens a cell"},
      {"<tr\nclass=a><td\nalign=right>1</td>" + cells + "<td>10</td></tr>", {one}, "line feeds inside opening tags"},
      {"< tr><td>1</td>" + cells + "<td>10</td></tr>", {}, "< tr opens nothing"},
      {"<tr><td>1</td>" + cells + "<td>10</td></tr >" + row_html("2"), {one}, "</tr > does not close: runs on"},
      {"<tr><td>1</td >2</td>" + cells + "<td>10</td></tr>", {{"12", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
       "</td > does not close a cell (and goes as a tag)"},
      {"<tr><td colspan=2><tr align=left><td>1</td>" + cells + "<td>10</td></tr>",
       {{"1", "", "2", "3", "4", "5", "6", "7", "8", "9"}},
       "a spanning cell runs over the next row's opening tags, which go as tags (MT4 tester summary)"},
      {"<tr><td colspan=2><tr align=left><td>Bars</td>" + cells + "<td>10</td></tr>", {}, "same, first text a word"},
      {"<tr><td>1</td>" + cells + "<td>10</td>", {}, "row never closed"},
      {"<tr " + row_html("1"), {row_of("1")}, "an opener without '>' of its own takes the next '>'"},
      {"<tr><td>1</td>" + cells + "<td>10", {}, "last cell never closed, no </tr>"},
      {"<tr><td>1</td>" + cells + "<td>10</tr>" + row_html("2"), {row_of("2")}, "unclosed tenth cell: nine cells"},
      {"</tr>" + row_html("3") + "<tr>", {row_of("3")}, "stray closer before, opener without closer after"},
      {"<tr><td>1</td>" + cells + "<td>10</td><td>11</tr>x</td></tr>", {one}, "row body ends at the first </tr>"},
      {"<tr><td x/tr>1</td>" + cells + "<td>10</td></tr>", {one}, "a /tr> inside a cell's opening tag ends nothing"},
      {"<tr><td class=a</tr>" + row_html("2"), {row_of("2")}, "a </tr> inside a cell's opening tag ends the row"},
      {"<tr title=\"</tr>\"><td>1</td>" + cells + "<td>10</td></tr>", {one},
       "a </tr> inside the row's opening tag closes nothing; its '>' ends the tag"},
      {"<tr><td title=\"a<b\">1</td>" + cells + "<td>10</td></tr>", {one}, "a '<' inside a cell's opening tag is no tag"},
      {"<tr><td>1</td><td a=\"</td>\">2</td>" + cells.substr(10) + "<td>10</td></tr>",
       {{"1", "\">2", "3", "4", "5", "6", "7", "8", "9", "10"}},
       "a </td> inside a cell's opening tag closes nothing; its '>' ends the tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_table_rows(c.html), c.rows) << c.why;
}

// Shapes on which a backtracking or restarting scan takes quadratic time.
// A text that ends inside a cell's opening tag, its last byte a 'c' after
// white space, at every distance from the tag's name: the look for a
// colspan reads no byte past the text. The text lies in a buffer of its
// exact size, so that the sanitizer build (scripts/sanitize) sees such a
// read.
TEST(ExtractTableRows, ATagCutShortIsReadNoFurtherThanTheText) {
  for (std::size_t blanks = 1; blanks <= 40; ++blanks) {
    std::string html = "<tr><td" + std::string(blanks, ' ') + "c";
    auto exact = std::make_unique<char[]>(html.size());
    std::copy(html.begin(), html.end(), exact.get());
    EXPECT_EQ(extract_table_rows(std::string_view(exact.get(), html.size())), std::vector<Row>{}) << blanks;
  }
}

// A sink may read PaddedView::kReadable bytes from the start of each text,
// whatever the text's size and wherever it lies: the last text of a row
// that ends the document (at every distance from its end) and a text with
// its tags removed. The document lies in a buffer of its exact size, so
// that the sanitizer build sees a read past it.
TEST(ScanTradeRows, EachTextCanBeReadForABlock) {
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t after = 0; after <= 8; ++after) {
      const std::string last(size, 'z');
      std::string html = "<tr><td>1</td><td><b>tagged</b></td>";
      for (int i = 0; i < 7; ++i) html += "<td>v</td>";
      html += "<td>" + last + "</td></tr>" + std::string(after, '\n');
      auto exact = std::make_unique<char[]>(html.size());
      std::copy(html.begin(), html.end(), exact.get());
      std::size_t rows = 0;
      rows::scan_trade_rows(std::string_view(exact.get(), html.size()), [&](const rows::RowTexts& texts) {
        ++rows;
        for (std::string_view t : texts) {
          ASSERT_FALSE(t.empty());
          char block[PaddedView::kReadable];
          std::memcpy(block, t.data(), sizeof block);
          EXPECT_EQ(std::string_view(block, std::min(t.size(), sizeof block)), t.substr(0, sizeof block));
        }
        EXPECT_EQ(texts[0], "1");
        EXPECT_EQ(texts[1], "tagged");
        EXPECT_EQ(texts[9], last);
      });
      EXPECT_EQ(rows, 1u) << size << " " << after;
    }
  }
}

// Rows read from shapes learned before are read exactly as next_row() reads
// them (the same views into the text, the same end), and the rows that
// differ from every learned shape are left to next_row(). Each row of the
// document says whether it has a learned shape by then.
TEST(RowShapes, ReadRowsAsTheScannerDoes) {
  const std::string ten = "<td>1</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td><td>g</td><td>h</td>";
  struct Line {
    std::string html;
    bool learned_shape;
  } lines[] = {
      {"<tr>" + ten + "<td>i</td></tr>", false},
      {"<tr><td>22</td><td></td><td>a>b</td><td> x </td><td>\xC3\xA9</td><td>e</td><td>f</td><td>g</td><td>h</td>"
       "<td>last one</td></tr>",
       true},                                                                   // other texts, one empty
      {"<tr>" + ten + "<td>a<b>c</b></td></tr>", false},                        // a '<' in a content
      {"<tr>" + ten + "<td>i</td></tr>", true},                                 // the first shape again
      {"<tr><td>1</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td><td>g</td><td>h</td></tr>",
       false},                                                                  // nine positions
      {"<tr>" + ten + "<td>i</td><td>j</td></tr>", false},                      // eleven
      {"<tr>" + ten + "<td>i</td></tr>", true},
      {"<TR><TD>3</TD><TD>a</TD><TD>b</TD><TD>c</TD><TD>d</TD><TD>e</TD><TD>f</TD><TD>g</TD><TD>h</TD><TD>i</TD></TR>",
       false},
      {"<TR><TD>4</TD><TD>a</TD><TD>b</TD><TD>c</TD><TD>d</TD><TD>e</TD><TD>f</TD><TD>g</TD><TD>h</TD><TD>j</TD></TR>",
       true},
      {"<tr><td>5</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td><td>g</td><td colspan=2>h</td></tr>",
       false},
      {"<tr><td>6</td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td><td>g</td><td colspan=2></td></tr>",
       true},                                                                   // a spanning cell
      {"<tr>" + ten + "<td class=z>i</td></tr>", false},                        // the same start, another end
      {"<tr>" + ten + "<td class=z>k</td></tr>", true},
      {"<tr>" + ten + "<td>i</td></tr>", true},
      {"<tr><td colspan=\"2\"" + ten + "<td>i</td></tr>", false},               // a '<' inside a tag
      {"<tr><td colspan=\"2\"" + ten + "<td>i</td></tr>", false},               // (not learned)
      {"<tr>" + ten + "<td>i", false},                                          // cut short: no row
  };
  std::string html;
  for (const Line& line : lines) html += "\n" + line.html;
  auto exact = std::make_unique<char[]>(html.size());
  std::copy(html.begin(), html.end(), exact.get());
  const char* p = exact.get();
  const char* end = p + html.size();
  rows::detail::RowShapes shapes;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.html);
    std::array<std::string_view, 10> cells, from_shape;
    from_shape.fill("unset");
    std::size_t count = 0;
    std::uint32_t tagged = 0;
    const char* after = rows::next_row(p, end, cells, count, tagged);
    const char* after_shape = shapes.match(p, end, from_shape);
    EXPECT_EQ(after_shape != nullptr, line.learned_shape);
    if (after_shape != nullptr) {
      EXPECT_EQ(after_shape, after);
      EXPECT_EQ(count, 10u);
      EXPECT_EQ(tagged, 0u);
      for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(from_shape[i].data(), cells[i].data()) << i;
        EXPECT_EQ(from_shape[i].size(), cells[i].size()) << i;
      }
    }
    if (after == nullptr) break;
    EXPECT_EQ(std::string_view(p, static_cast<std::size_t>(after - p)), "\n" + line.html);
    shapes.learn(p, after, cells, count, tagged);
    p = after;
  }
  EXPECT_EQ(p, end - lines[std::size(lines) - 1].html.size() - 1);  // the row cut short was left
}

// The shapes learned are bounded: a document of rows of ever new shapes is
// read whole, each row by next_row(), and gives the same lines as rows of
// one shape.
TEST(RowShapes, EveryRowOfANewShape) {
  std::string html;
  std::vector<Row> want;
  for (int i = 0; i < 3000; ++i) {
    std::string cls = std::to_string(i);
    html += "<tr><td class=" + cls + ">" + std::to_string(i) + "</td>";
    for (int k = 1; k < 10; ++k) html += "<td class=" + cls + ">v</td>";
    html += "</tr>\n";
    Row row;
    row.fill("v");
    row[0] = std::to_string(i);
    want.push_back(row);
  }
  EXPECT_EQ(extract_table_rows(html), want);
}

TEST(ExtractTableRows, LinearOnPathologicalInput) {
  constexpr std::size_t kCopies = 2'000'000;
  auto repeat = [](std::string_view unit) {
    std::string s;
    s.reserve(unit.size() * kCopies);
    for (std::size_t i = 0; i < kCopies; ++i) s.append(unit);
    return s;
  };
  const std::string nine = "<td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td><td>8</td><td>9</td><td>10</td>";
  struct Case {
    std::string html;
    std::size_t rows;
    std::string_view why;
  } cases[] = {
      {repeat("<tr"), 0, "openers without '>'"},
      {repeat("<tr>") + row_html("1"), 1, "openers, one closer far away"},
      {repeat("<tr>x"), 0, "openers without any closer"},
      {"<tr>" + repeat("<td>") + "</tr>", 0, "cells never closed"},
      {"<tr><td>" + repeat("<a") + "1</td>" + nine + "</tr>", 0, "'<' without '>' in a cell"},
      {"<tr><td>1" + repeat("<a") + "\n</td>" + nine + "</tr>", 0, "tag-like runs cut by a line feed"},
      {repeat("<td>1</td>") + "</tr>", 0, "cells outside any row"},
      {"<tr>" + repeat("<td>1</td>") + "</tr>", 1, "one row of two million cells"},
      {"<tr>" + repeat("<td colspan=99999999999>1</td>") + "</tr>", 1, "a huge colspan on every cell"},
      {repeat("<tr><td colspan=2>1</td>") + "</tr>", 1, "openers and spanning cells, one closer far away"},
      {"<tr><td" + repeat(" colspan=\"x") + ">1</td>" + nine + "</tr>", 1, "colspan values with unpaired quotes"},
      {"<tr><td" + repeat(" colspan colspan=") + ">1</td>" + nine + "</tr>", 1, "colspan names without values"},
      {"<tr><td>1</td><td" + repeat(" colspan=x") + ">2</td>" + nine + "</tr>", 1, "colspan that are not numbers"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extract_table_rows(c.html).size(), c.rows) << c.why;
    auto seconds = testing::seconds_since(start);
    EXPECT_LT(seconds, 10.0 * testing::kSlowdown) << c.why;  // linear: milliseconds; quadratic: hours
  }
}

}  // namespace
}  // namespace tallyfold::engine
