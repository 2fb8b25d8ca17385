// What the tests know about the real reports in the fixtures folder, each
// fact once: figures copied from each report's own pages.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/report_info.hpp"

namespace tallyfold::testing {

/// Two numbers as a report prints them: "9 (144.28)".
struct FigurePair {
  // The count always comes first in the tables below, and the second number is money or a
  // percentage, depending on the field.
  double first, second;
};

/// A figure the report does not print.
inline constexpr double kNotPrinted = NAN;

/// An MT4 Strategy Tester report and its summary as it prints it.
struct TesterFixture {
  const char* file;
  // Copied from the report and not derived from the file name: a broker's suffix stays, as in
  // "XAUUSDi" and "NAS100.r".
  const char* symbol;
  // The label differs by language, "Total net profit" in one report and "Beneficio neto total" in
  // another, so a test has to look it up here.
  const char* net_profit_label;  ///< the summary's "Total net profit" in the report's language
  const char* trades_label;      ///< its "Total trades"
  double deposit;
  std::size_t trades;
  // Losses are stored negative, so net is gross_profit plus gross_loss: 16057.81 + -15064.54 =
  // 993.27. The report without trades has kNotPrinted as its profit_factor; that is NaN, which
  // equals nothing, itself included, so test it with std::isnan before comparing.
  double net, gross_profit, gross_loss, profit_factor, expected_payoff;
  // The two add up to trades in every row, as 1185 + 1655 = 2840.
  std::size_t profit_trades, loss_trades;
  // Each average is the gross amount over its count, rounded to cents: 16057.81 / 1185 gives
  // 13.55. The losses are negative, and the -0.00 of the report without trades compares equal to
  // 0.00.
  double largest_profit, largest_loss, average_profit, average_loss;
  // The longest runs by number of trades, each with the money that run made or lost.
  FigurePair max_wins, max_losses;          ///< count, money
  // The runs with the most money, which need not be the longest. In the 15-trade EURUSD report the
  // longest winning run is 3 trades for 31.92, but the maximal profit is 40.15 from only 2.
  FigurePair maximal_profit, maximal_loss;  ///< count, money
  std::size_t average_wins, average_losses;
  // The counts are all trades of that side, not just the won ones: 1374 + 1466 = 2840. The
  // percentages lead back to the winners: 41.70% of 1374 is about 573 and 41.75% of 1466 about
  // 612, together the 1185 profit trades.
  FigurePair long_won, short_won;  ///< count, percent won
};

// clang-format off
inline const TesterFixture kTesterFixtures[] = {
    {"tester_en_eurjpy_m5_2840trades_b950.htm", "EURJPY", "Total net profit", "Total trades",
     10000.00, 2840, 993.27, 16057.81, -15064.54, 1.07, 0.35, 1185, 1655, 16.04, -16.04, 13.55, -9.10,
     {9, 144.28}, {15, -79.35}, {9, 144.28}, {14, -123.68}, 2, 2, {1374, 41.70}, {1466, 41.75}},
    {"tester_en_eurusd_15trades_b1340_xm.htm", "EURUSD", "Total net profit", "Total trades",
     920.00, 15, -51.44, 87.34, -138.78, 0.63, -3.43, 7, 8, 36.50, -39.20, 12.48, -17.35,
     {3, 31.92}, {3, -54.90}, {2, 40.15}, {3, -54.90}, 2, 2, {7, 42.86}, {8, 50.00}},
    {"tester_en_xauusd_21trades_1672modify_b1473.htm", "XAUUSDi", "Total net profit", "Total trades",
     300.00, 21, 91.57, 218.36, -126.79, 1.72, 4.36, 13, 8, 54.95, -29.63, 16.80, -15.85,
     {3, 89.46}, {2, -50.36}, {3, 89.46}, {2, -50.36}, 2, 1, {14, 64.29}, {7, 57.14}},
    {"tester_en_xauusd_h1_1967trades_b1380_noparams.htm", "XAUUSD", "Total net profit", "Total trades",
     1000.00, 1967, 71002.00, 427370.00, -356368.00, 1.20, 36.10, 770, 1197, 1728.00, -864.00, 555.03, -297.72,
     {6, 10368.00}, {18, -15552.00}, {6, 10368.00}, {18, -15552.00}, 2, 2, {949, 41.10}, {1018, 37.33}},
    {"tester_es_cp1252_7870rows_b1380_lf.htm", "NAS100.r", "Beneficio neto total", "Total de transacciones",
     30000.00, 2750, 17430.03, 32195.47, -14765.44, 2.18, 6.34, 273, 2477, 730.60, -32.85, 117.93, -5.96,
     {64, 10264.54}, {959, -5807.87}, {64, 10264.54}, {959, -5807.87}, 39, 354, {2750, 9.93}, {0, 0.00}},
    {"tester_fr_cp1252_14trades_b1090.htm", "GBPJPY", "Profit total net", "Total des Trades",
     10000.00, 14, -6960.07, 1662.97, -8623.04, 0.19, -497.15, 13, 1, 127.93, -8623.04, 127.92, -8623.04,
     {13, 1662.97}, {1, -8623.04}, {13, 1662.97}, {1, -8623.04}, 13, 1, {8, 100.00}, {6, 83.33}},
    {"tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm", "USDJPY", "純益", "総取引数",
     2000000.00, 1046, 924540.00, 1236132.00, -311592.00, 3.97, 883.88, 1021, 25, 19124.00, -24464.00, 1210.71, -12463.68,
     {1021, 1236132.00}, {25, -311592.00}, {1021, 1236132.00}, {25, -311592.00}, 1021, 25, {525, 95.24}, {521, 100.00}},
    {"tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm", "USDJPY", "純益", "総取引数",
     10000.00, 0, 0.00, 0.00, -0.00, kNotPrinted, 0.00, 0, 0, 0.00, -0.00, 0.00, -0.00,
     {0, 0.00}, {0, -0.00}, {0, 0.00}, {0, -0.00}, 0, 0, {0, 0.00}, {0, 0.00}},
    {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html", "USDJPY", "純益", "総取引数",
     1000000000.00, 36, 42980.00, 220290.00, -177310.00, 1.24, 1193.89, 20, 16, 18100.00, -16000.00, 11014.50, -11081.88,
     {3, 54300.00}, {4, -24610.00}, {3, 54300.00}, {3, -48000.00}, 2, 1, {36, 55.56}, {0, 0.00}},
    {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm", "USDJPY", "純益", "総取引数",
     1000000000.00, 36, 42980.00, 220290.00, -177310.00, 1.24, 1193.89, 20, 16, 18100.00, -16000.00, 11014.50, -11081.88,
     {3, 54300.00}, {4, -24610.00}, {3, 54300.00}, {3, -48000.00}, 2, 1, {36, 55.56}, {0, 0.00}},
    {"tester_ja_cp932_usdjpy_m5_667trades_b1367_landfx_lf.htm", "USDJPY", "純益", "総取引数",
     2147483647.00, 667, 14462.00, 56114.60, -41652.60, 1.35, 21.68, 313, 354, 372.60, -238.80, 179.28, -117.66,
     {6, 1109.80}, {9, -1001.00}, {5, 1148.20}, {9, -1001.00}, 2, 2, {295, 55.25}, {372, 40.32}},
    {"tester_ru_cp1251_gbpusd_d1_pending_orders_b1090.htm", "GBPUSD", "Чистая прибыль", "Всего сделок",
     200.00, 87, 755.67, 1078.54, -322.87, 3.34, 8.69, 54, 33, 210.00, -65.73, 19.97, -9.78,
     {6, 139.18}, {3, -24.00}, {1, 210.00}, {1, -65.73}, 2, 1, {47, 53.19}, {40, 72.50}},
};
// clang-format on

/// An MT4 account statement and its closed trades.
struct StatementFixture {
  const char* file;
  const char* currency;
  // Not the number of lines in the CSV export: the smallest statement has 10 trades here but 18
  // rows in kCsvRowsFixtures.
  std::size_t trades;
  // Together they make closed_trade_pl, as -122860 + -473 = -123333. With cents, as in 172958.80 +
  // -253.12, the sum in doubles may miss the stored value by a last bit, so compare with a
  // tolerance.
  double profit, swap;                     ///< the sums of its trades' Profit and Swap
  double closed_trade_pl;                  ///< its "Closed Trade P/L"
  // Thousands are set off by commas and two decimals are written even for JPY amounts, so -123333
  // becomes "-123,333.00".
  const char* closed_trade_pl_text;        ///< that amount as the merged report writes it
  // Several balance lines are added up, as in 985 + 493 = 1478. An empty optional means that no
  // starting capital is known, which is not the same as a capital of zero.
  std::optional<double> starting_capital;  ///< its balance lines before the first close
};

// clang-format off
inline const StatementFixture kStatementFixtures[] = {
    {"statement_en_detailed_gaitamefinest_1762trades_stopout.htm", "JPY", 1762, -122860, -473, -123333, "-123,333.00", 1000000},
    {"statement_en_detailed_gbk_comments_startrader.htm", "USD", 422, 172958.80, -253.12, 172705.68, "172,705.68", 10000},
    {"statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm", "JPY", 1761, -348433, -171, -348604, "-348,604.00", 200000},
    {"statement_en_detailed_rakuten_jpy_6967rows_3mb.htm", "JPY", 6711, 52423, 0, 52423, "52,423.00", std::nullopt},
    {"statement_en_detailed_small_16closed_cancelled.htm", "USD", 10, 44.46, 1.28, 45.74, "45.74", 1000},
    {"statement_en_detailed_vtmarkets_credit_rows.htm", "EUR", 1304, 3192.77, -188.51, 3004.26, "3,004.26", 985 + 493},
    {"statement_en_plain_gbk_comments_startrader.htm", "USD", 422, 172958.80, -253.12, 172705.68, "172,705.68", 10000},
    {"statement_en_plain_jpy_cancelled_lf.htm", "JPY", 729, -98133, -4974, -103107, "-103,107.00", 200000},
};
// clang-format on

/// An MT5 report and its Results as it prints them.
struct Mt5Fixture {
  // The bare file name, without the folder, since fixture_row compares the whole string.
  std::string file;  ///< in the fixtures' mt5 folder
  engine::ReportKind kind;
  std::string currency;
  // The short trades are part of the total, so 145 trades with 65 short leave 80 long.
  std::size_t trades, short_trades;
  // Here too gross_loss is negative and net is the sum of both gross figures: 579.94 + -567.46 =
  // 12.48. Unlike the MT4 report without trades, the MT5 one has 0 as its profit factor, not
  // kNotPrinted. The workbook's ratios have six decimals, -49.67 / 9 = -5.518889, where the HTML
  // reports round to two.
  double net, gross_profit, gross_loss, profit_factor, expected_payoff, balance_drawdown, starting_capital;
  // The period holds the timeframe and the tested date range in one string, so both are compared
  // at once.
  std::string expert, symbol, period;
};

inline const Mt5Fixture kMt5Fixtures[] = {
    {"mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html", engine::ReportKind::mt5_tester, "USD", 145,
     65, 12.48, 579.94, -567.46, 1.02, 0.09, 152.73, 3000.00, "GoldHedgeRecovery", "XAUUSD",
     "M5 (2024.01.01 - 2025.12.31)"},
    {"mt5_tester_zh_xau_h1_309trades_b5430_upway.html", engine::ReportKind::mt5_tester, "USD", 309, 0,
     1435.65, 4532.55, -3096.90, 1.46, 4.65, 230.90, 10000.00, "DarvasBox", "XAU",
     "H1 (2008.01.01 - 2026.01.04)"},
    {"mt5_tester_en_xauusd_0trades_b6104_metaquotesdemo.html", engine::ReportKind::mt5_tester, "USD", 0, 0, 0,
     0, 0, 0, 0, 0, 30.00, "XAUUSD_AI_EA", "XAUUSD", "M5 (2025.01.01 - 2025.12.31)"},
    {"mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html", engine::ReportKind::mt5_history, "EUR",
     658, 309, -50.84, 157.73, -208.57, 0.76, -0.08, 58.44, 10000.00, "", "", ""},
    // The workbook states its figures unrounded.
    {"mt5_history_en_hfmarkets_demo_hedge.xlsx", engine::ReportKind::mt5_history, "USD", 9, 1, -49.67, 242.24,
     -291.91, 0.829845, -5.518889, 291.18, 50.61, "", "", ""},
};

/// The lines a report's CSV export holds: a tester's every line of its
/// trade list (the README's figures), a statement's lines as the export
/// reads them (counted apart by the rules, with Python's re).
struct CsvRowsFixture {
  const char* file;
  // At least two lines for each tester trade, one to open and one to close, plus any others in the
  // list: 2840 trades give 5680 rows, while the 21-trade XAUUSD report has 1714, which is 42 and
  // its 1672 modify lines.
  std::size_t rows;
};

// Covers a Japanese statement that has no row in kStatementFixtures, so statement_fixture throws
// for that name while csv_rows answers. The MT5 reports are not in this table.
inline const CsvRowsFixture kCsvRowsFixtures[] = {
    {"statement_en_detailed_gaitamefinest_1762trades_stopout.htm", 1763},
    {"statement_en_detailed_gbk_comments_startrader.htm", 855},
    {"statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm", 1921},
    {"statement_en_detailed_rakuten_jpy_6967rows_3mb.htm", 6967},
    {"statement_en_detailed_small_16closed_cancelled.htm", 18},
    {"statement_en_detailed_vtmarkets_credit_rows.htm", 1308},
    {"statement_en_plain_gbk_comments_startrader.htm", 855},
    {"statement_en_plain_jpy_cancelled_lf.htm", 782},
    {"statement_ja_cp932_fxtf_detailed_5trades.htm", 5},
    {"tester_en_eurjpy_m5_2840trades_b950.htm", 5680},
    {"tester_en_eurusd_15trades_b1340_xm.htm", 30},
    {"tester_en_xauusd_21trades_1672modify_b1473.htm", 1714},
    {"tester_en_xauusd_h1_1967trades_b1380_noparams.htm", 3934},
    {"tester_es_cp1252_7870rows_b1380_lf.htm", 7870},
    {"tester_fr_cp1252_14trades_b1090.htm", 28},
    {"tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm", 2092},
    {"tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm", 0},
    {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html", 72},
    {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm", 72},
    {"tester_ja_cp932_usdjpy_m5_667trades_b1367_landfx_lf.htm", 1334},
    {"tester_ru_cp1251_gbpusd_d1_pending_orders_b1090.htm", 746},
};

/// The row of `table` for the file named `file`.
template <class Fixture, std::size_t N>
const Fixture& fixture_row(const Fixture (&table)[N], std::string_view file) {
  // The comparison is by content whether the row's file is a const char* or a std::string, because
  // the other side is a string_view. The returned reference points into the table itself, so it
  // stays valid after the call.
  for (const Fixture& row : table)
    if (row.file == file) return row;
  // A misspelt or unlisted name ends the test with that name in the message, so no figures of
  // another report can be compared by mistake.
  throw std::invalid_argument("not in the fixture catalogue: " + std::string(file));
}

inline const TesterFixture& tester_fixture(std::string_view file) {
  return fixture_row(kTesterFixtures, file);
}
inline const StatementFixture& statement_fixture(std::string_view file) {
  return fixture_row(kStatementFixtures, file);
}
inline const Mt5Fixture& mt5_fixture(std::string_view file) { return fixture_row(kMt5Fixtures, file); }
// Zero is a real answer, for the tester report without trades, so an unknown name has to throw and
// cannot be signalled by a count of 0.
inline std::size_t csv_rows(std::string_view file) { return fixture_row(kCsvRowsFixtures, file).rows; }

}  // namespace tallyfold::testing
