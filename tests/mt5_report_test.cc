// MT5 reports: the real ones read as the terminal counts them (each
// report's own Results are the reference), small pages in the terminal's
// form for what they don't show (inout and out by deals, partial closes, a
// netting account, another language), the row scanner, the CSV lines, and
// bad input refused with the file named and nothing written.
#include "engine/mt5_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/errors.hpp"
#include "engine/export_road.hpp"
#include "engine/merging.hpp"
#include "engine/normalize.hpp"
#include "engine/rendering.hpp"
#include "engine/report_model.hpp"
#include "engine/report_road.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/trade_rows.hpp"
#include "engine/value_format.hpp"
#include "engine/xlsx.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold {
namespace {

using engine::Cell;
using engine::HistoryTable;
using engine::ReportKind;
using testing::read_bytes;
using testing::workbook;
using testing::workbook_rows;
using testing::TempDir;
using testing::write_bytes;

std::string mt5_fixture(std::string_view name) { return testing::mt5_fixture_path(name); }

// UTF-8 text as the terminal stores its pages: UTF-16LE with a byte-order
// mark, CR LF line ends.
std::string terminal_bytes(std::string_view utf8_text) {
  // The two bytes are the little-endian byte-order mark. They are put in as bytes, ahead of the
  // loop, so the text passed in must not carry a mark of its own.
  std::string out = "\xFF\xFE";
  // Writes one 16-bit unit, low byte first to fit the mark. Code points above 0xFFFF don't fit and
  // have to be split before they get here.
  auto unit = [&](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < utf8_text.size();) {
    char32_t c = engine::next_code_point(utf8_text, i);
    // next_code_point has already moved i past the line feed, so i - 2 is the byte before it; i <
    // 2 means the line feed opens the text. An existing CR LF stays one pair and doesn't grow a
    // second CR.
    if (c == '\n' && (i < 2 || utf8_text[i - 2] != '\r')) unit('\r');
    // Code points beyond 16 bits become a surrogate pair. For 0x1F600 the rest is 0xF600: its
    // upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// A missing cell or a text reads as 0.0, which suits sums. A comparison with 0 can't tell a
// missing cell from a real zero, so expect_trades checks a missing open price with is_missing.
double number(const Cell& c) { return std::holds_alternative<double>(c) ? std::get<double>(c) : 0.0; }
// A missing cell reads as an empty text, which is how an expected trade with an unknown opening
// time is written as "".
std::string text(const Cell& c) { return std::holds_alternative<std::string>(c) ? std::get<std::string>(c) : ""; }

// Net per trade in the table's order.
std::vector<double> nets(const HistoryTable& t) {
  // The table must have the Profit, Commission and Swap columns, as the pointers from find are
  // used directly. Missing cells in them add 0.
  std::vector<double> out;
  for (std::size_t r = 0; r < t.row_count(); ++r)
    out.push_back(number(t.find("Profit")->cells[r]) + number(t.find("Commission")->cells[r]) +
                  number(t.find("Swap")->cells[r]));
  return out;
}

// ---------------------------------------------------------------------------
// The real reports against their own Results
// ---------------------------------------------------------------------------

void expect_matches_results(const tallyfold::testing::Mt5Fixture& r, const engine::ReadReport& read,
                            const std::string& why) {
  SCOPED_TRACE(why);
  const HistoryTable& t = read.table;
  // Stops here on a wrong count, since each figure further down would then be off as well and hide
  // the cause.
  ASSERT_EQ(t.row_count(), r.trades);  // Total Trades
  EXPECT_EQ(read.info.kind, r.kind);
  EXPECT_EQ(read.info.currency, r.currency);
  ASSERT_TRUE(read.info.starting_capital.has_value());
  EXPECT_NEAR(*read.info.starting_capital, r.starting_capital, 0.005);
  EXPECT_EQ(read.info.expert, r.expert);
  EXPECT_EQ(read.info.symbol, r.symbol);
  EXPECT_EQ(read.info.period, r.period);
  // Without trades there is no loss to divide by for the profit factor and no count to divide by
  // for the expected payoff.
  if (r.trades == 0) return;

  // peak starts at the starting capital, so a loss on the first trade already counts as drawdown.
  // From 1000, nets of -50, +20 and -100 give balances of 950, 970 and 870, and a drawdown of 130
  // against the untouched peak.
  double net = 0, profit = 0, loss = 0, balance = r.starting_capital, peak = balance, drawdown = 0;
  for (double n : nets(t)) {
    // A net of exactly 0 goes to the gross profit, where it changes nothing. loss stays zero or
    // negative, which is why the profit factor below divides by -loss.
    net += n;
    (n >= 0 ? profit : loss) += n;
    balance += n;
    // The peak has to be raised before the drawdown is taken, or a new high would be measured
    // against the old one.
    peak = std::max(peak, balance);
    drawdown = std::max(drawdown, peak - balance);
  }
  EXPECT_NEAR(net, r.net, 0.005);  // Total Net Profit
  EXPECT_NEAR(profit, r.gross_profit, 0.005);
  EXPECT_NEAR(loss, r.gross_loss, 0.005);
  EXPECT_NEAR(profit / -loss, r.profit_factor, 0.005);
  EXPECT_NEAR(net / static_cast<double>(r.trades), r.expected_payoff, 0.005);
  EXPECT_NEAR(drawdown, r.balance_drawdown, 0.005);  // Balance Drawdown Maximal

  std::size_t shorts = 0, unopened = 0;
  for (std::size_t i = 0; i < t.row_count(); ++i) {
    // The comparison gives 0 or 1, so the sum is the number of rows that match. Type is the side
    // of the position, not of the deal that closed it.
    shorts += text(t.find("Type")->cells[i]) == "sell";
    unopened += engine::is_missing(t.find("Open Time")->cells[i]);
  }
  EXPECT_EQ(shorts, r.short_trades);  // Short Trades
  EXPECT_EQ(unopened, 0u) << "every trade has its opening deal or position";
}

engine::ReadReport read_any(const std::string& path) {
  // The bytes decide between the two readers, not the file's extension. A zip goes to the workbook
  // reader; anything else is decoded to text and read as a page.
  if (std::string bytes = read_bytes(path); engine::looks_like_zip(bytes))
    return engine::read_mt5_workbook(bytes, path);
  // An empty result means the page isn't an MT5 report, which is no error for the reader. Here it
  // is one, so it becomes an exception naming the path.
  std::optional<engine::ReadReport> r = engine::read_mt5_page(engine::_read_text_safely(path), path);
  if (!r) throw std::runtime_error("not read as an MT5 report: " + path);
  return std::move(*r);
}

TEST(Mt5Report, AccountNumberFromTheAccountLine) {
  // The history's account line gives its number (the page writes the blanks
  // as no-break spaces, the workbook as plain ones); a tester report names
  // no account.
  REQUIRE_MT5_FIXTURES();
  // An account of "" is the expected value for a report that names none, and is compared like the
  // others.
  const struct {
    const char* file;
    const char* account;
  } cases[] = {
      {"mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html", "70312345"},
      {"mt5_history_en_hfmarkets_demo_hedge.xlsx", "51234567"},
      {"mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::read_report(mt5_fixture(c.file)).info.account, c.account) << c.file;
}

TEST(Mt5Report, RealReportsMatchTheirOwnResults) {
  REQUIRE_MT5_FIXTURES();
  TempDir dir;
  for (const tallyfold::testing::Mt5Fixture& r : tallyfold::testing::kMt5Fixtures) {
    const std::string path = mt5_fixture(r.file);
    // Reads the report with the MT5 readers directly. The check after it goes through the general
    // history reader and the column normaliser, so the two ways in must agree on the number of
    // trades.
    expect_matches_results(r, read_any(path), r.file);
    // The merged report's road gives the same trades, normalised.
    HistoryTable table = engine::_normalize_history_columns(engine::_read_history_table_from_html(path));
    EXPECT_EQ(table.row_count(), r.trades) << r.file;
    if (r.file.ends_with(".html")) {
      // The terminal's own byte form of the page reads alike.
      std::string page = read_bytes(path);
      // The UTF-8 mark has to go before the conversion: terminal_bytes writes its own mark, and a
      // leftover one would become an extra character at the start of the text.
      if (page.starts_with("\xEF\xBB\xBF")) page.erase(0, 3);
      // A page already in UTF-16 was read in that form above, and its bytes aren't the UTF-8 that
      // terminal_bytes needs.
      if (!page.starts_with("\xFF\xFE")) {
        const std::string utf16 = dir.file("utf16-" + r.file);
        write_bytes(utf16, terminal_bytes(page));
        expect_matches_results(r, read_any(utf16), r.file + " as UTF-16");
      }
    }
  }
}

TEST(Mt5Report, ReportModelFiguresEqualEachReportsOwnResults) {
  // The merged report's figures for one MT5 report: its currency, Total
  // Trades, Total Net Profit, Gross Profit and Loss, Profit Factor,
  // Expected Payoff, Short Trades, and for a tester report Balance
  // Drawdown Maximal (no commission is charged on opening in these).
  REQUIRE_MT5_FIXTURES();
  for (const tallyfold::testing::Mt5Fixture& r : tallyfold::testing::kMt5Fixtures) {
    // Without trades there are no wins and losses to form a profit factor, which is asserted to be
    // present below.
    if (r.trades == 0) continue;
    SCOPED_TRACE(r.file);
    engine::MergedReports merged = engine::merge_reports_with_info({mt5_fixture(r.file)});
    engine::ReportModel model = engine::build_report_model(merged.table, merged.reports);
    // One report has one currency, so the model must put its trades in a single group; front()
    // relies on that.
    ASSERT_EQ(model.groups.size(), 1u);
    const engine::CurrencyGroup& g = model.groups.front();
    EXPECT_EQ(g.currency, r.currency);
    ASSERT_TRUE(g.starting_capital.has_value());
    EXPECT_NEAR(*g.starting_capital, r.starting_capital, 0.005);
    const engine::TradeStatistics& st = g.stats;
    EXPECT_EQ(st.trades, r.trades);
    EXPECT_NEAR(st.net_profit, r.net, 0.005);
    EXPECT_NEAR(st.gross_profit, r.gross_profit, 0.005);
    EXPECT_NEAR(st.gross_loss, r.gross_loss, 0.005);
    ASSERT_TRUE(st.profit_factor.has_value());
    EXPECT_NEAR(*st.profit_factor, r.profit_factor, 0.005);
    EXPECT_NEAR(st.expected_payoff, r.expected_payoff, 0.005);
    EXPECT_EQ(st.short_trades.trades, r.short_trades);
    // Long and short trades must add up to the total, so the long count follows from the report's
    // own two figures.
    EXPECT_EQ(st.long_trades.trades, r.trades - r.short_trades);
    // The model's drawdown is compared with the same balance figure that expect_matches_results
    // rebuilds trade by trade, so both calculations are held to one number.
    EXPECT_NEAR(st.max_drawdown, r.balance_drawdown, 0.005);
  }
}

TEST(Mt5Report, TradesCarryTheirOpeningDeals) {
  REQUIRE_MT5_FIXTURES();
  // The tester's first trade: deal 2 sells 0.03 at 2042.46, deal 3 buys it
  // back at 2040.46 for 6.00. The zh report's third: in at 923.02... (its
  // deals 2 and 3). The workbook's first closing deal closes a position
  // opened before its first deal: its Positions line gives the opening.
  struct Case {
    std::string file;
    // A zero-based row of the table as the reader returns it, before any merge puts it into
    // another order.
    std::size_t row;
    std::string ticket, open_time, type, item, close_time;
    double size, open_price, close_price, profit;
  };
  // A trade's ticket is its closing deal's number and its type the side that was opened. In the
  // first case deal 3 is a buy, but the trade reads 3 and sell, with deal 2's time and price as
  // its opening.
  std::vector<Case> cases = {
      {"mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html", 0, "3", "2024.01.08 04:30:00", "sell", "XAUUSD",
       "2024.01.08 05:02:38", 0.03, 2042.46, 2040.46, 6.00},
      {"mt5_tester_zh_xau_h1_309trades_b5430_upway.html", 0, "3", "2008.01.25 19:58:40", "buy", "XAU",
       "2008.01.26 03:01:40", 0.01, 923.02, 906.37, -16.65},
      {"mt5_history_en_hfmarkets_demo_hedge.xlsx", 0, "25615362", "2025.04.15 17:11:31", "buy", "EURUSD.Z",
       "2025.04.16 22:25:20", 0.01, 1.12895, 1.14086, 11.91},
      {"mt5_history_en_hfmarkets_demo_hedge.xlsx", 8, "27886370", "2025.04.29 14:35:38", "sell", "USDCHF.Z",
       "2025.05.08 22:21:36", 0.02, 0.82535, 0.83266, -17.56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " row " + std::to_string(c.row));
    HistoryTable t = read_any(mt5_fixture(c.file)).table;
    // Asserted first, because the cells are then indexed by row without a bounds check.
    ASSERT_GT(t.row_count(), c.row);
    EXPECT_EQ(text(t.find("Ticket")->cells[c.row]), c.ticket);
    EXPECT_EQ(text(t.find("Open Time")->cells[c.row]), c.open_time);
    EXPECT_EQ(text(t.find("Type")->cells[c.row]), c.type);
    EXPECT_EQ(text(t.find("Item")->cells[c.row]), c.item);
    EXPECT_EQ(text(t.find("Close Time")->cells[c.row]), c.close_time);
    // Size and prices are the decimal texts of the report turned into doubles, not results of a
    // calculation, so they are compared to within a few units in the last place and not with a
    // money tolerance.
    EXPECT_DOUBLE_EQ(number(t.find("Size")->cells[c.row]), c.size);
    EXPECT_DOUBLE_EQ(number(t.find("Open Price")->cells[c.row]), c.open_price);
    EXPECT_DOUBLE_EQ(number(t.find("Close Price")->cells[c.row]), c.close_price);
    EXPECT_DOUBLE_EQ(number(t.find("Profit")->cells[c.row]), c.profit);
  }
}

TEST(Mt5Report, Mt4ReportsAreNotTakenForMt5) {
  TALLYFOLD_REQUIRE_FIXTURES();
  for (const auto& entry : std::filesystem::directory_iterator(testing::fs_path(testing::fixtures_dir()))) {
    const std::string path = testing::utf8(entry.path());
    if (!path.ends_with(".htm") && !path.ends_with(".html")) continue;
    // Declining a page that belongs to another reader is told by an empty result, or by false from
    // the row reader below, and not by an exception. Callers can then go on with the MT4 reader.
    EXPECT_FALSE(engine::read_mt5_page(engine::_read_text_safely(path), path).has_value()) << path;
    engine::TradeRows rows;
    EXPECT_FALSE(engine::append_mt5_report_rows(read_bytes(path), path, rows)) << path;
  }
}

// The quick look that spares MT4 pages the MT5 reader: each mark is found
// wherever it stands (the first bytes, across a 16- or 32-byte block, the
// last bytes, after a long run of markup), and the near misses around it,
// which agree with a mark in its first two bytes and its last one, never
// count; with AVX2 and without it.
TEST(Mt5Report, QuickLookFindsEachMarkAnywhereAndNoNearMiss) {
  // Both code paths run over the same pages. Asking for AVX2 on a CPU without it falls back to the
  // other path, so the test can run on either machine.
  for (bool avx2 : {false, true}) {
    SCOPED_TRACE(avx2 ? "AVX2 where the CPU has it" : "without AVX2");
    auto may_be_mt5_page = [avx2](std::string_view text) { return engine::may_be_mt5_page(text, avx2); };
    // Each piece copies a mark's first two bytes and its last one: >ix< against >in<, or the
    // quoted name with a capital L. A search that compares those bytes first finds candidates here
    // and must still reject them on the bytes between.
    const std::string near_misses =
        "<td>>ix<>ou <>o<><content=\"client terminaL\"><b colspan=2>>in <x>content=\"strategy-tester\"</td>\n";
    // 300 bytes and more span several 32-byte blocks, so the marks inserted below fall at each
    // offset within a block, across block edges and in the tail left after the last whole block.
    std::string filler;
    while (filler.size() < 300) filler += near_misses;
    EXPECT_FALSE(may_be_mt5_page(filler));
    EXPECT_FALSE(may_be_mt5_page(""));
    EXPECT_FALSE(may_be_mt5_page(">in"));
    // A UTF-8 byte-order mark at the start is enough on its own to have the page looked at by the
    // full reader, even with none of the marks in it.
    EXPECT_TRUE(may_be_mt5_page("\xEF\xBB\xBF<html>"));
    for (std::string_view mark :
         {"content=\"client terminal\"", "content=\"strategy tester\"", ">in<", ">out<"}) {
      // The bound is inclusive: at equal to the filler's size puts the mark behind all of it,
      // where it is the last thing in the page.
      for (std::size_t at = 0; at <= filler.size(); ++at) {
        std::string page = filler.substr(0, at) + std::string(mark) + filler.substr(at);
        // ASSERT stops at the first offset that fails. With several hundred offsets for each mark,
        // EXPECT would repeat one failure over and over.
        ASSERT_TRUE(may_be_mt5_page(page)) << mark << " at " << at;
        // Cut right after the mark: it ends the page.
        ASSERT_TRUE(may_be_mt5_page(std::string_view(page).substr(0, at + mark.size()))) << mark << " at " << at;
        // One byte short of the mark: no mark left.
        ASSERT_FALSE(may_be_mt5_page(std::string_view(page).substr(0, at + mark.size() - 1)))
            << mark << " cut at " << at;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Small pages in the terminal's form
// ---------------------------------------------------------------------------

// A history page laid out as the terminal lays it out (see the real
// history): title, account rows, the Deals section with its label row (a
// hidden Cost cell among them), the deal lines, the totals row.
std::string history_page(std::string_view account_line, const std::vector<std::string>& labels,
                         const std::vector<std::vector<std::string>>& deals) {
  // labels is read by position: 0 is the title, 1 the account label, 2 the section heading, and 3
  // onwards the column labels. Each deal gives 14 cells without the hidden one, which is put in
  // here.
  std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n"
      "<html>\n  <head>\n    <title>Trade History Report</title>\n"
      "    <meta name=\"generator\" content=\"client terminal\">\n"
      "    <style type=\"text/css\">\n    <!--\n    .hidden { display: none; }\n    //-->\n    </style>\n"
      "  </head>\n<body>\n<div align=\"center\">\n    <table cellspacing=\"1\" cellpadding=\"3\" border=\"0\">\n"
      "        <tr align=\"center\">\n            <td colspan=\"14\"><div style=\"font: 14pt Tahoma\"><b>" +
      labels[0] + "</b><br></div></td>\n        </tr>\n"
      "        <tr align=\"left\">\n            <th colspan=\"4\" nowrap align=\"right\">" + labels[1] +
      "</th>\n            <th colspan=\"10\" nowrap align=\"left\"><b>" + std::string(account_line) +
      "</b></th>\n        </tr>\n"
      "        <tr align=\"center\">\n            <th colspan=\"14\" style=\"height: 25px\"><div style=\"font: 10pt "
      "Tahoma\"><b>" + labels[2] + "</b></div></th>\n        </tr>\n"
      "        <tr align=\"center\" bgcolor=\"#E5F0FC\">\n";
  // Index 11 is Cost, the ninth column. It carries the hidden class, so the reader has to leave it
  // out of the columns or each label after it would be one place off from its values.
  for (std::size_t i = 3; i < labels.size(); ++i)
    page += std::string("            <td nowrap") + (i == 11 ? " class=\"hidden\"" : "") + "><b>" + labels[i] +
            "</b></td>\n";
  page += "        </tr>\n";
  for (const auto& d : deals) {
    page += "        <tr bgcolor=\"#FFFFFF\" align=\"right\">";
    for (std::size_t i = 0; i < d.size(); ++i) {
      page += "<td nowrap>" + d[i] + "</td>";
      // Cell 7 is the order, so the hidden cell goes between order and commission, in line with
      // the hidden label above. Callers leave it out of their deals.
      if (i == 7) page += "<td nowrap class=\"hidden\"></td>";  // Cost
    }
    page += "</tr>\n";
  }
  // The totals row closes the page. Its opening tag differs from the deal rows', which carry a
  // bgcolor first, and a later test finds this row by that tag to insert more deals ahead of it.
  page +=
      "        <tr align=\"right\">\n            <td nowrap colspan=\"8\" style=\"height: 30px\"></td>\n"
      "            <td nowrap><b>0.00</b></td>\n        </tr>\n    </table>\n</div></body></html>\n";
  return page;
}

// The order is the one history_page indexes, so a label moved or dropped here would shift the
// hidden class to another column.
const std::vector<std::string> kEnglishLabels = {"Trade History Report", "Account:", "Deals", "Time", "Deal",
                                                 "Symbol", "Type", "Direction", "Volume", "Price", "Order", "Cost",
                                                 "Commission", "Fee", "Swap", "Profit", "Balance", "Comment"};
// The Chinese terminal's labels as its tester report writes them.
const std::vector<std::string> kChineseLabels = {"交易历史报告", "账户:", "成交", "时间", "成交", "交易品种", "类型",
                                                 "趋势", "交易量", "价位", "订单", "成本", "手续费", "费用",
                                                 "库存费", "盈利", "结余", "注释"};

// An opening that isn't known is written as an empty open_time and an empty open_price. The price
// needs an optional because 0.0 would be compared as a real price.
struct Trade {
  std::string ticket, open_time, type;
  double size;
  std::string item;
  std::optional<double> open_price;
  std::string close_time;
  double close_price, commission, swap, profit;
};

void expect_trades(const HistoryTable& t, const std::vector<Trade>& want) {
  // Stops on a wrong count, as the loop indexes the table's cells by the expected rows.
  ASSERT_EQ(t.row_count(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    SCOPED_TRACE("trade " + want[r].ticket);
    EXPECT_EQ(text(t.find("Ticket")->cells[r]), want[r].ticket);
    EXPECT_EQ(text(t.find("Open Time")->cells[r]), want[r].open_time);
    EXPECT_EQ(text(t.find("Type")->cells[r]), want[r].type);
    // Sizes, commissions and swaps can be shares worked out by volume, so they carry rounding in
    // the last bits. 1e-9 lets that pass but is far below a cent.
    EXPECT_NEAR(number(t.find("Size")->cells[r]), want[r].size, 1e-9);
    EXPECT_EQ(text(t.find("Item")->cells[r]), want[r].item);
    // The two cases need different checks: number() turns a missing cell into 0.0, so the missing
    // one is tested as such and not by value.
    if (want[r].open_price) EXPECT_NEAR(number(t.find("Open Price")->cells[r]), *want[r].open_price, 1e-9);
    else EXPECT_TRUE(engine::is_missing(t.find("Open Price")->cells[r]));
    EXPECT_EQ(text(t.find("Close Time")->cells[r]), want[r].close_time);
    EXPECT_NEAR(number(t.find("Close Price")->cells[r]), want[r].close_price, 1e-9);
    EXPECT_NEAR(number(t.find("Commission")->cells[r]), want[r].commission, 1e-9);
    EXPECT_NEAR(number(t.find("Swap")->cells[r]), want[r].swap, 1e-9);
    EXPECT_NEAR(number(t.find("Profit")->cells[r]), want[r].profit, 1e-9);
  }
}

// Writes the page to disk in the terminal's byte form and reads it back through the text decoder,
// so the small pages go through the same UTF-16 decoding as real ones.
engine::ReadReport read_page_file(const TempDir& dir, const std::string& name, const std::string& page) {
  const std::string path = dir.file(name);
  write_bytes(path, terminal_bytes(page));
  std::optional<engine::ReadReport> r = engine::read_mt5_page(engine::_read_text_safely(path), path);
  if (!r) throw std::runtime_error("not read as an MT5 report: " + name);
  return std::move(*r);
}

TEST(Mt5Report, NettingAccountInChineseWithPartialCloseAndReversal) {
  // A netting account: 1.00 bought, 0.40 sold back (a partial close), a
  // sell of 1.00 that closes the remaining 0.60 and opens 0.40 short
  // (inout), bought back at last. The opening deals' commission goes with
  // the volume each trade closes; the reversal's own commission is split
  // between what it closes and what it opens; nothing is lost.
  TempDir dir;
  // The account line is split into several literals because a hex escape takes in all hex digits
  // that follow: \xA0 directly before Demo or demo would swallow the D. Before Netting no split is
  // needed, as N isn't a hex digit.
  std::string page = history_page(
      "5001234\xC2\xA0(USD,\xC2\xA0"
      "Demo-Server,\xC2\xA0"
      "demo,\xC2\xA0Netting)",
      kChineseLabels,
      {
          {"2024.03.01 09:00:00", "101", "", "balance", "", "", "", "", "0.00", "0.00", "0.00", "10 000.00",
           "10 000.00", ""},
          {"2024.03.01 10:00:00", "102", "EURUSD", "buy", "in", "1", "1.10000", "201", "-2.00", "0.00", "0.00",
           "0.00", "9 998.00", ""},
          {"2024.03.01 11:00:00", "103", "EURUSD", "sell", "out", "0.4", "1.10100", "202", "-0.80", "0.00", "0.00",
           "40.00", "10 037.20", ""},
          {"2024.03.01 12:00:00", "104", "EURUSD", "sell", "inout", "1", "1.10200", "203", "-2.00", "0.00", "-0.30",
           "120.00", "10 154.90", ""},
          {"2024.03.01 13:00:00", "105", "EURUSD", "buy", "out", "0.4", "1.10000", "204", "-0.80", "0.00", "0.00",
           "80.00", "10 234.10", ""},
      });
  engine::ReadReport r = read_page_file(dir, "netting_zh.html", page);
  EXPECT_EQ(r.info.kind, ReportKind::mt5_history);
  EXPECT_EQ(r.info.currency, "USD");
  // The deposit line gives the starting capital. Its amount, 10 000.00, is written with a blank
  // between the thousands, which the reader has to drop.
  EXPECT_EQ(r.info.starting_capital, 10000.0);
  // Deal 103 closes 0.40 of the 1.00 bought, so it carries 0.40 of that deal's -2.00, or -0.80,
  // beside its own -0.80. Deal 104 closes 0.60: -1.20 from the opening, -1.20 of its own -2.00 and
  // -0.18 of its -0.30 swap. The remaining -0.80 and -0.12 open the short and come out with deal
  // 105.
  expect_trades(r.table, {
                             {"103", "2024.03.01 10:00:00", "buy", 0.4, "EURUSD", 1.1, "2024.03.01 11:00:00", 1.101,
                              -0.80 - 0.80, 0, 40},
                             {"104", "2024.03.01 10:00:00", "buy", 0.6, "EURUSD", 1.1, "2024.03.01 12:00:00", 1.102,
                              -1.20 - 1.20, -0.18, 120},
                             {"105", "2024.03.01 12:00:00", "sell", 0.4, "EURUSD", 1.102, "2024.03.01 13:00:00", 1.1,
                              -0.80 - 0.80, -0.12, 80},
                         });
  // The nets are 38.40, 117.42 and 78.28, together 234.10, which is the last balance less the
  // deposit. A share lost or counted twice in the split would show here.
  double net = 0;
  for (double n : nets(r.table)) net += n;
  EXPECT_NEAR(net, 10234.10 - 10000.00, 1e-9) << "the balance column's own account of the money";
}

TEST(Mt5Report, HedgingAccountWithCloseByAndPartialCloses) {
  // Two buys of one symbol and a sell: a close by (two "out by" deals, each
  // closing one side), partial closes that take the older buy first (first
  // in first out), and a close of a position opened before the history's
  // first deal, which keeps its opening unknown. A symbol of its own is
  // matched on its own.
  TempDir dir;
  // The balance column moves as the fee, profits and swap do: 999.90 after the first deal's fee of
  // -0.10, then 1 014.90 after the close by. Deal 19 closes a symbol that no deal on the page
  // opened.
  std::string page = history_page(
      "7001234\xC2\xA0(EUR,\xC2\xA0MetaQuotes-Demo,\xC2\xA0"
      "demo,\xC2\xA0Hedge)",
      kEnglishLabels,
      {
          {"2024.05.02 08:00:00", "11", "GBPUSD", "buy", "in", "0.10", "1.25000", "21", "0.00", "-0.10", "0.00",
           "0.00", "999.90", ""},
          {"2024.05.02 08:05:00", "12", "GBPUSD", "buy", "in", "0.20", "1.25100", "22", "0.00", "0.00", "0.00",
           "0.00", "999.90", ""},
          {"2024.05.02 08:10:00", "13", "USDJPY", "sell", "in", "0.10", "155.000", "23", "0.00", "0.00", "0.00",
           "0.00", "999.90", ""},
          {"2024.05.02 09:00:00", "14", "GBPUSD", "sell", "in", "0.05", "1.25300", "24", "0.00", "0.00", "0.00",
           "0.00", "999.90", ""},
          {"2024.05.02 10:00:00", "15", "GBPUSD", "buy", "out by", "0.05", "1.25300", "25", "0.00", "0.00", "0.00",
           "0.00", "999.90", "close by"},
          {"2024.05.02 10:00:00", "16", "GBPUSD", "sell", "out by", "0.05", "1.25300", "25", "0.00", "0.00", "0.00",
           "15.00", "1 014.90", "close by"},
          {"2024.05.02 11:00:00", "17", "GBPUSD", "sell", "out", "0.15", "1.25400", "26", "0.00", "0.00", "-1.50",
           "52.00", "1 065.40", ""},
          {"2024.05.02 12:00:00", "18", "USDJPY", "buy", "out", "0.10", "154.500", "27", "0.00", "0.00", "0.00",
           "32.26", "1 097.66", ""},
          {"2024.05.02 13:00:00", "19", "EURUSD", "sell", "out", "0.10", "1.08000", "28", "0.00", "0.00", "0.00",
           "-7.00", "1 090.66", ""},
      });
  engine::ReadReport r = read_page_file(dir, "hedge.html", page);
  // Currency and number come from the account line, whose blanks are no-break spaces here.
  EXPECT_EQ(r.info.currency, "EUR");
  EXPECT_EQ(r.info.account, "7001234");
  // No deposit line: the balance standing before the first close.
  ASSERT_TRUE(r.info.starting_capital.has_value());
  EXPECT_NEAR(*r.info.starting_capital, 999.90, 1e-9);
  // The fee of the first buy is reported within Commission and follows its volume: -0.05 for the
  // half closed by deal 16 and -0.05 for the half that goes into deal 17. For deal 19 the type is
  // still known, because a sell that closes must have closed a buy; its opening time and price
  // stay missing.
  expect_trades(r.table,
                {
                    {"15", "2024.05.02 09:00:00", "sell", 0.05, "GBPUSD", 1.253, "2024.05.02 10:00:00", 1.253, 0, 0, 0},
                    // The first buy: 0.05 of its 0.10, half its fee.
                    {"16", "2024.05.02 08:00:00", "buy", 0.05, "GBPUSD", 1.25, "2024.05.02 10:00:00", 1.253, -0.05, 0,
                     15},
                    // The rest of the first buy and 0.10 of the second, their
                    // average (1.2506666...) quoted with GBPUSD's five digits.
                    {"17", "2024.05.02 08:00:00", "buy", 0.15, "GBPUSD", 1.25067,
                     "2024.05.02 11:00:00", 1.254, -0.05, -1.50, 52},
                    {"18", "2024.05.02 08:10:00", "sell", 0.10, "USDJPY", 155.0, "2024.05.02 12:00:00", 154.5, 0, 0,
                     32.26},
                    {"19", "", "buy", 0.10, "EURUSD", std::nullopt, "2024.05.02 13:00:00", 1.08, 0, 0, -7},
                });
}

// A trade closing several fills at once opens at their average, quoted with
// the symbol's digits: the most decimals among its prices in the report.
TEST(Mt5Report, AveragedOpenPriceHasTheSymbolsDigits) {
  TempDir dir;
  // All deals share one second, so the opening and closing deals can be put in order by their
  // place in the list alone. The deal's number serves as its order number too.
  auto deal = [](std::string deal, std::string symbol, std::string type, std::string direction, std::string volume,
                 std::string price) {
    return std::vector<std::string>{"2024.05.02 08:00:00", deal, symbol, type, direction, volume, price, deal,
                                    "0.00", "0.00", "0.00", "0.00", "1 000.00", ""};
  };
  // The mean for deal 4 is 4666.6733..., cut to two digits as 4666.67. For deal 7 it is (155.1 + 2
  // * 155.125) / 3 = 155.1166..., with three digits 155.117. For deal 10 it is 21817.666..., and
  // prices without decimals round it to 21818.
  std::string page = history_page("7001234\xC2\xA0(USD,\xC2\xA0MetaQuotes-Demo,\xC2\xA0"
                                  "demo,\xC2\xA0Hedge)",
                                  kEnglishLabels,
                                  {
                                      deal("1", "XAUUSD", "buy", "in", "0.01", "4666.64"),
                                      deal("2", "XAUUSD", "buy", "in", "0.01", "4666.70"),
                                      deal("3", "XAUUSD", "buy", "in", "0.01", "4666.68"),
                                      deal("4", "XAUUSD", "sell", "out", "0.03", "4670.00"),
                                      // "155.1" and "155.125": three digits, not the first price's one.
                                      deal("5", "USDJPY", "sell", "in", "0.01", "155.1"),
                                      deal("6", "USDJPY", "sell", "in", "0.02", "155.125"),
                                      deal("7", "USDJPY", "buy", "out", "0.03", "155.0"),
                                      deal("8", "JP225", "buy", "in", "1", "21817"),
                                      deal("9", "JP225", "buy", "in", "2", "21818"),
                                      deal("10", "JP225", "sell", "out", "3", "21900"),
                                      // One fill keeps its price as written.
                                      deal("11", "XAUUSD", "buy", "in", "0.01", "4666.55"),
                                      deal("12", "XAUUSD", "sell", "out", "0.01", "4667.00"),
                                  });
  engine::ReadReport r = read_page_file(dir, "fills.html", page);
  const engine::Column* open_price = r.table.find("Open Price");
  ASSERT_NE(open_price, nullptr);
  std::vector<std::string> written;
  // format_price groups the thousands and shows two decimals at least, so the index price rounded
  // to a whole number is written 21,818.00.
  for (const Cell& c : open_price->cells) written.push_back(engine::format_price(number(c)));
  EXPECT_EQ(written, (std::vector<std::string>{"4,666.67", "155.117", "21,818.00", "4,666.55"}));
  // The page writes the same.
  const std::string html = engine::dataframe_to_html_table(r.table);
  EXPECT_NE(html.find("<td>4,666.67</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>155.117</td>"), std::string::npos);
}

TEST(Mt5Report, DealsSharingASecondCountInTheOrderOfTheDeals) {
  // Two positions closed in the same second, the one opened later first:
  // the figures count the closing deals in the history's order, the merged
  // table keeps close time, then open time.
  TempDir dir;
  const std::string path = dir.file("same_second.html");
  write_bytes(path, terminal_bytes(
                        history_page("7001234\xC2\xA0(USD,\xC2\xA0MetaQuotes-Demo,\xC2\xA0"
                                     "demo,\xC2\xA0Hedge)",
                                     kEnglishLabels,
                                     {
                                         {"2024.05.02 08:00:00", "101", "", "balance", "", "", "", "", "0.00",
                                          "0.00", "0.00", "1 000.00", "1 000.00", ""},
                                         {"2024.05.02 09:00:00", "102", "EURUSD", "buy", "in", "0.10",
                                          "1.08000", "201", "0.00", "0.00", "0.00", "0.00", "1 000.00", ""},
                                         {"2024.05.02 09:30:00", "103", "EURUSD", "sell", "out", "0.10",
                                          "1.07990", "202", "0.00", "0.00", "0.00", "-1.00", "999.00", ""},
                                         {"2024.05.02 10:00:00", "104", "EURUSD", "buy", "in", "0.10",
                                          "1.08000", "203", "0.00", "0.00", "0.00", "0.00", "999.00", ""},
                                         {"2024.05.02 10:05:00", "105", "GBPUSD", "buy", "in", "0.10",
                                          "1.25000", "204", "0.00", "0.00", "0.00", "0.00", "999.00", ""},
                                         {"2024.05.02 11:00:00", "106", "GBPUSD", "sell", "out", "0.10",
                                          "1.24900", "205", "0.00", "0.00", "0.00", "-10.00", "989.00", ""},
                                         {"2024.05.02 11:00:00", "107", "EURUSD", "sell", "out", "0.10",
                                          "1.08050", "206", "0.00", "0.00", "0.00", "5.00", "994.00", ""},
                                     })));
  engine::MergedReports merged = engine::merge_reports_with_info({path});
  engine::ReportModel model = engine::build_report_model(merged.table, merged.reports);
  ASSERT_EQ(model.groups.size(), 1u);
  const engine::CurrencyGroup& g = model.groups[0];
  // In the order of the deals the nets are -1, -10 and +5: two losses in a row for -11, and a
  // drawdown of 11. In the table's order, -1, +5, -10, the longest run would be one loss and the
  // drawdown 10.
  EXPECT_EQ(g.stats.max_consecutive_losses.count, 2u);
  EXPECT_NEAR(g.stats.max_consecutive_losses.money, -11.0, 1e-9);
  EXPECT_NEAR(g.stats.max_drawdown, 11.0, 1e-9);
  ASSERT_EQ(g.curve.size(), 3u);
  // The curve holds the running net without the starting capital: -1, then -11, then -6. The
  // middle point shows that deal 106 was counted before 107.
  EXPECT_NEAR(g.curve[1].value, -11.0, 1e-9);
  EXPECT_NEAR(g.curve[2].value, -6.0, 1e-9);
  std::vector<std::string> tickets;
  for (const Cell& c : merged.table.find("Ticket")->cells) tickets.push_back(text(c));
  // 107 and 106 close in the same second, so the earlier opening, 10:00 against 10:05, puts 107
  // first in the table although the figures count it last.
  EXPECT_EQ(tickets, (std::vector<std::string>{"103", "107", "106"}));
}

// A deal no trade can be built from refuses the report on every road, the
// file and the deal named: a buy or sell of no volume (its costs were shared
// out by dividing by it, giving an open price of nan), a number beyond the
// range of numbers (read as missing before), amounts whose sizes add up
// beyond the largest number (a net of -inf).
TEST(Mt5Report, DealsNoFigureCanBeBuiltFromAreRefusedNamingTheDeal) {
  TempDir dir;
  using Deal = std::vector<std::string>;
  // A closing sell of GBPUSD. What varies is the part that can be unreadable; the time, symbol and
  // direction are always good, so a refusal comes from the number under test.
  auto deal = [](std::string number, std::string volume, std::string price, std::string commission,
                 std::string profit, std::string balance) {
    return Deal{"2024.05.02 08:00:00",
                number,
                "GBPUSD",
                "sell",
                "out",
                volume,
                price,
                "21",
                commission,
                "0.00",
                "0.00",
                profit,
                balance,
                ""};
  };
  // Opens 0.10 of the symbol, so the deals under test have a position to close and aren't turned
  // away for lacking one.
  const Deal opening = {"2024.05.02 07:00:00",
                        "10",
                        "GBPUSD",
                        "buy",
                        "in",
                        "0.10",
                        "1.25000",
                        "20",
                        "0.00",
                        "0.00",
                        "0.00",
                        "0.00",
                        "1 000.00",
                        ""};
  // Within the range of a double, whose largest value is about 1.8e308, so one such amount can be
  // read. Two of them add up to 2e308 and overflow.
  const std::string big = "1" + std::string(308, '0');  // 1e308
  struct Case {
    std::string name;
    std::vector<Deal> deals;
    std::string reason;
  };
  // The reason quotes the value as the page writes it, so 0.00 stays 0.00. The long balance is 1
  // 000 followed by 306 zeros, about 1e309; its first 40 bytes are the 6 of "1 000 " and 34 zeros.
  // In the last case each commission can be read and just their sum overflows, so no single deal
  // is named.
  const std::vector<Case> cases = {
      {"zero_volume",
       {opening, deal("11", "0.00", "1.26", "0", "5", "1 005.00")},
       "deal \"11\": its volume \"0.00\" is not a positive number"},
      {"negative_volume",
       {opening, deal("11", "-0.10", "1.26", "0", "5", "1 005.00")},
       "deal \"11\": its volume \"-0.10\" is not a positive number"},
      {"no_volume",
       {opening, deal("11", "", "1.26", "0", "5", "1 005.00")},
       "deal \"11\": its volume \"\" is not a positive number"},
      {"huge_volume",
       {opening, deal("11", "1e309", "1.26", "0", "5", "1 005.00")},
       "deal \"11\": its volume \"1e309\" is beyond the range of numbers"},
      {"huge_price",
       {opening, deal("11", "0.10", "2e400", "0", "5", "1 005.00")},
       "deal \"11\": its price \"2e400\" is beyond the range of numbers"},
      {"huge_commission",
       {opening, deal("11", "0.10", "1.26", "-1e309", "5", "1 005.00")},
       "deal \"11\": its commission \"-1e309\" is beyond the range of numbers"},
      {"huge_profit",
       {opening, deal("11", "0.10", "1.26", "0", "1e309", "1 005.00")},
       "deal \"11\": its profit \"1e309\" is beyond the range of numbers"},
      // A long text is named by its first 40 bytes.
      {"huge_balance",
       {opening, deal("11", "0.10", "1.26", "0", "5", "1 000 " + std::string(306, '0'))},
       "deal \"11\": its balance \"1 000 " + std::string(34, '0') + "...\" is beyond the range of numbers"},
      {"commissions_overflow",
       {opening, deal("11", "0.05", "1.26", "-" + big, "5", "1 005.00"),
        deal("12", "0.05", "1.26", "-" + big, "5", "1 010.00")},
       "its profits, commissions, fees and swaps, counted by size, add up to more than the largest amount a "
       "total can "
       "hold"},
  };
  // The output names are shared by the cases. A file written by one refused report would still be
  // there for the cases after it, so each round checks for its absence.
  const std::string out = dir.file("out.csv"), html = dir.file("out.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name + ".html");
    write_bytes(path,
                terminal_bytes(history_page("7001234 (EUR, Demo, demo, Hedge)", kEnglishLabels, c.deals)));
    // The three commands reach the report by different ways, and each must give the same reason.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"csv", "-o", out, path}, {"table", path}, {"merge", "-o", html, path}}) {
      testing::CliResult r = testing::run_cli(dir, args);
      EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.out;
      // The whole error text is compared, so a second message, or a line from another reader tried
      // after this one, would fail as well.
      EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + path + "\": " + c.reason + testing::kMessageLineEnd)
          << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(testing::fs_path(out)));
    EXPECT_FALSE(std::filesystem::exists(testing::fs_path(html)));
  }
}

// Closes read as before wherever a product of price and volume would pass the
// range of numbers (the mean came out inf); positions opened before the
// history are handed out once each, in their list's order, by symbol,
// closing time and side.
TEST(Mt5Report, OpenPricesAndEarlierPositionsOfLargeAndRepeatedShapes) {
  TempDir dir;
  // Volume times price is 30 * 1e307 = 3e308 for the first deal, beyond the largest double. The
  // mean itself, (30 * 1e307 + 10 * 3e307) / 40 = 1.5e307, is well within range, so it has to be
  // worked out without forming that product.
  const std::string huge = "1" + std::string(307, '0');  // 1e307
  std::string page =
      history_page("7001234 (EUR, Demo, demo, Hedge)", kEnglishLabels,
                   {
                       {"2024.05.02 07:00:00", "10", "XAU", "buy", "in", "30", huge, "20", "0.00", "0.00",
                        "0.00", "0.00", "1 000.00", ""},
                       {"2024.05.02 07:10:00", "11", "XAU", "buy", "in", "10", "3" + huge.substr(1), "21",
                        "0.00", "0.00", "0.00", "0.00", "1 000.00", ""},
                       {"2024.05.02 08:00:00", "12", "XAU", "sell", "out", "40", huge, "22", "0.00", "0.00",
                        "0.00", "1.00", "1 001.00", ""},
                   });
  // Positions before the deal list: two of one key, one of the other side.
  const std::string positions =
      "<tr><td>2024.04.01 "
      "00:00:00</td><td>1</td><td>EURUSD</td><td>buy</td><td>0.1</td><td>1.01</td><td></td>"
      "<td></td><td>2024.05.02 09:00:00</td><td>1.1</td><td>0</td><td>0</td><td>1</td></tr>"
      "<tr><td>2024.04.02 "
      "00:00:00</td><td>2</td><td>EURUSD</td><td>sell</td><td>0.1</td><td>1.02</td><td></td>"
      "<td></td><td>2024.05.02 09:00:00</td><td>1.1</td><td>0</td><td>0</td><td>1</td></tr>"
      "<tr><td>2024.04.03 "
      "00:00:00</td><td>3</td><td>EURUSD</td><td>buy</td><td>0.1</td><td>1.03</td><td></td>"
      "<td></td><td>2024.05.02 09:00:00</td><td>1.1</td><td>0</td><td>0</td><td>1</td></tr>";
  // The rows go in just ahead of the row of deal labels, found by its background colour, so they
  // are read as positions and not as deals.
  page.insert(page.find("<tr align=\"center\" bgcolor=\"#E5F0FC\">"), positions);
  // Three sells alike in symbol, volume, price and second, so nothing but their order tells them
  // apart. The hidden cell is written out here, as these rows don't pass through history_page's
  // deal loop.
  const std::string closes =
      "<tr><td>2024.05.02 "
      "09:00:00</td><td>13</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.1</td><td>1.1</td>"
      "<td>23</td><td class=\"hidden\"></td><td>0</td><td>0</td><td>0</td><td>1</td><td>1 "
      "002.00</td><td></td></tr>"
      "<tr><td>2024.05.02 "
      "09:00:00</td><td>14</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.1</td><td>1.1</td>"
      "<td>24</td><td class=\"hidden\"></td><td>0</td><td>0</td><td>0</td><td>1</td><td>1 "
      "003.00</td><td></td></tr>"
      "<tr><td>2024.05.02 "
      "09:00:00</td><td>15</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.1</td><td>1.1</td>"
      "<td>25</td><td class=\"hidden\"></td><td>0</td><td>0</td><td>0</td><td>1</td><td>1 "
      "004.00</td><td></td></tr>";
  // rfind finds the totals row, whose opening tag no deal row shares. The closes therefore follow
  // deal 12 and still lie inside the deal list.
  page.insert(page.rfind("<tr align=\"right\">"), closes);
  engine::ReadReport r = read_page_file(dir, "large.html", page);
  // Deal 13 takes position 1. Deal 14 skips position 2, which is a sell and can't be closed by a
  // sell, and takes 3. Deal 15 finds no buy left and keeps an unknown opening. At 1.5e307 the 1e-9
  // tolerance amounts to exact equality.
  expect_trades(
      r.table,
      {
          {"12", "2024.05.02 07:00:00", "buy", 40, "XAU", 1.5e307, "2024.05.02 08:00:00", 1e307, 0, 0, 1},
          {"13", "2024.04.01 00:00:00", "buy", 0.1, "EURUSD", 1.01, "2024.05.02 09:00:00", 1.1, 0, 0, 1},
          {"14", "2024.04.03 00:00:00", "buy", 0.1, "EURUSD", 1.03, "2024.05.02 09:00:00", 1.1, 0, 0, 1},
          {"15", "", "buy", 0.1, "EURUSD", std::nullopt, "2024.05.02 09:00:00", 1.1, 0, 0, 1},
      });
}

TEST(Mt5Report, SheetRowsFromMarkup) {
  struct Case {
    std::string why, page;
    std::vector<engine::SheetRow> rows;
  };
  // Each row of the result holds the visible cells in order. A no-break space is kept and isn't
  // collapsed, while &#32; turns into a plain blank. An unknown reference stays as written. A row
  // without cells gives an empty row, so the number of rows still equals the number of row tags.
  std::vector<Case> cases = {
      {"hidden cells are not columns; a colspan is one cell",
       "<table><tr><td>a</td><td class=\"hidden\" colspan=\"8\">200011</td><td colspan=2>b</td></tr></table>",
       {{"a", "b"}}},
      {"class lists and unquoted values", "<tr><td class='x HIDDEN'>h</td><td class=hidden>h</td><td>c</td></tr>",
       {{"c"}}},
      {"references decoded, tags dropped, white space collapsed",
       "<tr><td> <b>70312345&nbsp;(EUR,&#32;x)</b>\r\n</td><td>a &amp;&lt;b&gt; &#x4E2D;</td><td>&bogus; &</td></tr>",
       {{"70312345\xC2\xA0(EUR, x)", "a &<b> 中", "&bogus; &"}}},
      {"comments, styles and scripts add nothing; a lone < is text",
       "<style>tr{}</style><tr><td>1<!-- <td>x</td> --><script>\"</td>\"</script> < 2</td></tr>",
       {{"1 < 2"}}},
      {"a new cell or row ends the open one", "<tr><td>a<td>b<tr><th>c</tr>", {{"a", "b"}, {"c"}}},
      {"an attribute holding >", "<tr><td title=\"a>b\">x</td></tr>", {{"x"}}},
      {"empty cells stay in place", "<tr><td></td><td>1</td></tr><tr></tr>", {{"", "1"}, {}}},
      // The reader's own rules, where HTML's would read other rows.
      {"a quote anywhere in a tag opens a quoted run", "<tr><td x\"y>z\">a</td></tr>", {{"a"}}},
      {"a name is a letter, then letters and digits", "<tr><td:x>a<th-y>b<td2>c</tr>", {{"a", "bc"}}},
      {"the vertical tab parts attributes; a name can't start with =",
       "<tr><td\vclass=hidden>h</td><td =x class=hidden>k</td><td>c</td></tr>",
       {{"k", "c"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::html_sheet_rows(c.page), c.rows) << c.why;

  // A row of a hundred cells keeps the text of its first 64 only (MT5
  // writes 15): a row of millions costs a scan, not millions of texts.
  std::string wide = "<tr>";
  // The cells hold 0 to 99, so a cell's text is also its index and the last one kept can be
  // recognised.
  for (int i = 0; i < 100; ++i) wide += "<td>" + std::to_string(i) + "</td>";
  std::vector<engine::SheetRow> rows = engine::html_sheet_rows(wide + "</tr><tr><td>next</td></tr>");
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 64u);
  EXPECT_EQ(rows[0][63], "63");
  // The scan goes on through the cells it doesn't keep and finds the end of the row, so the row
  // after it is complete and starts at its own first cell.
  EXPECT_EQ(rows[1], engine::SheetRow{"next"});
}

// ---------------------------------------------------------------------------
// The CSV export
// ---------------------------------------------------------------------------

TEST(Mt5Report, CsvExportHasOneLinePerDealWithASymbol) {
  REQUIRE_MT5_FIXTURES();
  struct Case {
    std::string file;
    std::size_t lines;
    // The ten fields of the first and the last line. An empty first field in last means that the
    // last line isn't checked.
    std::array<std::string_view, 10> first, last;
  };
  // A tester trade here has one deal in and one out, so 145 trades give 290 lines and 309 give
  // 618. The histories have no such rule: positions can be closed in parts or still be open, as
  // where the workbook ends on a buy in.
  std::vector<Case> cases = {
      {"mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html",
       290,
       {"2", "2024.01.08 04:30:00", "sell in", "2", "0.03", "2042.46", "", "", "0.00", "3000.00"},
       {"291", "2025.12.11 15:00:17", "sell out", "291", "0.03", "4221.40", "", "", "6.75", "3012.48"}},
      {
          "mt5_tester_zh_xau_h1_309trades_b5430_upway.html",
          618,
          {"2", "2008.01.25 19:58:40", "buy in", "2", "0.01", "923.02", "", "", "0.00", "10000.00"},
          {},
      },
      {"mt5_tester_en_xauusd_0trades_b6104_metaquotesdemo.html", 0, {}, {}},
      {"mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html",
       1401,
       {"1747169857", "2023.06.23 07:53:00", "sell in", "1771882094", "0.02", "1.27039", "", "", "0.00",
        "10000.00"},
       {"1750731927", "2023.06.26 17:03:00", "buy out", "1775399420", "0.01", "143.503", "", "", "-2.41",
        "9949.16"}},
      {"mt5_history_en_hfmarkets_demo_hedge.xlsx",
       17,
       {"25523093", "2025.04.16 11:41:08", "buy in", "35539894", "0.1", "1.78126", "", "", "0.00", "50.61"},
       {"28133541", "2025.05.12 16:33:16", "buy in", "38262913", "0.01", "0.58880", "", "", "0.00", "50.94"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    engine::TradeRows rows = engine::merge_append_connect_balance({mt5_fixture(c.file)});
    // Asserted so that front() and back() below have a line to return; the report without lines
    // leaves the loop right after.
    ASSERT_EQ(rows.size(), c.lines);
    if (c.lines == 0) continue;
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(rows.front().value(i), c.first[i]) << "first line, column " << i;
      if (!c.last[0].empty()) {
        EXPECT_EQ(rows.back().value(i), c.last[i]) << "last line, column " << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Merging MT4 and MT5 reports
// ---------------------------------------------------------------------------

TEST(Mt5Report, MergesWithMt4ReportsLikeAnyOther) {
  REQUIRE_MT5_FIXTURES();
  TALLYFOLD_REQUIRE_FIXTURES();
  const std::string mt4 = testing::fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const std::string mt5 = mt5_fixture("mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html");
  const std::string history = mt5_fixture("mt5_history_en_hfmarkets_demo_hedge.xlsx");
  auto [table, counts] = engine::merge_reports({mt4, mt5, history});
  // The three reports share no trade, so nothing is dropped as a duplicate and the table has 15 +
  // 145 + 9 = 169 rows.
  EXPECT_EQ(table.row_count(), 15u + 145u + 9u);
  // Counts follow the order in which the paths were passed, so each can be looked up by its
  // position once their number is certain.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].second, 15u);
  EXPECT_EQ(counts[1].second, 145u);
  EXPECT_EQ(counts[2].second, 9u);

  // The CSV lines add up in the same way: the MT5 report brings two lines for each of its 145
  // trades on top of what the MT4 report gives alone.
  engine::TradeRows rows = engine::merge_append_connect_balance({mt4, mt5});
  EXPECT_EQ(rows.size(), engine::merge_append_connect_balance({mt4}).size() + 290u);
}

// ---------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------

TEST(Mt5Report, BadInputIsRefusedNamingTheFileAndNothingIsWritten) {
  REQUIRE_MT5_FIXTURES();
  TempDir dir;
  const std::string real_xlsx = read_bytes(mt5_fixture("mt5_history_en_hfmarkets_demo_hedge.xlsx"));
  std::string page = read_bytes(mt5_fixture("mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html"));
  // The cuts below count on two bytes for each unit. In a page of one-byte characters an odd
  // length wouldn't be a broken one.
  ASSERT_TRUE(page.starts_with("\xFF\xFE"));
  // The part has to be stored and not compressed, or its text couldn't be found and changed in the
  // archive's bytes.
  std::string crc_damaged = workbook("<row><c r=\"A1\"><v>1</v></c></row>", false);
  // Skips the three characters of <v> and turns the 1 into a 2. The XML stays well formed, so just
  // the checksum can give the damage away.
  crc_damaged[crc_damaged.find("<v>1</v>") + 3] = '2';  // stored, so its CRC no longer fits

  struct Case {
    std::string name, bytes, reason;
  };
  // The lengths decide which fault is met. For a page of 1000 bytes, size / 4 * 2 is 500, whole
  // units but half a report, and one more byte leaves half a unit. size / 16 * 2 is 124, which
  // ends ahead of the deal list. Dividing before multiplying by 2 keeps the plain cuts even.
  std::vector<Case> cases = {
      {"truncated.xlsx", real_xlsx.substr(0, real_xlsx.size() / 2), "the workbook is damaged or cut short"},
      {"crc.xlsx", crc_damaged, "the workbook is damaged or cut short"},
      {"other.xlsx", workbook("<row><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>"),
       "the workbook is not an MT5 report"},
      {"plain.xlsx", testing::make_zip({{"readme.txt", "hello"}}, true), "not an .xlsx workbook"},
      {"cut_odd.html", page.substr(0, page.size() / 4 * 2 + 1), "the UTF-16 text is cut short"},
      {"cut_even.html", page.substr(0, page.size() / 4 * 2), "the MT5 report is cut short"},
      // Cut before its deal list: still the terminal's page, still cut.
      {"cut_early.html", page.substr(0, page.size() / 16 * 2), "the MT5 report is cut short"},
  };
  const std::string out = dir.file("out.csv"), html = dir.file("out.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    write_bytes(path, c.bytes);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"csv", "-o", out, path}, {"table", path}, {"merge", "-o", html, path}}) {
      testing::CliResult r = testing::run_cli(dir, args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + path + "\": " + c.reason + testing::kMessageLineEnd)
          << args[0];
      // The table command prints its result to the standard output, so a refusal must come before
      // the first row is printed.
      EXPECT_TRUE(r.out.empty()) << args[0];
    }
    // A refused report leaves neither output behind, not even an empty file that could pass for a
    // result.
    EXPECT_FALSE(std::filesystem::exists(testing::fs_path(out)));
    EXPECT_FALSE(std::filesystem::exists(testing::fs_path(html)));
  }
}

// ---------------------------------------------------------------------------
// Workbooks saved again by a spreadsheet, and named as another file
// ---------------------------------------------------------------------------

std::string text_cell(std::string_view text) {
  // The text goes into the XML as it is, so it must not hold markup characters such as < or &.
  return "<c t=\"inlineStr\"><is><t>" + std::string(text) + "</t></is></c>";
}
std::string number_cell(std::string_view number, int style = -1) {
  // Without a style the s attribute is left off, which in a workbook means style 0, the general
  // format.
  std::string c = "<c";
  if (style >= 0) c += " s=\"" + std::to_string(style) + "\"";
  return c + "><v>" + std::string(number) + "</v></c>";
}
// A row of cells in order; an empty one stands for a cell without a value.
std::string sheet_row(const std::vector<std::string>& cells) {
  // The cells carry no reference such as B2, so their column follows from their order alone. That
  // is why an empty one must still be written, or the cells after it would move to the left.
  std::string row = "<row>";
  for (const std::string& c : cells) row += c.empty() ? "<c/>" : c;
  return row + "</row>";
}

// The cell styles of the date cases: each xf's number format by its place.
const char kDateStyles[] =
    "<styleSheet><numFmts count=\"5\">"
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy.mm.dd hh:mm:ss\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"# ##0.00;-# ##0.00;0.00;\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"&quot;day &quot;0;[Red]\\-0\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"mm:ss\"/>"
    "<numFmt numFmtId=\"168\" formatCode=\"[$-409]m/d/yy\\ h:mm\\ AM/PM;@\"/>"
    "</numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs count=\"9\">"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/>"
    "<xf numFmtId=\"166\"/><xf numFmtId=\"21\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
    "</cellXfs></styleSheet>";
// Each value is an index into cellXfs in kDateStyles, so the two lists must stay in the same
// order. cellStyleXfs, whose one entry is a date format, isn't what a cell's s attribute points
// at.
enum DateStyle {
  general,
  builtin_date,
  builtin_date_time,
  custom_date_time,
  money,
  // The letters of day stand inside quotes and the d of Red inside brackets, so none of them may
  // be taken for a date code.
  quoted_day,
  builtin_time,
  // In mm:ss the mm means minutes because seconds follow; read as a month it would make this a
  // date.
  minutes_seconds,
  us_date_time
};

TEST(Mt5Report, NumbersWithADateStyleReadAsTheDatesTheyShow) {
  struct Case {
    std::string number;
    int style;
    std::string shown, why;
  };
  // The fraction is a share of 86,400 seconds: 0.4166666667 is 10:00:00 after rounding,
  // 0.000011574 is one second, and 0.99999999 rounds up to the full day and carries into the next
  // date. A number below 1 shows a time without a date. A value out of range or an unknown style
  // keeps its number as text.
  const std::vector<Case> cases = {
      {"45292.4166666667", builtin_date_time, "2024.01.01 10:00:00",
       "a date and time, rounded to the second"},
      {"45292.000011574", custom_date_time, "2024.01.01 00:00:01", "one second past midnight"},
      {"45292.99999999", builtin_date_time, "2024.01.02 00:00:00", "a hair before midnight is midnight"},
      {"45292", builtin_date, "2024.01.01 00:00:00", "a date alone"},
      {"45322.75", us_date_time, "2024.01.31 18:00:00", "a custom format with a locale and AM/PM"},
      {"1", builtin_date, "1900.01.01 00:00:00", "Excel's first day"},
      {"59", builtin_date, "1900.02.28 00:00:00", "the day before Excel's 29 February 1900"},
      {"60", builtin_date, "1900.02.29 00:00:00", "the 29 February 1900 Excel counts"},
      {"61", builtin_date, "1900.03.01 00:00:00", "from 1 March the numbers run a day ahead of the calendar"},
      {"0.5", builtin_time, "12:00:00", "a time alone"},
      {"0.0125", minutes_seconds, "00:18:00", "minutes and seconds are a time"},
      {"45292.5", general, "45292.5", "a number in the general format"},
      {"45292.5", money, "45292.5", "a money format has blanks and zeros, no date"},
      {"45292.5", quoted_day, "45292.5", "a quoted word and an escape show no date"},
      {"45292.5", 99, "45292.5", "a style the workbook doesn't have"},
      {"-1", builtin_date, "-1", "before Excel's first day"},
      {"2958466", builtin_date, "2958466", "after 9999"},
      {"2958465.5", builtin_date, "9999.12.31 12:00:00", "Excel's last day"},
  };
  // The cells are built in the order of the cases, so cell i of the row answers case i; the two
  // string cells come after them.
  std::string cells;
  for (const Case& c : cases) cells += number_cell(c.number, c.style);
  // A shared string and an inline string keep their text whatever the style.
  cells += "<c t=\"s\" s=\"1\"><v>0</v></c><c t=\"inlineStr\" s=\"1\"><is><t>45292</t></is></c>";
  // The shared string's text looks like a date number and its cell has a date style, yet its type
  // makes it text. Style alone must not turn it into a date.
  std::string bytes = testing::make_workbook({.sheet_data = "<row>" + cells + "</row>",
                                              .shared_strings = "<sst><si><t>45292</t></si></sst>",
                                              .styles = kDateStyles});
  std::vector<engine::SheetRow> rows = workbook_rows(bytes, "dates.xlsx");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rows[0][i], cases[i].shown) << cases[i].why;
  EXPECT_EQ(rows[0][cases.size()], "45292");
  EXPECT_EQ(rows[0][cases.size() + 1], "45292");

  // The 1904 date system counts from 1 January 1904, without the 1900 quirk.
  for (std::string_view on : {"date1904=\"1\"", "date1904=\"true\""}) {
    // The same day has a number 1462 lower than in the 1900 system: 43830 here against 45292
    // above. Zero is a valid day in this system. Both spellings of an XML boolean switch it on.
    bytes = testing::make_workbook(
        {.sheet_data = sheet_row({number_cell("0", builtin_date), number_cell("43830.5", builtin_date_time)}),
         .styles = kDateStyles,
         .workbook_properties = std::string(on)});
    EXPECT_EQ(workbook_rows(bytes, "1904.xlsx"),
              (std::vector<engine::SheetRow>{{"1904.01.01 00:00:00", "2024.01.01 12:00:00"}}))
        << on;
  }
}

// An MT5 history as a spreadsheet saves it again: the account line, the
// deal list's labels, a deposit, an opening and a closing deal, each deal's
// time as `time(i)` gives its cell.
std::string history_workbook(const std::function<std::string(int)>& time) {
  // The account's value stands in the fourth cell, with two empty cells between it and its label,
  // so the reader has to find it along the row and not right beside the label.
  std::string rows =
      sheet_row({text_cell("Trade History Report")}) +
      sheet_row({text_cell("Account:"), "", "", text_cell("51234567 (USD, Demo, demo, Hedge)")}) +
      sheet_row({text_cell("Deals")});
  // A workbook has no hidden Cost column, so there are 14 labels here for the 14 cells of each
  // deal.
  std::string labels;
  for (const char* l : {"Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order",
                        "Commission", "Fee", "Swap", "Profit", "Balance", "Comment"})
    labels += text_cell(l);
  rows += "<row>" + labels + "</row>";
  // time is asked for each deal by its place, 0 to 2, so deal 2 is the one with i equal to 1. The
  // callers below use that to change the time of one deal and leave the others.
  rows += sheet_row({time(0), number_cell("1"), "", text_cell("balance"), "", "", "", "", number_cell("0"),
                     number_cell("0"), number_cell("0"), number_cell("10000"), number_cell("10000"), ""});
  rows += sheet_row({time(1), number_cell("2"), text_cell("EURUSD"), text_cell("buy"), text_cell("in"),
                     number_cell("1"), number_cell("1.1"), number_cell("10"), number_cell("0"),
                     number_cell("0"), number_cell("0"), number_cell("0"), number_cell("10000"), ""});
  rows += sheet_row({time(2), number_cell("3"), text_cell("EURUSD"), text_cell("sell"), text_cell("out"),
                     number_cell("1"), number_cell("1.2"), number_cell("11"), number_cell("0"),
                     number_cell("0"), number_cell("0"), number_cell("100"), number_cell("10100"), ""});
  // The styles are put in whether or not a cell uses them, so the workbooks differ in nothing but
  // their time cells.
  return testing::make_workbook({.sheet_data = rows, .styles = kDateStyles});
}

TEST(Mt5Report, AWorkbookSavedAgainReadsItsDatesAndRefusesADealWithoutOne) {
  TempDir dir;
  const char* kTimes[] = {"2024.01.02 09:00:00", "2024.01.02 10:00:00", "2024.01.02 11:30:00"};
  // The same three times as day numbers: .375 of a day is 9:00, .4166666667 is 10:00 and
  // .4791666667 is 11:30. The last two are rounded and match the texts only after rounding to the
  // second.
  const char* kSerials[] = {"45293.375", "45293.4166666667", "45293.4791666667"};
  const std::string text = dir.file("text.xlsx"), numbers = dir.file("numbers.xlsx"),
                    mixed = dir.file("mixed.xlsx");
  write_bytes(text, history_workbook([&](int i) { return text_cell(kTimes[i]); }));
  write_bytes(numbers, history_workbook([&](int i) { return number_cell(kSerials[i], custom_date_time); }));
  // Just the opening deal's time is a number here, so cells of both kinds must be read within one
  // column.
  write_bytes(mixed, history_workbook([&](int i) {
                return i == 1 ? number_cell(kSerials[i], builtin_date_time) : text_cell(kTimes[i]);
              }));

  // Every time stored as a number reads as the text workbook's does.
  const std::string out = dir.file("out.csv"), html = dir.file("out.html");
  testing::CliResult expected = testing::run_cli(dir, {"csv", "-o", out, text});
  ASSERT_EQ(expected.status, 0) << expected.err;
  // Read at once, because the runs below write to the same file.
  const std::string expected_csv = read_bytes(out);
  EXPECT_NE(expected_csv.find("2024.01.02 11:30:00"), std::string::npos);
  const std::string expected_table = testing::run_cli(dir, {"table", text}).out;
  // The table shows times in their normalised form with dashes, while the CSV keeps the report's
  // dots. Both are checked so that the comparisons below can't pass on outputs without times.
  EXPECT_NE(expected_table.find(",2024-01-02 10:00:00,"), std::string::npos);
  for (const std::string& path : {numbers, mixed}) {
    SCOPED_TRACE(path);
    testing::CliResult csv = testing::run_cli(dir, {"csv", "-o", out, path});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(read_bytes(out), expected_csv);
    EXPECT_EQ(testing::run_cli(dir, {"table", path}).out, expected_table);
  }

  // A deal whose time is a number without a date style, or no time at all,
  // is refused naming it, by every command.
  struct Case {
    std::string name, cell, reason;
  };
  // Deal 2 is the opening deal, so a reader that looks at the times of closing deals alone would
  // miss these. The last number has a date style but lies one day past the range Excel can show,
  // so it stays a number and fails like the others.
  const std::vector<Case> cases = {
      {"general.xlsx", number_cell(kSerials[1]), "the time of deal 2 can't be read"},
      {"empty.xlsx", "", "the time of deal 2 can't be read"},
      {"word.xlsx", text_cell("tomorrow"), "the time of deal 2 can't be read"},
      {"out_of_range.xlsx", number_cell("2958466", builtin_date_time), "the time of deal 2 can't be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // An empty cell text makes sheet_row write a cell without a value, which keeps the later
    // columns in place. The time alone is missing then, not the alignment of the row.
    write_bytes(path, history_workbook([&](int i) { return i == 1 ? c.cell : text_cell(kTimes[i]); }));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"csv", "-o", out, path}, {"table", path}, {"merge", "-o", html, path}}) {
      testing::CliResult r = testing::run_cli(dir, args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + path + "\": " + c.reason + testing::kMessageLineEnd)
          << args[0];
    }
  }
}

TEST(Mt5Report, AReportIsKnownByItsBytesWhateverItsName) {
  REQUIRE_MT5_FIXTURES();
  TempDir dir;
  // A workbook named as a page, and a UTF-16 page named as a workbook.
  struct Case {
    std::string fixture, renamed;
  };
  const std::vector<Case> cases = {
      {"mt5_history_en_hfmarkets_demo_hedge.xlsx", "history.htm"},
      {"mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html", "tester.xlsx"},
  };
  // Runs the three commands on one file and returns what they produced as contents, so a second
  // call may overwrite the same output files.
  auto outputs = [&](const std::string& path) {
    const std::string out = dir.file("out.csv"), html = dir.file("out.html");
    testing::CliResult csv = testing::run_cli(dir, {"csv", "-o", out, path});
    testing::CliResult table = testing::run_cli(dir, {"table", path});
    testing::CliResult merge = testing::run_cli(dir, {"merge", "--standalone", "-o", html, path});
    EXPECT_EQ(csv.status + table.status + merge.status, 0) << csv.err << table.err << merge.err;
    // The page and the summary name the report by its file name.
    std::string page = read_bytes(html), name = std::filesystem::path(path).filename().string();
    // The name is the one thing allowed to differ between the two runs, so it is replaced in both
    // texts. The search starts over after each replacement and ends, because REPORT contains
    // neither file name.
    for (std::string* text : {&page, &merge.out})
      for (std::size_t at; (at = text->find(name)) != std::string::npos;)
        text->replace(at, name.size(), "REPORT");
    return std::vector<std::string>{read_bytes(out), table.out, merge.out, page};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renamed);
    // Both copies lie in the same directory with the same bytes, so any difference in the results
    // can come from the name alone.
    const std::string own = dir.file(std::filesystem::path(c.fixture).filename().string());
    const std::string renamed = dir.file(c.renamed);
    write_bytes(own, read_bytes(mt5_fixture(c.fixture)));
    write_bytes(renamed, read_bytes(mt5_fixture(c.fixture)));
    std::vector<std::string> expected = outputs(own);
    // The outputs are compared with each other and not with fixed text, so two empty ones would be
    // equal. More than ten lines show that deals were read.
    ASSERT_GT(std::count(expected[0].begin(), expected[0].end(), '\n'), 10);
    EXPECT_EQ(outputs(renamed), expected);
  }
}

TEST(Mt5Report, APartOfBlanksBeyondTheLimitIsRefusedByItsSize) {
  // 600 MiB of blanks inside the sheet, from about 600 KB: the parser
  // would stop long before, at the first text it finds too long.
  const std::string blanks(1 << 20, ' ');
  // Compression is needed here: it is what brings 600 MiB of blanks down to a small archive.
  testing::ZipWriter zip(true);
  testing::add_workbook_parts(zip, {});
  // The middle piece is one MiB repeated 600 times, which takes the part past the 512 MiB limit
  // while the XML around it stays well formed.
  zip.add("xl/worksheets/sheet1.xml",
          {{"<worksheet><sheetData><row>"}, {blanks, 600}, {"</row></sheetData></worksheet>"}});
  const std::string bytes = zip.finish();
  // 2u << 20 is 2 MiB. The archive itself is small, so a limit on the file's size couldn't be what
  // refuses it.
  ASSERT_LT(bytes.size(), 2u << 20);
  TempDir dir;
  const std::string path = dir.file("blanks.xlsx");
  write_bytes(path, bytes);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"csv", "-o", dir.file("out.csv"), path},
                                             {"table", path},
                                             {"merge", "-o", dir.file("out.html"), path}}) {
    testing::CliResult r = testing::run_cli(dir, args);
    EXPECT_EQ(r.status, 1) << args[0];
    // The message must name the inflated size. A complaint about the XML would mean that the
    // blanks had reached the parser before the limit was applied.
    EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + path +
                         "\": a part of the workbook inflates beyond 512 MiB" + testing::kMessageLineEnd)
        << args[0];
  }
}

}  // namespace
}  // namespace tallyfold
