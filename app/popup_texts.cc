// The success popups' texts (app/popup_texts.hpp).
#include "app/popup_texts.hpp"

#include <string>

#include "app/csv_writer.hpp"
#include "app/gui_csv_compat_frozen.hpp"
#include "engine/merge_logic.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::app {

std::string success_text(std::size_t rows, std::string_view output, const std::vector<std::string>& statements) {
  std::string text = "✅ CSV出力を完了しました！\n\n";
  text += "総行数（合算）： " + engine::format_count(rows) + " 行\n";
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  // A statement's lines went in as read, under headings that aren't its
  // columns; the trader learns it here. The list is cut short so that the
  // popup keeps its OK button on the screen.
  constexpr std::size_t kNamed = 10;
  for (std::size_t i = 0; i < statements.size() && i < kNamed; ++i)
    text += "⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートとExcel出力で読み込めます）： " + statements[i] + "\n";
  if (statements.size() > kNamed)
    text += "⚠ ほか " + engine::format_count(statements.size() - kNamed) + " 件の口座明細書も同じです\n";
  if (beyond_excel_sheet(rows))
    text += "⚠ 見出しを含め " + engine::format_count(rows + 1) + " 行を書き出しました。Excelの1シートに表示されるのは " +
            engine::format_count(kExcelSheetRows) + " 行までです\n";
  if (!statements.empty() || beyond_excel_sheet(rows)) text += "\n";
  text += POPUP_CREDIT;
  return text;
}

namespace {

// Trades and 純損益 of each currency, and the notes on currencies, one line
// each.
std::string currency_lines(const engine::ReportModel& model) {
  std::string text;
  for (const engine::CurrencyGroup& g : model.groups) {
    text += engine::currency_label(g.currency);
    text += "： " + engine::format_count(g.stats.trades) + " 件　純損益 " +
            engine::format_money(g.stats.net_profit);
    // What the group might have lost on the way: 95 % of the Monte Carlo's
    // runs stay within this drawdown.
    if (g.stats.trades > 0)
      text += "　モンテカルロ95%ドローダウン " + engine::format_money(g.portfolio.monte_carlo.drawdown.p95);
    text += "\n";
  }
  if (model.mixed_currencies) text += "※ 通貨が異なるため、金額は通貨ごとに集計しています\n";
  if (std::string note = engine::without_currency_note(model); !note.empty()) text += "※ " + note + "\n";
  return text;
}

}  // namespace

std::string report_success_text(const engine::ReportModel& model, std::string_view output) {
  std::string text = "✅ 合算レポートを作成しました！\n\n" + currency_lines(model);
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  text += POPUP_CREDIT;
  return text;
}

std::string workbook_success_text(const engine::ReportModel& model, std::string_view output,
                                  const std::vector<std::string>& continued) {
  std::string text = "✅ Excelブックを作成しました！\n\n" + currency_lines(model);
  for (const std::string& sheet : continued)
    text += "⚠ シート「" + sheet + "」は " + engine::format_count(engine::kXlsxSheetRows) + " 行を超えたため「" + sheet +
            " (2)」以降に続きます\n";
  text += "出力先\u3000\u3000\u3000\u3000： " + std::string(output) + "\n\n";
  text += POPUP_CREDIT;
  return text;
}

}  // namespace tallyfold::app
