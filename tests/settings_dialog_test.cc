// The report settings dialog's texts: what it shows of each report, how its
// answer reads back (and what it refuses), and the settings as the window
// keeps them between dialogs.
#include "app/settings_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace {

using namespace tallyfold::app;
using tallyfold::engine::CapitalMode;
using tallyfold::engine::MergeSettings;
using tallyfold::engine::ReportSetting;
using tallyfold::engine::ZoneSetting;
using tallyfold::testing::fixture;
namespace col = settings_columns;
namespace field = settings_fields;

// Each fixture is summarized from its path alone and compared as the strings the dialog shows, so
// a count is checked with its grouping: "6,711", not 6711. A tester report gives an empty
// currency, where the statements and the history name theirs.
TEST(SettingsDialog, WhatEachReportIs) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const struct {
    std::string path;
    const char* kind;
    const char* subject;
    const char* trades;
    const char* currency;
  } cases[] = {
      {fixture("tester_en_eurusd_15trades_b1340_xm.htm"), "MT4テスター", "reverse-4w / EURUSD / D1", "15",
       ""},
      {fixture("statement_en_detailed_small_16closed_cancelled.htm"), "口座明細", "口座 8000005", "10",
       "USD"},
      {fixture("statement_en_detailed_rakuten_jpy_6967rows_3mb.htm"), "口座明細", "口座 1000004", "6,711",
       "JPY"},
      {fixture("../mt5/mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html"), "MT5履歴",
       "口座 70312345", "658", "EUR"},
  };
  for (const auto& c : cases) {
    ReportSummary s = summarize_report(c.path);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(s.kind, c.kind) << c.path;
    EXPECT_EQ(s.subject, c.subject) << c.path;
    EXPECT_EQ(s.trades, c.trades) << c.path;
    EXPECT_EQ(s.currency, c.currency) << c.path;
  }
  // A report that can't be read says why in its line; the others still show.
  tallyfold::testing::TempDir dir;
  // Nothing is written to this path, so reading it must fail. The failure comes back as an
  // ordinary summary rather than ending the caller's loop over the reports.
  ReportSummary missing = summarize_report(dir.file("gone.htm"));
  EXPECT_EQ(missing.kind, "読み込めません");
  // Only the file name is looked for, since the temporary directory is part of the path and the
  // rest of the wording is left open.
  EXPECT_NE(missing.subject.find("gone.htm"), std::string::npos) << missing.subject;
  EXPECT_EQ(missing.trades, "–");
}

// Two reports, the second with settings kept from an earlier dialog.
std::vector<ReportSummary> two_reports() {
  // Order of the fields: path, kind, subject, trades, currency. The first report states no
  // currency and the second states USD, and the tests below rely on that difference.
  return {{"/r/a.htm", "MT4テスター", "ea / EURUSD / H1", "15", ""},
          {"/r/b.htm", "口座明細", "口座 1", "10", "USD"}};
}

MergeSettings kept_settings() {
  MergeSettings kept;
  kept.reports.push_back({"/r/b.htm", std::string("JPY"), 2.5, {ZoneSetting::Kind::fixed, 180}});
  // A report no longer listed keeps its settings too.
  kept.reports.push_back({"/r/gone.htm", std::nullopt, 0.5, {}});
  kept.display_zone = {ZoneSetting::Kind::fixed, 540};
  kept.capital_mode = CapitalMode::stated;
  kept.capital = 5000;
  kept.monte_carlo.runs = 2000;
  kept.monte_carlo.seed = 7;
  return kept;
}

// Rows follow the listed reports, and kept settings are matched to them by path. The entry for
// gone.htm therefore gets no row, and a.htm, which has no entry, shows the defaults.
TEST(SettingsDialog, TheTableShowsTheKeptSettings) {
  TableDialog d = settings_dialog(two_reports(), kept_settings());
  EXPECT_EQ(d.title, "レポート設定");
  // Stops the test here if the count is wrong, because the checks below index the columns by
  // position.
  ASSERT_EQ(d.columns.size(), 7u);
  // The columns before the currency describe the report and are read-only; from the currency on
  // they are settings the user may change.
  for (std::size_t c = 0; c < d.columns.size(); ++c)
    EXPECT_EQ(d.columns[c].editable, c >= col::CURRENCY) << d.columns[c].heading;
  // The zones offered, as the dialog names them.
  const std::vector<std::string>& zones = d.columns[col::ZONE].choices;
  for (const char* z : {"そのまま", "UTC-12", "UTC+0", "UTC+14", "NYクローズ", "JST"})
    EXPECT_NE(std::find(zones.begin(), zones.end(), z), zones.end()) << z;
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0], (std::vector<std::string>{"a.htm", "MT4テスター", "ea / EURUSD / H1", "15", "", "1",
                                                 "そのまま"}));
  // The kept JPY wins over the stated USD, and 180 minutes become "UTC+3".
  EXPECT_EQ(d.rows[1],
            (std::vector<std::string>{"b.htm", "口座明細", "口座 1", "10", "JPY", "2.5", "UTC+3"}));
  // 540 minutes show as "UTC+9" and not as "JST", although the dialog accepts both names for that
  // offset.
  EXPECT_EQ(value_of(d.values, field::DISPLAY_ZONE), "UTC+9");
  EXPECT_EQ(value_of(d.values, field::CAPITAL_MODE), "金額");
  EXPECT_EQ(value_of(d.values, field::CAPITAL), "5000");
  EXPECT_EQ(value_of(d.values, field::RUNS), "2000");
  // The kept settings leave the skip and the ruin level alone, so these fields show the defaults:
  // 0 for the one, empty for the other.
  EXPECT_EQ(value_of(d.values, field::SKIP), "0");
  EXPECT_EQ(value_of(d.values, field::SEED), "7");
  EXPECT_EQ(value_of(d.values, field::RUIN), "");
  // Without settings: each report's own currency, 1, as written, the defaults.
  TableDialog fresh = settings_dialog(two_reports(), {});
  EXPECT_EQ(fresh.rows[1][col::CURRENCY], "USD");
  EXPECT_EQ(fresh.rows[1][col::SCALE], "1");
  EXPECT_EQ(value_of(fresh.values, field::CAPITAL_MODE), "合計");
  EXPECT_EQ(value_of(fresh.values, field::RUNS), "1000");
}

// The dialog's answer as shown, then changed by `edit`.
DialogAnswer answer_of(const TableDialog& d) { return {d.rows, d.values}; }

// Starts from the answer an untouched dialog would give and edits it, so whatever is not edited,
// such as the 2000 runs, must survive being shown as text and read back.
TEST(SettingsDialog, AnAnswerReadsBack) {
  const std::vector<ReportSummary> reports = two_reports();
  DialogAnswer a = answer_of(settings_dialog(reports, kept_settings()));
  // Spaces are trimmed and letters raised, giving "USD". It stays as a setting because this report
  // states no currency of its own.
  a.rows[0][col::CURRENCY] = " usd ";
  a.rows[0][col::SCALE] = "0.5";
  a.rows[0][col::ZONE] = "NYクローズ";
  // As the report states it, 1 and as written: no setting is left for it.
  a.rows[1][col::CURRENCY] = "USD";
  a.rows[1][col::SCALE] = "1";
  a.rows[1][col::ZONE] = "そのまま";
  a.fields[std::string(field::DISPLAY_ZONE)] = "JST";
  a.fields[std::string(field::CAPITAL_MODE)] = "平均";
  // An empty amount is accepted here because the mode is no longer the stated amount. The kept
  // 5000 is then dropped, not carried over.
  a.fields[std::string(field::CAPITAL)] = "";
  a.fields[std::string(field::SKIP)] = "0.1";
  // The largest unsigned 64-bit value. Reading it through a signed integer or a double would lose
  // it.
  a.fields[std::string(field::SEED)] = "18446744073709551615";
  a.fields[std::string(field::RUIN)] = "1,500";
  SettingsAnswer read = read_settings_answer(a, reports, kept_settings());
  // A refused answer returns the kept settings, so going on would check the wrong values.
  ASSERT_EQ(read.refused, "");
  const MergeSettings& s = read.settings;
  // b.htm went back to its defaults and lost its entry. What remains is gone.htm, carried over
  // from the kept settings, followed by the new entry for a.htm.
  ASSERT_EQ(s.reports.size(), 2u);
  EXPECT_EQ(s.reports[0].path, "/r/gone.htm");
  EXPECT_EQ(s.reports[1].path, "/r/a.htm");
  EXPECT_EQ(s.reports[1].currency, std::optional<std::string>("USD"));
  EXPECT_EQ(s.reports[1].scale, 0.5);
  EXPECT_EQ(s.reports[1].zone.kind, ZoneSetting::Kind::new_york_close);
  EXPECT_EQ(s.display_zone, (ZoneSetting{ZoneSetting::Kind::fixed, 540}));
  EXPECT_EQ(s.capital_mode, CapitalMode::mean);
  // Times may be shown on New York close too, as the command line's --display-zone ny-close.
  a.fields[std::string(field::DISPLAY_ZONE)] = "NYクローズ";
  // This reads the edited answer a second time. The reference s still points at the first result,
  // so the checks after this one are about the earlier answer.
  EXPECT_EQ(read_settings_answer(a, reports, kept_settings()).settings.display_zone.kind,
            ZoneSetting::Kind::new_york_close);
  EXPECT_FALSE(s.capital.has_value());
  EXPECT_EQ(s.monte_carlo.runs, 2000u);
  EXPECT_EQ(s.monte_carlo.skip, 0.1);
  EXPECT_EQ(s.monte_carlo.seed, 18446744073709551615u);
  EXPECT_EQ(s.monte_carlo.ruin_level, std::optional<double>(1500));
}

// Most cases sit just outside a limit: 17 characters where 16 are allowed, 0.009 and 100.5 around
// 0.01 to 100, 100001 runs, a skip of exactly 1. "1e999" is too large for a double and must be
// refused, not read as infinity.
TEST(SettingsDialog, WhatItRefuses) {
  const std::vector<ReportSummary> reports = two_reports();
  const struct {
    std::size_t row;  // a table row's cell, or a field when row is npos
    std::size_t column;
    std::string_view key;
    const char* text;
    // Compared as a prefix, so one case can spell out the whole message and its siblings only the
    // part naming the report or field.
    const char* refused;
  } cases[] = {
      {0,
       col::CURRENCY,
       {},
       "US-D",
       "「a.htm」の通貨は 1〜16 文字の英数字で指定してください（空欄: レポートの記載どおり）"},
      {0, col::CURRENCY, {}, "ABCDEFGHIJKLMNOPQ", "「a.htm」の通貨は"},
      {1, col::SCALE, {}, "0.009", "「b.htm」の倍率は 0.01〜100 の数で指定してください"},
      {1, col::SCALE, {}, "100.5", "「b.htm」の倍率は"},
      {1, col::SCALE, {}, "", "「b.htm」の倍率は"},
      {1, col::SCALE, {}, "1e999", "「b.htm」の倍率は"},
      {0,
       col::ZONE,
       {},
       "UTC+15",
       "「a.htm」の時間帯は そのまま、UTC+H、UTC-H、NYクローズ、JST のいずれかで指定してください"},
      {0, col::ZONE, {}, "東京", "「a.htm」の時間帯は"},
      {std::string::npos, 0, field::DISPLAY_ZONE, "東京",
       "表示する時間帯は そのまま、UTC+H、UTC-H、NYクローズ、JST のいずれかで指定してください"},
      {std::string::npos, 0, field::CAPITAL, "0", "開始資金の金額は 0 より大きい数で指定してください"},
      {std::string::npos, 0, field::RUNS, "0",
       "モンテカルロの試行回数は 1〜100,000 の整数で指定してください"},
      {std::string::npos, 0, field::RUNS, "100001", "モンテカルロの試行回数は"},
      {std::string::npos, 0, field::RUNS, "1.5", "モンテカルロの試行回数は"},
      {std::string::npos, 0, field::SKIP, "1", "除外確率は 0 以上 1 未満の数で指定してください"},
      {std::string::npos, 0, field::SKIP, "-0.1", "除外確率は"},
      {std::string::npos, 0, field::SEED, "-1", "シードは 0 以上の整数で指定してください"},
      {std::string::npos, 0, field::RUIN, "半分",
       "破産水準は金額（数）で指定してください（空欄: 開始資金の半分）"},
  };
  for (const auto& c : cases) {
    // The kept settings state an amount, so that the capital is checked.
    DialogAnswer a = answer_of(settings_dialog(reports, kept_settings()));
    // One value is spoiled per case in an otherwise valid answer, so the message can only be about
    // that value.
    if (c.row != std::string::npos)
      a.rows[c.row][c.column] = c.text;
    else
      a.fields[std::string(c.key)] = c.text;
    SettingsAnswer read = read_settings_answer(a, reports, kept_settings());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. An accepted answer has an empty message and fails it.
    EXPECT_EQ(read.refused.rfind(c.refused, 0), 0u) << c.text << ": " << read.refused;
    // Refused: the kept settings stay as they were.
    EXPECT_EQ(settings_text(read.settings), settings_text(kept_settings())) << c.text;
  }
}

// The added entries strain the text form: a tab, Japanese letters and backslashes in paths, scales
// at both ends of the range, and an offset of -210 minutes, which is not a whole hour.
TEST(SettingsDialog, TheWindowKeepsTheSettingsAsText) {
  MergeSettings s = kept_settings();
  s.reports.push_back(
      {"/r/with\ttab and 日本語.htm", std::nullopt, 0.01, {ZoneSetting::Kind::new_york_close, 0}});
  s.reports.push_back({"C:\\Reports\\x.htm", std::string("EUR"), 100, {ZoneSetting::Kind::fixed, -210}});
  s.monte_carlo.skip = 0.25;
  s.monte_carlo.ruin_level = -12.5;
  s.otherwise_currency = "";
  MergeSettings back = settings_from_text(settings_text(s));
  // Equal texts alone would not reveal a value that is lost in both, so single fields are checked
  // below as well.
  EXPECT_EQ(settings_text(back), settings_text(s));
  // Two kept entries plus the two added above, in that order; the indexes below depend on it.
  ASSERT_EQ(back.reports.size(), 4u);
  EXPECT_EQ(back.reports[2].path, "/r/with\ttab and 日本語.htm");
  EXPECT_EQ(back.reports[2].zone.kind, ZoneSetting::Kind::new_york_close);
  EXPECT_EQ(back.reports[3].zone, (ZoneSetting{ZoneSetting::Kind::fixed, -210}));
  EXPECT_EQ(back.reports[3].currency, std::optional<std::string>("EUR"));
  EXPECT_EQ(back.capital, std::optional<double>(5000));
  EXPECT_EQ(back.capital_mode, CapitalMode::stated);
  EXPECT_EQ(back.monte_carlo.ruin_level, std::optional<double>(-12.5));
  // Nothing kept yet: the defaults.
  EXPECT_EQ(settings_text(settings_from_text("")), settings_text(MergeSettings{}));
  // The merged report takes the listed reports' own settings only, once.
  MergeSettings listed = settings_for(s, {"/r/b.htm", "/r/x.htm", "/r/b.htm"});
  // b.htm is asked for twice but taken once, and "/r/x.htm" has no entry and adds none. The kept
  // "C:\\Reports\\x.htm" is not taken for it, since whole paths are compared and not file names.
  ASSERT_EQ(listed.reports.size(), 1u);
  EXPECT_EQ(listed.reports[0].path, "/r/b.htm");
  // Settings that belong to no single report pass through unchanged.
  EXPECT_EQ(listed.monte_carlo.runs, 2000u);
}

}  // namespace
