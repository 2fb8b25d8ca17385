// The real MT4 reports through reading, choosing and normalising: each
// statement yields exactly its closed trades, whose profits, swaps,
// commissions and taxes add up to the statement's own "Closed P/L:" figure.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/normalize.hpp"
#include "engine/report_road.hpp"
#include "engine/statement_report.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/values.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;
using tallyfold::testing::kStatementFixtures;
using tallyfold::testing::StatementFixture;

// A label the table lacks adds nothing and gives 0, and cells that hold no number are passed over.
// A wrong sum therefore does not tell a missing column from missing values; the test below checks
// cell kinds row by row for that.
double column_sum(const HistoryTable& t, std::string_view label) {
  const Column* c = t.find(label);
  double sum = 0;
  if (c != nullptr)
    for (const Cell& cell : c->cells)
      if (const auto* v = std::get_if<double>(&cell)) sum += *v;
  return sum;
}

// The number after "Closed P/L:" in the page, read from its text.
double closed_pl_of(const std::string& page) {
  std::size_t pos = page.find("Closed P/L:");
  // NAN makes the caller's EXPECT_NEAR fail, since no comparison with it holds, so a page without
  // the label cannot pass by chance.
  if (pos == std::string::npos) return NAN;
  std::string text;
  bool in_tag = false;
  // The label is 11 characters long, so the scan starts right behind it. It ends 400 bytes after
  // the label's start, which keeps it from picking up a figure much further down the page.
  for (std::size_t i = pos + 11; i < page.size() && i < pos + 400; ++i) {
    char c = page[i];
    if (c == '<') {
      in_tag = true;
      // A tag ends the figure only once something other than white space was gathered; blanks
      // between tags are dropped. In "</b></td> <td><b>12.50</b>" the tags before the figure leave
      // the text empty, and the last "<" stops the loop with "12.50".
      if (!text.empty() && text.find_first_not_of(" \r\n\t") != std::string::npos) break;
      text.clear();
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      text.push_back(c);
    }
  }
  std::optional<double> v = parse_number(std::string(trim(text)));
  return v ? *v : NAN;
}

TEST(RealStatements, ClosedTradesAddUpToTheStatementsTotal) {
  TALLYFOLD_REQUIRE_FIXTURES();
  for (const StatementFixture& s : kStatementFixtures) {
    SCOPED_TRACE(s.file);
    HistoryTable t = _normalize_history_columns(_read_history_table_from_html(fixture(s.file)));
    // The count comes first and stops the test when wrong, as sums over the wrong rows would say
    // little.
    ASSERT_EQ(t.row_count(), s.trades);
    double profit = column_sum(t, "Profit"), swap = column_sum(t, "Swap");
    double total = profit + swap + column_sum(t, "Commission") + column_sum(t, "Taxes");
    // Half of 0.01: enough for the rounding of added doubles, yet a sum that is off by 0.01 fails.
    EXPECT_NEAR(profit, s.profit, 0.005);
    EXPECT_NEAR(swap, s.swap, 0.005);
    EXPECT_NEAR(total, s.closed_trade_pl, 0.005);
    // The same total is held against the page itself, so a mistyped figure in the fixture list
    // shows as well.
    EXPECT_NEAR(total, closed_pl_of(_read_text_safely(fixture(s.file))), 0.005);
    // Every trade is complete: ticket, times with seconds, prices, profit.
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      // The ticket has to be text: std::get throws when the cell holds another kind.
      ASSERT_FALSE(std::get<std::string>(t.find("Ticket")->cells[r]).empty()) << r;
      for (const char* label : {"Open Time", "Close Time"})
        ASSERT_TRUE(std::holds_alternative<Timestamp>(t.find(label)->cells[r])) << label << " " << r;
      for (const char* label : {"Size", "Open Price", "Close Price", "Profit", "Swap"})
        ASSERT_TRUE(std::holds_alternative<double>(t.find(label)->cells[r])) << label << " " << r;
    }
  }
}

TEST(RealReports, BothParsersReadTheSameTables) {
  TALLYFOLD_REQUIRE_FIXTURES();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tallyfold::testing::fixtures_dir())) {
    std::string name = entry.path().filename().string();
    if (name.find(".htm") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++files;
    std::string page = _read_text_safely(entry.path().string());
    auto html5 = read_html_tables_with(page, HtmlParser::html5);
    auto lenient = read_html_tables_with(page, HtmlParser::lenient);
    // Both results are dereferenced next, so neither may be empty.
    ASSERT_TRUE(html5 && lenient);
    HistoryTable a = choose_history_table(*html5), b = choose_history_table(*lenient);
    // Equal widths are required before the loop uses one index for both tables.
    ASSERT_EQ(a.columns.size(), b.columns.size());
    // Two empty tables would agree with each other and prove nothing.
    ASSERT_FALSE(a.empty());
    for (std::size_t c = 0; c < a.columns.size(); ++c) {
      EXPECT_EQ(a.columns[c].label, b.columns[c].label);
      EXPECT_TRUE(a.columns[c].cells == b.columns[c].cells) << a.columns[c].label;
    }
  }
  // An exact count, so a lost fixture or an empty directory cannot pass unnoticed; adding a report
  // means raising it.
  EXPECT_EQ(files, 21u);
}

TEST(RealStatements, BrokersOwnJapaneseLabels) {
  TALLYFOLD_REQUIRE_FIXTURES();
  // The broker's own Japanese labels: three recognised ones find the header.
  HistoryTable ja = _normalize_history_columns(
      _read_history_table_from_html(fixture("statement_ja_cp932_fxtf_detailed_5trades.htm")));
  ASSERT_EQ(ja.row_count(), 5u);
  // The sum would be 0 if "Profit" could not be found under its English name, while the first
  // column still shows the broker's own label.
  EXPECT_NEAR(column_sum(ja, "Profit"), 967, 1e-9);
  EXPECT_EQ(ja.columns.front().label, "チケット番号");
}

TEST(RealStatements, AccountNumberOfTheHeaderLine) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const struct {
    const char* file;
    const char* account;
  } cases[] = {
      {"statement_en_detailed_small_16closed_cancelled.htm", "8000005"},
      {"statement_en_plain_jpy_cancelled_lf.htm", "100000002"},
      // A Japanese broker's login line, read from the CP932 page.
      {"statement_ja_cp932_fxtf_detailed_5trades.htm", "200000007"},
      // A tester report names none.
      {"tester_en_eurusd_15trades_b1340_xm.htm", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_report(fixture(c.file)).info.account, c.account) << c.file;
}

// The cases fix how a number is cut out: blanks inside it stay, blanks around it go, the no-break
// space included, and of 68 digits the first 64 are kept. "Statement:" is no account label, so
// that page gives an empty text.
TEST(StatementAccount, TheFirstLabelWithANumber) {
  const struct {
    const char* page;
    const char* account;
  } cases[] = {
      {"<td colspan=2><b>Account: 8000005</b></td>", "8000005"},
      {"<b>口座番号: 123 456</b>", "123 456"},
      {"<b>口座:\t42\r\n</b>", "42"},
      {"<b>ログインID:\xC2\xA0"
       "77</b>",
       "77"},
      // An empty label gives way to the next one.
      {"<b>Account:</b><b>ログインID: 9</b>", "9"},
      {"<title>Statement: 5</title>", ""},
      {"Account: 12345678901234567890123456789012345678901234567890123456789012345678",
       "1234567890123456789012345678901234567890123456789012345678901234"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement_account(c.page), c.account) << c.page;
}

TEST(TableCommand, PrintsTheNormalisedTable) {
  TALLYFOLD_REQUIRE_FIXTURES();
  using tallyfold::testing::cli_path;
  using tallyfold::testing::run_command;
  using tallyfold::testing::shell_quote;
  using tallyfold::testing::TempDir;
  TempDir dir;
  std::string out = dir.file("out.csv"), err = dir.file("err.txt");
  std::string report = fixture("statement_en_detailed_small_16closed_cancelled.htm");
  ASSERT_EQ(run_command(shell_quote(cli_path()) + " table " + shell_quote(report) + " >" + shell_quote(out)), 0);
  std::string csv = tallyfold::testing::read_bytes(out);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "Ticket,Open Time,Type,Size,Item,Open Price,S / L,T / P,Close Time,Close Price,Commission,Taxes,Swap,Profit");
  // The line ends on both sides make this match a whole record, not part of a longer one.
  EXPECT_NE(csv.find("\r\n27819918,2024-03-13 15:39:29,sell,0.01,xauusd@,2169.7,2181.97,2150.57,2024-03-14 10:45:06,"
                     "2168.98,0,0,0.55,0.72\r\n"),
            std::string::npos);
  std::size_t lines = 0;
  // Each comparison adds 0 or 1, so this counts line ends: 11 stands for the label line and ten
  // trades, the last line ended too.
  for (char c : csv) lines += c == '\n';
  EXPECT_EQ(lines, 11u);

  std::string missing = dir.file("missing.htm");
  // A file that cannot be read must give exit status 1 and an error output that names the path.
  EXPECT_EQ(run_command(shell_quote(cli_path()) + " table " + shell_quote(missing) + " 2>" + shell_quote(err)), 1);
  EXPECT_NE(tallyfold::testing::read_bytes(err).find(missing), std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
