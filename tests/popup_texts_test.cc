#include "app/popup_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui_csv_compat_frozen.hpp"

namespace {

using namespace tallyfold::app;

// The notices after the count: one line per statement (ten named at most),
// and Excel's limit when the lines and the heading pass 1,048,576 rows.
TEST(PopupTexts, SuccessTextNotices) {
  const std::string head = "✅ CSV出力を完了しました！\n\n総行数（合算）： ";
  const std::string out = " 行\n出力先\u3000\u3000\u3000\u3000： o.csv\n\n";
  const std::string credit(POPUP_CREDIT);
  const std::string statement = "⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートとExcel出力で読み込めます）： ";
  EXPECT_EQ(success_text(3, "o.csv", {"a.htm", "b/c.htm"}),
            head + "3" + out + statement + "a.htm\n" + statement + "b/c.htm\n\n" + credit);
  EXPECT_EQ(success_text(1'048'575, "o.csv", {}), head + "1,048,575" + out + credit);
  EXPECT_EQ(success_text(1'048'576, "o.csv", {}),
            head + "1,048,576" + out +
                "⚠ 見出しを含め 1,048,577 行を書き出しました。Excelの1シートに表示されるのは 1,048,576 行までです\n\n" +
                credit);
  std::vector<std::string> twelve;
  std::string named;
  for (int i = 1; i <= 12; ++i) {
    twelve.push_back("s" + std::to_string(i) + ".htm");
    if (i <= 10) named += statement + twelve.back() + "\n";
  }
  EXPECT_EQ(success_text(2'000'000, "o.csv", twelve),
            head + "2,000,000" + out + named + "⚠ ほか 2 件の口座明細書も同じです\n" +
                "⚠ 見出しを含め 2,000,001 行を書き出しました。Excelの1シートに表示されるのは 1,048,576 行までです\n\n" +
                credit);
}

// The merged report's popup: per group its trades and 純損益 and, beside
// them, the drawdown 95 % of its Monte Carlo runs stay within (none for a
// merge without trades), each as the model holds it.
TEST(PopupTexts, MergedReportGivesTheMonteCarloDrawdownBesideTheNet) {
  tallyfold::engine::ReportModel model;
  tallyfold::engine::CurrencyGroup usd;
  usd.currency = "USD";
  usd.stats.trades = 1234;
  usd.stats.net_profit = -5678.9;
  usd.portfolio.monte_carlo.drawdown = {10, 20, 1234.567, 40};
  usd.portfolio.monte_carlo.net = {1, 2, 3, 4};
  tallyfold::engine::CurrencyGroup unknown;
  unknown.currency = "unknown";
  unknown.stats.trades = 3;
  unknown.stats.net_profit = 12;
  unknown.portfolio.monte_carlo.drawdown.p95 = 0;
  model.groups = {usd, unknown};
  model.mixed_currencies = true;
  const std::string tail = "出力先\u3000\u3000\u3000\u3000： r.html\n\n" + std::string(POPUP_CREDIT);
  EXPECT_EQ(report_success_text(model, "r.html"),
            "✅ 合算レポートを作成しました！\n\n"
            "USD： 1,234 件　純損益 -5,678.90　モンテカルロ95%ドローダウン 1,234.57\n"
            "通貨不明： 3 件　純損益 12.00　モンテカルロ95%ドローダウン 0.00\n"
            "※ 通貨が異なるため、金額は通貨ごとに集計しています\n" +
                tail);
  tallyfold::engine::ReportModel empty;
  empty.groups.emplace_back().currency = "JPY";
  EXPECT_EQ(report_success_text(empty, "r.html"),
            "✅ 合算レポートを作成しました！\n\nJPY： 0 件　純損益 0.00\n" + tail);
}

}  // namespace
