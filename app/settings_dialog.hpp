// The window's 「レポート設定」: per listed report its currency, lot
// multiplier and time zone, and for the merged report the display zone,
// the starting capital and the Monte Carlo's options. The reports are read
// once by a job to show what each is; the dialog's answer is checked with
// Japanese messages; the settings are kept in a hidden input of the window
// (they last while the window stays open, keyed by report path) and handed
// to the merged report as engine::MergeSettings. The CSV export takes none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/export_jobs.hpp"
#include "app/form.hpp"
#include "engine/report_settings.hpp"

namespace tallyfold::app {

/// What the dialog shows of one listed report, as read.
struct ReportSummary {
  std::string path;  ///< as listed (normalised)
  std::string
      kind;  ///< 「口座明細」「MT4テスター」「MT5履歴」「MT5テスター」「その他」, or 「読み込めません」
  std::string subject;   ///< a tester's "expert / symbol / period", else 「口座 NUMBER」; why it failed
  std::string trades;    ///< its trades, grouped ("1,046"); "–" when it can't be read
  std::string currency;  ///< the currency it states; empty for none
};

/// The report at `path` read once (engine::read_report) and summarised; a
/// report that can't be read says why instead of failing.
ReportSummary summarize_report(const std::string& path);

/// The dialog's column of each text, and its fields' keys.
namespace settings_columns {
inline constexpr std::size_t FILE = 0, KIND = 1, SUBJECT = 2, TRADES = 3, CURRENCY = 4, SCALE = 5, ZONE = 6;
}
namespace settings_fields {
inline constexpr std::string_view DISPLAY_ZONE = "-DISPLAY-ZONE-";
inline constexpr std::string_view CAPITAL_MODE = "-CAPITAL-MODE-";  // 合計, 最大, 平均 or 金額
inline constexpr std::string_view CAPITAL = "-CAPITAL-";            // the amount for 金額
inline constexpr std::string_view RUNS = "-RUNS-";
inline constexpr std::string_view SKIP = "-SKIP-";
inline constexpr std::string_view SEED = "-SEED-";
inline constexpr std::string_view RUIN = "-RUIN-";  // empty: half the starting capital
}  // namespace settings_fields

/// A zone as the dialog writes it: 「そのまま」, "UTC+9", 「NYクローズ」.
std::string zone_label(const engine::ZoneSetting& zone);

/// The dialog for `reports` with the settings `kept` (a report's own
/// settings found by its path): the table's texts (a report's currency
/// cell holds the currency stated for it, else the one it states), the
/// fields' texts and the lists to choose from.
TableDialog settings_dialog(const std::vector<ReportSummary>& reports, const engine::MergeSettings& kept);

/// The dialog's answer read back: `kept` with the listed reports' settings
/// replaced (a currency left empty or as the report states it, a
/// multiplier of 1 and 「そのまま」 are no setting) and the merge's own
/// settings. `refused` is the first text that does not read, in Japanese,
/// naming the report or the field; then `settings` is `kept`.
struct SettingsAnswer {
  engine::MergeSettings settings;
  std::string refused;
};
SettingsAnswer read_settings_answer(const DialogAnswer& answer, const std::vector<ReportSummary>& reports,
                                    const engine::MergeSettings& kept);

/// The settings as the window's hidden input keeps them, and read back
/// (an empty or unreadable text gives the defaults).
std::string settings_text(const engine::MergeSettings& settings);
engine::MergeSettings settings_from_text(std::string_view text);

/// The settings the merged report of `reports` takes: the kept ones, with
/// only the listed reports' own.
engine::MergeSettings settings_for(const engine::MergeSettings& kept,
                                   const std::vector<std::string>& reports);

/// 「レポート設定(S)」: reads the listed reports in a job (progress and 中止
/// as for the exports), shows the dialog and keeps its answer in the
/// window's settings input (events::SETTINGS). Nothing listed: the export's
/// popup; キャンセル or 中止: nothing changes.
void _report_settings(Form& form, const Values& values, const Opener& open);

}  // namespace tallyfold::app
