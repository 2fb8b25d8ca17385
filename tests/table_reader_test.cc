// The table reader: tables, rows, span grid, cell text, header rules,
// width, repeated labels; both parsers must give the same tables. Hostile
// pages must give a result or nothing, never a crash.
#include "engine/table_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/html_tree.hpp"
#include "engine/normalize.hpp"
#include "engine/plain_html.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

// A table as text: labels joined by "|", then one line per row; a missing
// cell shows as "~". Tables are separated by "\n==\n".
std::string dump(const std::vector<HistoryTable>& tables) {
  std::string out;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (t) out += "\n==\n";
    const HistoryTable& table = tables[t];
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (c) out += "|";
      out += table.columns[c].label;
    }
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      out += "\n";
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c) out += "|";
        const Cell& cell = table.columns[c].cells[r];
        if (const auto* s = std::get_if<std::string>(&cell))
          out += *s;
        else
          out += is_missing(cell) ? "~" : "?";
      }
    }
  }
  return out;
}

// Both parsers give `expected`.
void expect_tables(std::string_view page, std::string_view expected) {
  for (HtmlParser parser : {HtmlParser::html5, HtmlParser::lenient}) {
    std::optional<std::vector<HistoryTable>> tables = read_html_tables_with(page, parser);
    ASSERT_TRUE(tables.has_value()) << page;
    EXPECT_EQ(dump(*tables), expected) << (parser == HtmlParser::html5 ? "gumbo: " : "libxml2: ") << page;
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string_view page, expected;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_tables(c.page, c.expected);
  }
}

TEST(TableReader, TablesAndRows) {
  run({
      {"nested table: outer first, rows by nearest table",
       "<table><tr><td>a</td><td><table><tr><td>x</td></tr><tr><td>y</td></tr></table></td></tr>"
       "<tr><td>b</td><td>c</td></tr></table>",
       "0|1\na|xy\nb|c\n==\n0\nx\ny"},
      {"rows in thead, tbody, tfoot and directly",
       "<table><tbody><tr><td>1</td></tr></tbody><tfoot><tr><td>3</td></tr></tfoot></table>",
       "0\n1\n3"},
      {"table without rows is no table", "<table></table><table><caption>c</caption></table>", ""},
      {"no table", "<p>text</p>", ""},
      {"hidden rows are read", "<table style='display:none'><tr style=\"display:none\"><td>h</td></tr></table>",
       "0\nh"},
      {"th and td are cells", "<table><tr><td>a</td><th>b</th></tr></table>", "0|1\na|b"},
  });
}

TEST(TableReader, SpansLaidOutOnOneGrid) {
  run({
      {"rowspan pushes later cells right",
       "<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "0|1\na|b\n~|c"},
      {"colspan covers positions, text at the first",
       "<table><tr><td colspan=2>a</td><td>b</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "0|1|2\na|~|b\n1|2|3"},
      {"rowspan in the middle",
       "<table><tr><td>a</td><td rowspan=3>b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr>"
       "<tr><td>f</td><td>g</td></tr></table>",
       "0|1|2\na|b|c\nd|~|e\nf|~|g"},
      {"rowspan ends at the last row",
       "<table><tr><td rowspan=9>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "0|1\na|b\n~|c"},
      {"covered position extends a short row",
       "<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td>c</td></tr></table>", "0|1\na|b\nc|~"},
      {"values that count as 1",
       "<table><tr><td colspan='2px'>a</td><td colspan='+2'>b</td><td colspan='2.5'>c</td><td colspan='２'>d</td>"
       "<td colspan='0'>e</td><td colspan=''>f</td><td colspan='-3'>g</td></tr></table>",
       "0|1|2|3|4|5|6\na|b|c|d|e|f|g"},
      {"value with white space around it counts",
       "<table><tr><td colspan=' 2 '>a</td><td>b</td></tr></table>", "0|1|2\na|~|b"},
  });
}

TEST(TableReader, CellText) {
  run({
      {"text nodes only", "<table><tr><td>1<br>2</td><td>a<!-- c --><script>x</script><style>y</style>b</td></tr></table>",
       "0|1\n12|ab"},
      {"runs with a line break or of two or more become one blank, ends trimmed",
       "<table><tr><td> a\n b </td><td>a  b</td><td>a\tb</td><td>1&nbsp;434</td><td>a&nbsp;&nbsp;b</td></tr></table>",
       "0|1|2|3|4\na b|a b|a\tb|1\u00a0434|a b"},
      {"nested markup and references", "<table><tr><td><b>Open</b> <i>Time</i></td><td>&lt;&amp;&gt;</td></tr></table>",
       "0|1\nOpen Time|<&>"},
      {"empty and blank cells are missing", "<table><tr><td></td><td>&nbsp;</td><td>\u3000 </td><td>x</td></tr></table>",
       "0|1|2|3\n~|~|~|x"},
  });
}

TEST(TableReader, HeaderRules) {
  run({
      {"a: last thead row with text; body outside thead",
       "<table><thead><tr><th>x</th></tr><tr><th>A</th><th>B</th></tr><tr><td></td></tr></thead>"
       "<tbody><tr><td>1</td><td>2</td></tr></tbody><tr><td>3</td><td>4</td></tr></table>",
       "A|B\n1|2\n3|4"},
      {"a: thead without text gives position labels",
       "<table><thead><tr><th></th></tr></thead><tr><td>1</td><td>2</td></tr></table>", "0|1\n1|2"},
      {"b: last of the leading th rows",
       "<table><tr><th>x</th></tr><tr><th>A</th><th>B</th></tr><tr><td>1</td><th>2</th></tr>"
       "<tr><th>C</th><th>D</th></tr></table>",
       "A|B\n1|2\nC|D"},
      {"b: a row without cells ends the leading th rows",
       "<table><tr></tr><tr><th>A</th></tr><tr><td>1</td></tr></table>", "0\n~\nA\n1"},
      {"under a header, a row without cells is no record",
       "<table><tr><td>Ticket</td><td>Type</td><td>Profit</td></tr><tr><td>1</td><td>buy</td><td>5</td></tr>"
       "<tr></tr><tr> </tr><tr><td rowspan=2>2</td><td>sell</td><td>-1</td></tr><tr></tr></table>",
       "Ticket|Type|Profit\n1|buy|5\n2|sell|-1"},
      {"a thead's labels over rows without cells",
       "<table><thead><tr><th>A</th></tr></thead><tr></tr><tr><td>1</td></tr><tr></tr></table>", "A\n1"},
      {"c: statement section",
       "<table><tr><td colspan=3>Closed Transactions:</td></tr>"
       "<tr><td>Ticket</td><td>Type</td><td>Size</td><td>Profit</td></tr>"
       "<tr><td>1</td><td>buy</td><td>0.1</td><td>5</td></tr>"
       "<tr><td>2</td><td>balance</td><td colspan=2>Deposit</td></tr>"
       "<tr><td>3</td><td colspan=3>cancelled</td></tr>"
       "<tr><td colspan=2></td><td>9</td><td>-1</td></tr>"
       "<tr><td>4</td><td>sell</td><td>0.2</td><td>-2 270</td></tr>"
       "<tr><td colspan=4>Open Trades:</td></tr>"
       "<tr><td>5</td><td>buy</td><td>1</td><td>7</td></tr></table>",
       "Ticket|Type|Size|Profit\n1|buy|0.1|5\n4|sell|0.2|-2 270"},
      {"c: labels compared lower-cased, Japanese counted",
       "<table><tr><td>x</td></tr><tr><td>TICKET</td><td>種類</td><td>損益</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "TICKET|種類|損益\n1|2|3"},
      {"c: two labels are not enough",
       "<table><tr><td>Ticket</td><td>Profit</td><td>Profit</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "0|1|2\nTicket|Profit|Profit\n1|2|3"},
      {"c: header with no body rows gives zero rows",
       "<table><tr><td>Type</td><td>Size</td><td>Item</td></tr><tr><td>No transactions</td></tr></table>",
       "Type|Size|Item"},
      {"d: position labels, every row", "<table><tr><td>a</td></tr><tr><td>b</td><td>c</td></tr></table>",
       "0|1\na|~\nb|c"},
  });
}

TEST(TableReader, WidthAndLabels) {
  run({
      {"body wider than labels; empty label gets its position",
       "<table><tr><th>A</th><th></th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>", "A|1|2\n1|2|3"},
      {"label spanning columns", "<table><tr><th colspan=2>A</th><th>B</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "A|1|B\n1|2|3"},
      {"repeated labels numbered from 1",
       "<table><tr><th>Price</th><th>x</th><th>Price</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "Price.1|x|Price.2\n1|2|3"},
      {"a numbered candidate that exists is skipped",
       "<table><tr><th>Price</th><th>Price.1</th><th>Price</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "Price.2|Price.1|Price.3\n1|2|3"},
      {"position labels take part",
       "<table><tr><th>1</th><th></th></tr><tr><td>a</td><td>b</td></tr></table>", "1.1|1.2\na|b"},
  });
}

TEST(TableReader, StatementLikeRowsFromBothParsers) {
  // MT4 markup: unquoted attributes, no tbody, the malformed
  // "<td colspan=2><tr>" of tester reports.
  expect_tables(
      "<table><tr align=left><td colspan=2>Deposit/Withdrawal:</td><td colspan=2><tr align=right>"
      "<td>#</td><td>Time</td><td>Type</td><td>Order</td><td>Size</td><td>Profit</td></tr>"
      "<tr><td>1</td><td>2020.01.02 00:00</td><td>buy</td><td>1</td><td>0.10</td><td colspan=2></td></tr>"
      "<tr><td>2</td><td>2020.01.02 01:00</td><td>close</td><td>1</td><td>0.10</td><td>-3.5</td></tr></table>",
      "#|Time|Type|Order|Size|Profit\n2|2020.01.02 01:00|close|1|0.10|-3.5");
}

TEST(TableReader, FallsBackToTheLenientParser) {
  // Too deep for the HTML5 attempt; libxml2 reads up to its own depth limit.
  std::string page =
      "<table><tr><td>Ticket</td><td>Type</td><td>Profit</td></tr><tr><td>1</td><td>buy</td><td>2</td></tr></table>";
  for (int i = 0; i < 1500; ++i) page += "<div>";
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::html5).has_value());
  EXPECT_EQ(dump(read_html_tables(page)), "Ticket|Type|Profit\n1|buy|2");
}

TEST(TableReader, ControlCharactersAndNoncharactersAreKept) {
  // U+0080..U+009F are what a page read as ISO-8859-1 holds for the bytes
  // 0x80..0x9F; the HTML5 attempt once made them (and the other controls
  // and noncharacters) U+FFFD. A private-use character of the page stays
  // what it is, and a span value keeps its trailing U+000B (white space
  // here, so the span counts).
  const std::string text = "a\u0080b\u0085c\u009f\x01\x7f\ufdd0\uffff\U0010fffe\U000f0000z";
  const std::string page = "<table><tr><td>" + text + "</td><td colspan=\"2\x0b\">x</td><td>y</td></tr></table>";
  std::optional<std::vector<HistoryTable>> tables = read_html_tables_with(page, HtmlParser::html5);
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ(dump(*tables), "0|1|2|3\n" + text + "|x|~|y");
  // A page without such characters goes to the parser as it is.
  expect_tables("<table><tr><td>\U000f0001</td></tr></table>", "0\n\U000f0001");
}

// ---------------------------------------------------------------------------
// Hostile pages

TEST(TableReaderHostile, HugeSpansAreCapped) {
  std::vector<HistoryTable> tables =
      read_html_tables("<table><tr><td colspan=2000000000 rowspan=2000000000>a</td><td>b</td></tr>"
                       "<tr><td>c</td></tr><tr><td colspan=99999999999999999999>d</td></tr></table>");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].columns.size(), 2000u);  // d starts right of the covered block
  EXPECT_EQ(tables[0].row_count(), 3u);
  EXPECT_EQ(std::get<std::string>(tables[0].columns[1000].cells[0]), "b");
  EXPECT_EQ(std::get<std::string>(tables[0].columns[1000].cells[1]), "c");  // rows below stay covered
  EXPECT_EQ(std::get<std::string>(tables[0].columns[1000].cells[2]), "d");
}

// 100,000 levels: the HTML5 attempt is not made (gumbo's time grows with
// depth and it frees its tree recursively); libxml2 reads down to its depth
// limit of 256 elements and drops what lies deeper, "x" included. So only
// nested tables give tables: 85 whole levels of table, tr and td (255
// elements), each one row of one cell holding no text of its own.
TEST(TableReaderHostile, DeepNestingGivesResultOrNothing) {
  std::string nested_cells;
  for (int i = 0; i < 85; ++i) nested_cells += i ? "\n==\n0\n~" : "0\n~";
  const struct {
    std::string_view open;
    std::string tables;
  } cases[] = {{"<div>", ""}, {"<table>", ""}, {"<table><tr><td>", nested_cells}, {"<b>", ""}, {"<td>", ""}};
  for (const auto& c : cases) {
    std::string page = repeat(c.open, 100000) + "x";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_html_tables_with(page, HtmlParser::html5).has_value()) << c.open;
    EXPECT_EQ(dump(read_html_tables(page)), c.tables) << c.open;
    double seconds = testing::seconds_since(start);
    EXPECT_LT(seconds, 20.0 * testing::kSlowdown) << c.open;
  }
}

// Both parsers compare each attribute of a tag with every one before it:
// 80,000 attributes on one tag of a 709 KB page took more than a minute per
// parser. Such a page is refused after the scan, with the limit named; a
// tag with a few thousand attributes is still read.
TEST(TableReaderHostile, ThousandsOfAttributesOnOneTagCostAScan) {
  std::string attributes;
  for (int i = 0; i < 80'000; ++i) attributes += " a" + std::to_string(i) + "=x";
  const std::string trade =
      "<table><tr><td>Ticket</td><td>Type</td><td>Profit</td></tr><tr><td>1</td><td>buy</td><td>5</td></tr>";
  const std::string page = trade + "<tr><td" + attributes + ">z</td></tr></table>";
  ASSERT_GT(page.size(), 700'000u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(html::scan_page_shape(page).attribute_pairs, 3'199'960'000u);  // 80,000 * 79,999 / 2
  EXPECT_EQ(html::scan_page_shape(page).named_attribute_pairs, 3'199'960'000u);
  EXPECT_TRUE(page_exceeds_budget(page));
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::html5).has_value());
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::lenient).has_value());
  try {
    read_html_tables(page);
    ADD_FAILURE() << "no error";
  } catch (const TableReaderLimit& e) {
    EXPECT_EQ(std::string(e.what()),
              "more attributes on its tags than the table reader's limit of 33554432 attribute pairs for this page");
  }
  EXPECT_LT(testing::seconds_since(start), 2.0 * testing::kSlowdown);  // a parse took minutes

  // 2,000 attributes, all alike (2 million pairs), are within the limit.
  const std::string within = trade + "<tr><td" + repeat(" a=x", 2000) + ">2</td><td>sell</td><td>-1</td></tr></table>";
  EXPECT_FALSE(page_exceeds_budget(within));
  expect_tables(within, "Ticket|Type|Profit\n1|buy|5\n2|sell|-1");
}

TEST(TableReaderHostile, BinaryAndBrokenMarkup) {
  std::string binary;  // ASCII noise without a table tag
  for (int i = 0; i < 200000; ++i) binary.push_back(static_cast<char>((i * 7919) % 128));
  ASSERT_EQ(binary.find("<table"), std::string::npos);
  EXPECT_TRUE(read_html_tables(binary).empty());
  using namespace std::string_view_literals;
  // A tag cut off by the end of the page is no tag: "<table><tr><td" is a
  // table whose one row has no cell, so it has no columns and no rows.
  const struct {
    std::string_view page;
    std::size_t tables;
    std::string_view dumped;
  } cases[] = {
      {"<table"sv, 0, ""},
      {"<table><tr><td"sv, 1, ""},
      {"<td>a</td><tr>"sv, 0, ""},  // cells and rows outside any table
      {"</table></tr>"sv, 0, ""},
      {"<table><tr><td colspan="sv, 1, ""},
      {"\0<table>\0<tr>\0<td>\0x"sv, 1, "0\nx"},  // NULs are dropped around the markup
  };
  for (const auto& c : cases) {
    std::vector<HistoryTable> tables = read_html_tables(c.page);
    EXPECT_EQ(tables.size(), c.tables) << c.page;
    EXPECT_EQ(dump(tables), c.dumped) << c.page;
  }
  EXPECT_EQ(dump(read_html_tables("<table><tr><td>a")), "0\na");  // unclosed table still read
}

TEST(TableReader, LayoutTablesAroundTheTradeTable) {
  std::string trades = "<table><tr><td>Ticket</td><td>Type</td><td>Profit</td></tr>" +
                       repeat("<tr><td>1</td><td>buy</td><td>2</td></tr>", 20000) + "</table>";
  std::string page = repeat("<table><tr><td>", 12) + trades + repeat("</td></tr></table>", 12);
  std::vector<HistoryTable> tables = read_html_tables(page);
  ASSERT_EQ(tables.size(), 13u);
  HistoryTable chosen = choose_history_table(tables);
  EXPECT_EQ(chosen.columns.front().label, "Ticket");
  EXPECT_EQ(chosen.row_count(), 20000u);
}

TEST(TableReaderHostile, NestedCellsRepeatingHugeText) {
  // Each of 300 nested cells holds the same 1 MB of text: 300 MB of cell
  // text from a 1 MB page. The HTML5 attempt stops at the text budget; the
  // lenient parser keeps only what lies within its depth limit.
  std::string page = repeat("<table><tr><td>", 300) + std::string(1 << 20, 'x') + repeat("</td></tr></table>", 300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::html5).has_value());
  EXPECT_FALSE(read_html_tables(page).empty());
  EXPECT_LT(testing::seconds_since(start), 20.0 * testing::kSlowdown);
}

TEST(TableReaderHostile, OverBudgetPageIsAnErrorNamingTheLimit) {
  // 100,000 cells each spanning 1000 columns: 10^8 grid positions. No
  // attempt reads it, and that is not a page without tables: its trades
  // would go unseen.
  std::string page = "<table><tr>" + repeat("<td colspan=1000>", 100'000) + "</table>";
  EXPECT_TRUE(page_exceeds_budget(page));
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::html5).has_value());
  EXPECT_FALSE(read_html_tables_with(page, HtmlParser::lenient).has_value());
  try {
    read_html_tables(page);
    ADD_FAILURE() << "no error";
  } catch (const TableReaderLimit& e) {
    EXPECT_EQ(std::string(e.what()), "more table cells than the table reader's limit of 16777216 grid positions");
  }
  // Within the budget (8 million positions laid out, 8 million cells built)
  // the page is parsed and read.
  std::string under = "<table><tr>" + repeat("<td colspan=1000>", 8'000) + "</table>";
  EXPECT_FALSE(page_exceeds_budget(under));
  EXPECT_EQ(read_html_tables(under).size(), 1u);
}

TEST(TableReaderHostile, LargePageTimeGrowsLinearly) {
  auto page_of = [](std::size_t rows) {
    return "<table><tr><td>Ticket</td><td>Type</td><td>Profit</td></tr>" +
           repeat("<tr><td>12345678</td><td>buy</td><td>1 234.50</td><td>2024.01.02 03:04:05</td></tr>\n", rows) +
           "</table>";
  };
  auto time_of = [](const std::string& page, std::size_t expected_rows) {
    auto start = std::chrono::steady_clock::now();
    std::vector<HistoryTable> tables = read_html_tables(page);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(tables.size(), 1u);
    if (!tables.empty()) {
      EXPECT_EQ(tables[0].row_count(), expected_rows);
    }
    return s;
  };
  std::string small = page_of(60'000), large = page_of(600'000);  // about 5 MB and 50 MB
  double t_small = time_of(small, 60'000), t_large = time_of(large, 600'000);
  RecordProperty("small_seconds", std::to_string(t_small));
  RecordProperty("large_seconds", std::to_string(t_large));
  EXPECT_LT(t_large, 30 * t_small + 1.0) << t_small << " s vs " << t_large << " s";
}

}  // namespace
}  // namespace tallyfold::engine
