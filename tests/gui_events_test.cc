#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/csv_writer.hpp"
#include "app/error_text.hpp"
#include "app/gui_csv_compat_frozen.hpp"
#include "app/path_input.hpp"
#include "app/settings_dialog.hpp"
#include "engine/merge_logic.hpp"
#include "engine/value_format.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace {

using namespace tallyfold::app;
using tallyfold::testing::fixture;
using tallyfold::testing::native;
using tallyfold::testing::read_bytes;
using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

struct Popup {
  std::string title;
  std::string text;
  bool keep_on_top;
};

// Records what the event handling does to the window, and in `steps` the
// order of busy states, jobs, updates and popups. A job runs on a thread of
// its own, as in the window; every call of the form must come from the
// thread that made it. `stop_at` presses 中止 at that step of a job (its
// first is 1), before the job is told of it.
class FakeForm : public Form {
 public:
  Event read() override { throw std::logic_error("the handlers never read"); }
  void update(std::string_view key, std::string_view text) override {
    on_own_thread();
    updates.emplace_back(key, text);
    steps += busy ? "u" : "U";
    if (fail_update) fail_update();
  }
  void popup_error(std::string_view text) override {
    on_own_thread();
    popups.push_back({"エラー", std::string(text), false});
    steps += busy ? "e" : "E";
    if (fail_popup_error) throw std::runtime_error("error popup failed");
  }
  void popup_ok(std::string_view title, std::string_view text, bool keep_on_top) override {
    on_own_thread();
    popups.push_back({std::string(title), std::string(text), keep_on_top});
    steps += busy ? "p" : "P";
    if (fail_popup) throw std::runtime_error("popup failed");
  }
  void close() override {}
  void set_busy(bool b) override {
    on_own_thread();
    busy = b;
    steps += b ? "[" : "]";
  }
  void run_job(const std::vector<std::string>& names, const Job& job) override {
    on_own_thread();
    steps += busy ? "j" : "J";
    job_reports = names;
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        job([&](std::size_t index, std::size_t count) {
          progress.emplace_back(index, count);
          if (at_step) at_step(index, count);
          if (stop_at != 0 && progress.size() >= stop_at) throw tallyfold::engine::JobStopped();
        });
      } catch (...) {
        failure = std::current_exception();
      }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
  }
  std::optional<DialogAnswer> edit_table(const TableDialog& d, const DialogCheck& check) override {
    on_own_thread();
    steps += busy ? "t" : "T";
    dialogs.push_back(d);
    // The user's answers in turn, each checked as OK checks it; what the
    // check refused is kept, and the next answer tried.
    while (!answers.empty()) {
      std::optional<DialogAnswer> a = answers.front()(d);
      answers.erase(answers.begin());
      if (!a) return std::nullopt;
      if (std::string refused = check(*a); !refused.empty()) {
        refusals.push_back(refused);
        continue;
      }
      return a;
    }
    return std::nullopt;
  }
  void on_own_thread() {
    if (std::this_thread::get_id() != owner) called_off_thread = true;
  }

  std::thread::id owner = std::this_thread::get_id();
  bool called_off_thread = false;
  std::vector<std::string> job_reports;
  std::vector<std::pair<std::size_t, std::size_t>> progress;  // the job's steps
  std::size_t stop_at = 0;
  std::function<void(std::size_t, std::size_t)> at_step;  // runs at each step, on the job's thread

  std::vector<std::pair<std::string, std::string>> updates;
  std::vector<Popup> popups;
  std::vector<TableDialog> dialogs;
  // What the user does with a dialog: an answer (from the dialog shown) or
  // none for キャンセル; without any left, キャンセル.
  std::vector<std::function<std::optional<DialogAnswer>(const TableDialog&)>> answers;
  std::vector<std::string> refusals;
  bool fail_popup = false;
  bool fail_popup_error = false;
  std::function<void()> fail_update;  // throws from update() when set
  bool busy = false;
  std::string steps;
};

class GuiEventsTest : public ::testing::Test {
 protected:
  bool handle(const std::string& name, Values values = {}, std::vector<std::string> inserted = {}) {
    return handle_event(form_, Event{name, std::move(values), std::move(inserted)}, opener_);
  }
  Values export_values(const std::string& reports, const std::string& out) {
    return {{"-REP-", reports}, {"-OUT-", out}, {"-HIDDEN-IN-", ""}};
  }
  // What the popup gives beside a group's 純損益: the Monte Carlo's 95 %
  // drawdown of the engine's own merge of `reports` with `settings`.
  std::string drawdown95(const std::vector<std::string>& reports, std::size_t group,
                         const tallyfold::engine::MergeSettings& settings = {}) {
    tallyfold::engine::MergeResult r =
        tallyfold::engine::run_merge_standalone(reports, dir_.file("reference.html"), settings);
    return "　モンテカルロ95%ドローダウン " +
           tallyfold::engine::format_money(r.model.groups.at(group).portfolio.monte_carlo.drawdown.p95);
  }
  // The popup of a job over a JPY and a USD statement (reports[0] and
  // [1]): `headline`, each currency's trades, 純損益 and Monte Carlo
  // drawdown, the note on the currencies and the file written.
  std::string statements_popup(std::string_view headline, const tallyfold::testing::StatementFixture& jpy,
                               const tallyfold::testing::StatementFixture& usd,
                               const std::vector<std::string>& reports, const std::string& written) {
    return std::string(headline) + "\n\nJPY： " + std::to_string(jpy.trades) + " 件　純損益 " +
           jpy.closed_trade_pl_text + drawdown95(reports, 0) + "\nUSD： " + std::to_string(usd.trades) +
           " 件　純損益 " + usd.closed_trade_pl_text + drawdown95(reports, 1) +
           "\n※ 通貨が異なるため、金額は通貨ごとに集計しています\n出力先\u3000\u3000\u3000\u3000： " + written +
           "\n\n" + std::string(POPUP_CREDIT);
  }
  std::string report(const char* name) {
    std::string path = dir_.file(name);
    write_bytes(path, "<html><body>no trades</body></html>");
    return path;
  }

  TempDir dir_;
  FakeForm form_;
  std::vector<std::string> opened_;
  bool opener_throws_ = false;
  Opener opener_ = [this](const std::string& target) {
    opened_.push_back(target);
    if (opener_throws_) throw std::runtime_error("no desktop");
  };
};

TEST_F(GuiEventsTest, LeavingTheLoop) {
  EXPECT_FALSE(handle(std::string(WIN_CLOSED)));
  EXPECT_FALSE(handle(std::string(events::EXIT)));
  EXPECT_TRUE(handle("-BR-"));
  EXPECT_TRUE(handle("unknown"));
  EXPECT_TRUE(form_.updates.empty());
  EXPECT_TRUE(form_.popups.empty());
}

TEST_F(GuiEventsTest, SiteButtonOpensTheAddressAndIgnoresFailures) {
  opener_throws_ = true;
  EXPECT_TRUE(handle("-OPEN_SITE-"));
  EXPECT_EQ(opened_, std::vector<std::string>{std::string(SITE_URL)});
  EXPECT_TRUE(form_.popups.empty());
}

TEST_F(GuiEventsTest, ChosenFilesReplaceTheBox) {
  std::string a = report("a.htm"), b = report("b.htm"), tester = report("5y_one(1,2,3,5,8).htm");
  handle("-HIDDEN-IN-", {{"-HIDDEN-IN-", a + "\n" + dir_.file("gone.htm") + "\n" + b}, {"-REP-", "old"}});
  // A chosen file whose name holds commas is listed whole.
  handle("-HIDDEN-IN-", {{"-HIDDEN-IN-", tester}, {"-REP-", a}});
  // Nothing that exists: the box empties.
  handle("-HIDDEN-IN-", {{"-HIDDEN-IN-", dir_.file("gone.htm")}, {"-REP-", a}});
  ASSERT_EQ(form_.updates.size(), 3u);
  EXPECT_EQ(form_.updates[0], std::make_pair(std::string("-REP-"), a + "\n" + b));
  EXPECT_EQ(form_.updates[1], std::make_pair(std::string("-REP-"), tester));
  EXPECT_EQ(form_.updates[2], std::make_pair(std::string("-REP-"), std::string()));
}

TEST_F(GuiEventsTest, OnlyAPastedListRewritesTheBox) {
  std::string a = report("a.htm"), b = report("b.htm"), tester = report("5y_one(1,2,3,5,8).htm");
  struct Case {
    std::string box;                    // the text after the change(s)
    std::vector<std::string> inserted;  // what each change inserted
    std::string rewritten;              // the box afterwards ("" for untouched)
  };
  const Case cases[] = {
      // Typed key by key: a "/" after an existing folder, a half-typed
      // entry after a listed path, a stray letter, Return, a deletion.
      {dir_.path().string() + "/", {"/"}, ""},
      {a + "\n/t", {"t"}, ""},
      {a + "x", {"x"}, ""},
      {a + "\n", {"\n"}, ""},
      {a + "\n" + b.substr(0, b.size() - 1), {""}, ""},
      // Text composed by an input method, a single pasted path.
      {dir_.file("日本語"), {"日本語"}, ""},
      {a + "\n" + b, {b}, ""},
      // A pasted list is tidied, with names that hold commas kept whole,
      // even when typing came before it in the same event.
      {"\"" + a + "\"," + b + ";", {"\"" + a + "\"," + b + ";"}, a + "\n" + b},
      {a + "\n" + tester + "\n/half", {"x", "\n" + tester + "\n/half"}, a + "\n" + tester},
      // A pasted list naming nothing that exists stays as pasted.
      {"/no/such/a,/no/such/b", {"/no/such/a,/no/such/b"}, ""},
  };
  for (const Case& c : cases) {
    form_.updates.clear();
    handle("-REP-", {{"-REP-", c.box}}, c.inserted);
    if (c.rewritten.empty()) {
      EXPECT_TRUE(form_.updates.empty()) << c.box;
    } else {
      ASSERT_EQ(form_.updates.size(), 1u) << c.box;
      EXPECT_EQ(form_.updates[0].second, c.rewritten);
    }
  }
}

TEST_F(GuiEventsTest, DroppedFilesGoAfterTheListedOnes) {
  std::string a = report("a.htm"), b = report("b.htm"), tester = report("5y_one(1,2,3,5,8).htm");
  struct Case {
    std::string box;
    std::string dropped;
    std::string result;
  };
  const Case cases[] = {
      {"", a, a},
      {a, tester + "\n" + b, a + "\n" + tester + "\n" + b},
      // After a line break the user typed; a duplicate is listed twice.
      {a + "\n", a, a + "\n" + a},
      // The whole box is tidied as after a paste: a half-typed entry goes.
      {a + "\n/hal", b, a + "\n" + b},
      // Nothing that exists: the dropped names stay in view.
      {"/hal", "/gone.htm", "/hal\n/gone.htm"},
  };
  for (const Case& c : cases) {
    form_.updates.clear();
    handle("-DROP-IN-", {{"-REP-", c.box}, {"-DROP-IN-", c.dropped}});
    ASSERT_EQ(form_.updates.size(), 1u) << c.box;
    EXPECT_EQ(form_.updates[0], std::make_pair(std::string("-REP-"), c.result));
  }
}

TEST_F(GuiEventsTest, MissingInputsAnswerWithTheirPopups) {
  std::string a = report("a.htm");
  handle(std::string(events::EXPORT_CSV), export_values("", "out"));
  handle(std::string(events::EXPORT_CSV), export_values(dir_.file("gone.htm"), "out"));
  handle(std::string(events::EXPORT_CSV), export_values(a, " \u3000\t"));
  ASSERT_EQ(form_.popups.size(), 3u);
  EXPECT_EQ(form_.popups[0].title, "エラー");
  EXPECT_EQ(form_.popups[0].text, "レポートHTMLを指定してください（複数可）");
  EXPECT_EQ(form_.popups[1].text, "レポートHTMLを指定してください（複数可）");
  EXPECT_EQ(form_.popups[2].text, "出力CSVの保存先を指定してください");
  EXPECT_EQ(form_.steps, "EEE");
  EXPECT_TRUE(form_.updates.empty());
  EXPECT_TRUE(opened_.empty());
}

// The CSV file's first record: the byte-order mark and the ten headings.
const std::string kHeaderRecord =
    "\xEF\xBB\xBF#,時間,取引種別,注文番号,数量,価格,決済逆指値(S/L),決済指値(T/P),損益,残高\r\n";

// The expected lines are the reports' own: the Rakuten statement lists 6,711
// closed and 256 open trades (6,967 lines), the FXTF one 5 closed trades.
TEST_F(GuiEventsTest, ExportOfRealReports) {
  TALLYFOLD_REQUIRE_FIXTURES();
  std::vector<std::string> reports = {fixture("statement_en_detailed_rakuten_jpy_6967rows_3mb.htm"),
                                      fixture("statement_ja_cp932_fxtf_detailed_5trades.htm")};
  const std::size_t rows =
      tallyfold::testing::csv_rows("statement_en_detailed_rakuten_jpy_6967rows_3mb.htm") +
      tallyfold::testing::csv_rows("statement_ja_cp932_fxtf_detailed_5trades.htm");
  std::string typed = "  " + dir_.file("merged.txt") + " ";
  std::string written = dir_.file("merged.csv");

  handle(std::string(events::EXPORT_CSV), export_values("'" + reports[0] + "'|" + reports[1], typed));

  ASSERT_EQ(form_.popups.size(), 1u);
  EXPECT_EQ(form_.popups[0].title, "結果");
  EXPECT_TRUE(form_.popups[0].keep_on_top);
  // 6,967 and 5 lines; both are statements, named in the order given.
  const std::string statement = "⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートとExcel出力で読み込めます）： ";
  EXPECT_EQ(form_.popups[0].text, "✅ CSV出力を完了しました！\n\n総行数（合算）： 6,972 行\n出力先\u3000\u3000\u3000\u3000： " +
                                      written + "\n\n" + statement + native(reports[0]) + "\n" + statement +
                                      native(reports[1]) + "\n\n" + std::string(POPUP_CREDIT));
  // The box shows the list; the output input is left as typed.
  ASSERT_EQ(form_.updates.size(), 1u);
  EXPECT_EQ(form_.updates[0], std::make_pair(std::string("-REP-"), native(reports[0]) + "\n" + native(reports[1])));
  EXPECT_EQ(opened_, std::vector<std::string>{written});
  // Busy while the job extracts and writes, told of each report; the box
  // and the popup come after, from the window's thread.
  EXPECT_EQ(form_.steps, "[j]UP");
  EXPECT_EQ(form_.job_reports, (std::vector<std::string>{native(reports[0]), native(reports[1])}));
  EXPECT_EQ(form_.progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  EXPECT_FALSE(form_.called_off_thread);

  // The headings, then each report's lines in order: the first trade of the
  // first report and the last of the second, as the reports show them.
  const std::string csv = read_bytes(written);
  EXPECT_EQ(csv.rfind(kHeaderRecord, 0), 0u);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<std::ptrdiff_t>(rows + 1));
  EXPECT_EQ(csv.substr(kHeaderRecord.size(), csv.find("\r\n", kHeaderRecord.size()) + 2 - kHeaderRecord.size()),
            "2181905,2017.02.01 15:43:24,buy,0.01,eurgbp,0.85132,0.00000,0.00000,2017.02.02 05:45:28,0.85165\r\n");
  EXPECT_TRUE(csv.ends_with(
      "\r\n9000841,2017.03.16 02:00:02,buy,0.01,usdjpy-cd,113.443,0.000,0.000,2017.03.16 06:03:27,113.435\r\n"));
}

// The second button: the merged report of a JPY and a USD statement on the
// built-in page, under the output name with ".html"; its popup gives each
// currency's trades and 純損益 (the statements' own Closed Trade P/L).
TEST_F(GuiEventsTest, MergedReportOfRealStatements) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const tallyfold::testing::StatementFixture& jpy =
      tallyfold::testing::statement_fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const tallyfold::testing::StatementFixture& usd =
      tallyfold::testing::statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  std::vector<std::string> reports = {fixture(jpy.file), fixture(usd.file)};
  std::string written = dir_.file("merged.html");
  handle(std::string(events::EXPORT_REPORT), export_values(reports[0] + "\n" + reports[1], dir_.file("merged.csv")));

  ASSERT_FALSE(form_.popups.empty());
  ASSERT_EQ(form_.popups.size(), 1u) << form_.popups[0].text;
  EXPECT_EQ(form_.popups[0].title, "結果");
  EXPECT_TRUE(form_.popups[0].keep_on_top);
  // Fewer than a thousand trades each: the count needs no group separator.
  ASSERT_LT(jpy.trades, 1000u);
  ASSERT_LT(usd.trades, 1000u);
  EXPECT_EQ(form_.popups[0].text, statements_popup("✅ 合算レポートを作成しました！", jpy, usd, reports, written));
  EXPECT_EQ(opened_, std::vector<std::string>{written});
  EXPECT_EQ(form_.steps, "[j]UP");
  // Each report, then the page.
  EXPECT_EQ(form_.progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_FALSE(form_.called_off_thread);
  const std::string page = read_bytes(written);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<h2 class=\"merged-currency\">通貨: USD</h2>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("merged.csv")));
}

// The third button: the workbook of the same statements under the output
// name with ".xlsx", its popup as the merged report's, the file opened; an
// old workbook there is replaced, and a stopped job leaves it as it was.
TEST_F(GuiEventsTest, WorkbookOfRealStatements) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const tallyfold::testing::StatementFixture& jpy =
      tallyfold::testing::statement_fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const tallyfold::testing::StatementFixture& usd =
      tallyfold::testing::statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  const std::vector<std::string> reports = {fixture(jpy.file), fixture(usd.file)};
  const std::string box = reports[0] + "\n" + reports[1];
  const std::string written = dir_.file("merged.xlsx");
  tallyfold::testing::write_bytes(written, "old");
  handle(std::string(events::EXPORT_WORKBOOK), export_values(box, dir_.file("merged.csv")));

  ASSERT_EQ(form_.popups.size(), 1u);
  EXPECT_EQ(form_.popups[0].title, "結果");
  ASSERT_LT(jpy.trades, 1000u);
  ASSERT_LT(usd.trades, 1000u);
  EXPECT_EQ(form_.popups[0].text, statements_popup("✅ Excelブックを作成しました！", jpy, usd, reports, written));
  EXPECT_EQ(opened_, std::vector<std::string>{written});
  EXPECT_EQ(form_.steps, "[j]UP");
  // Each report for the merge, then each again for 明細.
  EXPECT_EQ(form_.progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {0, 2}, {1, 2}}));
  const std::string book = read_bytes(written);
  EXPECT_EQ(book.rfind("PK", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("merged.csv")));
}

// A tester report states no currency: the popup keeps it apart from the
// dollar account and names it.
TEST_F(GuiEventsTest, MergedReportNamesTheReportsWithoutACurrency) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const tallyfold::testing::StatementFixture& usd =
      tallyfold::testing::statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  std::vector<std::string> reports = {fixture("tester_en_eurusd_15trades_b1340_xm.htm"), fixture(usd.file)};
  std::string written = dir_.file("merged.html");
  handle(std::string(events::EXPORT_REPORT),
         export_values(reports[0] + "\n" + reports[1], dir_.file("merged.csv")));
  ASSERT_EQ(form_.popups.size(), 1u);
  ASSERT_LT(usd.trades, 1000u);  // no group separator
  EXPECT_EQ(
      form_.popups[0].text,
      "✅ 合算レポートを作成しました！\n\n"
      "通貨不明： 15 件　純損益 -51.44" +
          drawdown95(reports, 0) +
          "\n"
          "USD： " +
          std::to_string(usd.trades) + " 件　純損益 " + usd.closed_trade_pl_text + drawdown95(reports, 1) +
          "\n"
          "※ 通貨が異なるため、金額は通貨ごとに集計しています\n"
          "※ 通貨の記載がないレポート: tester_en_eurusd_15trades_b1340_xm.htm（通貨不明として別に集計）\n"
          "出力先\u3000\u3000\u3000\u3000： " +
          written + "\n\n" + std::string(POPUP_CREDIT));
}

// 「レポート設定(S)」: the listed reports read in a job, the dialog shown
// after it, its answer checked and kept in the window's settings input;
// Alt+R then merges with them: the tester report stated as dollars at half
// its lots puts half its net into the dollar group. The CSV export takes
// none of them.
TEST_F(GuiEventsTest, ReportSettingsApplyToTheMergedReportAndTheWorkbook) {
  TALLYFOLD_REQUIRE_FIXTURES();
  namespace col = settings_columns;
  const tallyfold::testing::StatementFixture& usd =
      tallyfold::testing::statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  const std::vector<std::string> reports = {fixture("tester_en_eurusd_15trades_b1340_xm.htm"),
                                            fixture(usd.file)};
  Values values = export_values(reports[0] + "\n" + reports[1], dir_.file("merged.csv"));
  // The user first types a multiplier the check refuses, then one it takes.
  form_.answers.push_back([](const TableDialog& d) {
    DialogAnswer a{d.rows, d.values};
    a.rows[0][col::SCALE] = "0";
    return std::optional<DialogAnswer>(a);
  });
  form_.answers.push_back([](const TableDialog& d) {
    DialogAnswer a{d.rows, d.values};
    a.rows[0][col::SCALE] = "0.5";
    a.rows[0][col::CURRENCY] = "USD";
    return std::optional<DialogAnswer>(a);
  });
  handle(std::string(events::REPORT_SETTINGS), values);
  EXPECT_EQ(form_.steps, "[j]TU");
  EXPECT_EQ(form_.progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(form_.job_reports, (std::vector<std::string>{native(reports[0]), native(reports[1])}));
  ASSERT_EQ(form_.dialogs.size(), 1u);
  EXPECT_EQ(form_.dialogs[0].title, "レポート設定");
  EXPECT_EQ(form_.dialogs[0].rows[0][col::KIND], "MT4テスター");
  EXPECT_EQ(form_.dialogs[0].rows[1][col::TRADES], std::to_string(usd.trades));
  EXPECT_EQ(form_.refusals,
            std::vector<std::string>{
                "「tester_en_eurusd_15trades_b1340_xm.htm」の倍率は 0.01〜100 の数で指定してください"});
  ASSERT_EQ(form_.updates.size(), 1u);
  EXPECT_EQ(form_.updates[0].first, events::SETTINGS);
  EXPECT_TRUE(form_.popups.empty());
  values[std::string(events::SETTINGS)] = form_.updates[0].second;

  handle(std::string(events::EXPORT_REPORT), values);
  ASSERT_EQ(form_.popups.size(), 1u);
  const std::string written = dir_.file("merged.html");
  EXPECT_EQ(form_.popups[0].text,
            "✅ 合算レポートを作成しました！\n\nUSD： " + std::to_string(15 + usd.trades) + " 件　純損益 " +
                tallyfold::engine::format_money(45.74 - 51.44 / 2) +
                drawdown95(reports, 0, settings_from_text(form_.updates[0].second)) +
                "\n出力先\u3000\u3000\u3000\u3000： " + written + "\n\n" + std::string(POPUP_CREDIT));

  // The workbook's figures are the same merge's.
  handle(std::string(events::EXPORT_WORKBOOK), values);
  ASSERT_EQ(form_.popups.size(), 2u);
  EXPECT_NE(form_.popups[1].text.find("USD： " + std::to_string(15 + usd.trades) + " 件　純損益 " +
                                      tallyfold::engine::format_money(45.74 - 51.44 / 2) + "　"),
            std::string::npos)
      << form_.popups[1].text;

  // The CSV export writes every line as read, settings or not.
  handle(std::string(events::EXPORT_CSV), values);
  const std::string with_settings = read_bytes(dir_.file("merged.csv"));
  values.erase(std::string(events::SETTINGS));
  handle(std::string(events::EXPORT_CSV), values);
  EXPECT_EQ(read_bytes(dir_.file("merged.csv")), with_settings);

  // Opened again, the dialog shows the kept settings; キャンセル keeps them.
  values[std::string(events::SETTINGS)] = form_.updates[0].second;
  const std::size_t updates = form_.updates.size();
  handle(std::string(events::REPORT_SETTINGS), values);
  ASSERT_EQ(form_.dialogs.size(), 2u);
  EXPECT_EQ(form_.dialogs[1].rows[0][col::SCALE], "0.5");
  EXPECT_EQ(form_.dialogs[1].rows[0][col::CURRENCY], "USD");
  EXPECT_EQ(form_.updates.size(), updates);
}

// 中止 while the reports are read: no dialog, nothing kept.
TEST_F(GuiEventsTest, ReportSettingsStoppedWhileReading) {
  TALLYFOLD_REQUIRE_FIXTURES();
  form_.stop_at = 2;
  const std::string a = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  handle(std::string(events::REPORT_SETTINGS), export_values(a + "\n" + a, ""));
  EXPECT_EQ(form_.steps, "[j]");
  EXPECT_TRUE(form_.dialogs.empty());
  EXPECT_TRUE(form_.popups.empty());
  // Nothing listed: the exports' popup, no job.
  handle(std::string(events::REPORT_SETTINGS), export_values("", ""));
  ASSERT_EQ(form_.popups.size(), 1u);
  EXPECT_EQ(form_.popups[0].text, "レポートHTMLを指定してください（複数可）");
}

// F1: the guide written to the user's cache folder and opened; written again
// over the last one.
TEST_F(GuiEventsTest, F1OpensTheGuide) {
#ifndef _WIN32
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string kept = old == nullptr ? "" : old;
  setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
#endif
  handle(std::string(events::GUIDE));
  handle(std::string(events::GUIDE));
#ifndef _WIN32
  if (old == nullptr)
    unsetenv("XDG_CACHE_HOME");
  else
    setenv("XDG_CACHE_HOME", kept.c_str(), 1);
  EXPECT_EQ(opened_, std::vector<std::string>(2, dir_.file("cache") + "/tallyfold/guide.html"));
#endif
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(read_bytes(opened_[0]), tallyfold::engine::build_guide_page());
  EXPECT_TRUE(form_.popups.empty());
}

// A workbook is known by its bytes: an MT5 history workbook named as a page
// gives the window the same CSV file and report as under its own name.
TEST_F(GuiEventsTest, AWorkbookNamedAsAPageReadsAsAWorkbook) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const std::string bytes = read_bytes(fixture("../mt5/mt5_history_en_hfmarkets_demo_hedge.xlsx"));
  const std::string out = dir_.file("out.csv"), page = dir_.file("out.html");
  std::vector<std::string> results;  // popups and files, for each name
  for (const char* name : {"history.xlsx", "history.htm"}) {
    const std::string report = dir_.file(name);
    write_bytes(report, bytes);
    form_.popups.clear();
    handle(std::string(events::EXPORT_CSV), export_values(report, out));
    handle(std::string(events::EXPORT_REPORT), export_values(report, out));
    ASSERT_EQ(form_.popups.size(), 2u) << name;
    std::string html = read_bytes(page);
    for (std::size_t at; (at = html.find(name)) != std::string::npos;)
      html.replace(at, std::strlen(name), "REPORT");
    results.push_back(form_.popups[0].text + form_.popups[1].text + read_bytes(out) + html);
    EXPECT_NE(form_.popups[1].text.find("USD： 9 件"), std::string::npos)
        << name << ": " << form_.popups[1].text;
  }
  EXPECT_EQ(results[1], results[0]);
}

TEST_F(GuiEventsTest, MergedReportRefusesAsTheCsvExportDoes) {
  std::string a = report("a.htm");
  // The output names of the CSV export, with ".html".
  const std::pair<std::string, std::string> names[] = {
      {"r", "r.html"}, {"r.csv", "r.html"}, {"R.HTML", "R.HTML"}, {"a.tar.gz", "a.tar.html"}, {"r.", "r..html"}};
  for (const auto& [typed, expected] : names) EXPECT_EQ(ensure_suffix(dir_.file(typed), ".html"), dir_.file(expected));

  handle(std::string(events::EXPORT_REPORT), export_values("", "out"));
  handle(std::string(events::EXPORT_REPORT), export_values(a, " "));
  // An output that is one of the reports: refused before anything is read
  // or written.
  std::string page = report("b.html");
  handle(std::string(events::EXPORT_REPORT), export_values(page, page));
  ASSERT_EQ(form_.popups.size(), 3u);
  EXPECT_EQ(form_.popups[0].text, "レポートHTMLを指定してください（複数可）");
  EXPECT_EQ(form_.popups[1].text, "出力CSVの保存先を指定してください");
  EXPECT_EQ(form_.popups[2].text.rfind("エラーが発生しました：\n", 0), 0u);
  EXPECT_EQ(form_.steps, "EE[]E");
  EXPECT_EQ(read_bytes(page), "<html><body>no trades</body></html>");
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(form_.updates.empty());

  // A report without trades still gets its page.
  form_.popups.clear();
  handle(std::string(events::EXPORT_REPORT), export_values(a, dir_.file("empty")));
  ASSERT_EQ(form_.popups.size(), 1u);
  EXPECT_NE(form_.popups[0].text.find("通貨不明： 0 件　純損益 0.00\n"), std::string::npos) << form_.popups[0].text;
  EXPECT_NE(read_bytes(dir_.file("empty.html")).find("取引がありません"), std::string::npos);
}

TEST_F(GuiEventsTest, ReportWithoutTradesWritesTheHeaderOnly) {
  std::string a = report("a.htm");
  opener_throws_ = true;  // a failing opener is ignored
  handle(std::string(events::EXPORT_CSV), export_values(a, dir_.file("empty")));
  ASSERT_EQ(form_.popups.size(), 1u);
  EXPECT_EQ(form_.popups[0].title, "結果");
  EXPECT_NE(form_.popups[0].text.find("： 0 行\n"), std::string::npos);
  EXPECT_EQ(read_bytes(dir_.file("empty.csv")), kHeaderRecord);
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(GuiEventsTest, FailuresEndInOneErrorPopup) {
  std::string a = report("a.htm");
  std::filesystem::create_directory(dir_.path() / "folder");
  struct Case {
    std::string reports;
    std::string output;
    std::string description;  // the popup's text after its first line
    std::string steps;
  };
  const Case cases[] = {
      // A listed folder passes the parser and fails when read.
      {dir_.file("folder"), dir_.file("o1"), "\"" + dir_.file("folder") + "\" はフォルダーです。ファイルを指定してください。",
       "[j]E"},
      // The output folder doesn't exist.
      {a, dir_.file("missing/o2"),
       "\"" + native(dir_.file("missing/o2.csv")) + "\" に書き込めません：" +
           system_message_for_user(tallyfold::testing::kCodeNoFolder),
       "[j]E"},
      // No file name at all: refused before any job.
      {a, "/", "出力先にファイル名がありません：\"/\"", "[]E"},
  };
  for (const Case& c : cases) {
    form_.popups.clear();
    form_.updates.clear();
    form_.steps.clear();
    handle(std::string(events::EXPORT_CSV), export_values(c.reports, c.output));
    ASSERT_EQ(form_.popups.size(), 1u) << c.output;
    EXPECT_EQ(form_.popups[0].title, "エラー");
    EXPECT_EQ(form_.popups[0].text, "エラーが発生しました：\n" + c.description);
    EXPECT_TRUE(form_.updates.empty());
    EXPECT_EQ(form_.steps, c.steps) << c.output;
  }
  EXPECT_TRUE(opened_.empty());
}

// 中止 during a job: the job ends at its next step, nothing is written, a
// file already at the output stays as it was and no temporary file is
// left, and the window says nothing more. The CSV export is stopped before
// its first report and at its last, when the file is half written; the
// merged report before its first report and after the merge, before the
// page is written; the workbook before its first report and at 明細's
// last, when the workbook is half written.
TEST_F(GuiEventsTest, StoppingAJobWritesNothingAndKeepsTheOldFile) {
  // Three reports of 10,000 lines (660 KB of records) each: the first two
  // fill the records held back before the file is started, the last comes
  // while it is written.
  std::string page = "<table>";
  for (int i = 1; i <= 10000; ++i) {
    page += "<tr><td>" + std::to_string(i) + "</td><td>2020.01.02 17:22</td><td>close</td><td>2</td><td>0.04</td>"
            "<td>108.450</td><td>0.000</td><td>0.000</td><td>1.00</td><td>2001124.00</td></tr>";
  }
  page += "</table>";
  std::vector<std::string> lines;
  for (const char* name : {"l1.htm", "l2.htm", "l3.htm"}) {
    lines.push_back(dir_.file(name));
    write_bytes(lines.back(), page);
  }
  const std::string lines_box = lines[0] + "\n" + lines[1] + "\n" + lines[2];
  const std::string pages_box = report("a.htm") + "\n" + report("b.htm");
  std::filesystem::create_directory(dir_.path() / "out");
  struct Case {
    std::string_view event;
    const std::string& box;
    const char* kept;  // the file at the output
    std::size_t stop_at;
    std::size_t steps;  // the job's steps, the one stopped at included
  };
  const Case cases[] = {
      {events::EXPORT_CSV, lines_box, "keep.csv", 1, 1},
      {events::EXPORT_CSV, lines_box, "keep.csv", 3, 3},
      {events::EXPORT_REPORT, pages_box, "keep.html", 1, 1},
      {events::EXPORT_REPORT, pages_box, "keep.html", 3, 3},
      {events::EXPORT_WORKBOOK, pages_box, "keep.xlsx", 1, 1},
      {events::EXPORT_WORKBOOK, pages_box, "keep.xlsx", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " stopped at step " + std::to_string(c.stop_at));
    const std::string kept = dir_.file(std::string("out/") + c.kept);
    write_bytes(kept, "GOOD");
    FakeForm form;
    form.stop_at = c.stop_at;
    // What lies in the output's folder at the step stopped at.
    std::size_t files_at_stop = 0;
    bool new_file_at_stop = false;
    form.at_step = [&](std::size_t, std::size_t) {
      if (form.progress.size() != c.stop_at) return;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "out")) {
        ++files_at_stop;
        new_file_at_stop |= entry.path().filename().string().starts_with(".tallyfold-");
      }
    };
    handle_event(form, Event{std::string(c.event), export_values(c.box, dir_.file("out/keep")), {}}, opener_);
    EXPECT_EQ(form.steps, "[j]");
    EXPECT_EQ(form.progress.size(), c.steps);
    EXPECT_TRUE(form.popups.empty()) << form.popups[0].text;
    EXPECT_TRUE(form.updates.empty());
    EXPECT_EQ(read_bytes(kept), "GOOD");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "out"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{c.kept});
    std::filesystem::remove(kept);
    // The CSV export stopped at its last report had its file half written.
    if (c.event == events::EXPORT_CSV && c.stop_at == 3) {
      EXPECT_EQ(files_at_stop, 2u);
    }
    // So had the workbook stopped at 明細's last report (beside it the
    // library's own files of the sheets' rows, which Windows shows).
    if (c.event == events::EXPORT_WORKBOOK && c.stop_at == 4) {
      EXPECT_TRUE(new_file_at_stop);
    }
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(GuiEventsTest, FailingSuccessPopupIsReportedAndNothingOpens) {
  std::string a = report("a.htm");
  form_.fail_popup = true;
  handle(std::string(events::EXPORT_CSV), export_values(a, dir_.file("o")));
  ASSERT_EQ(form_.popups.size(), 2u);
  EXPECT_EQ(form_.popups[1].text, "エラーが発生しました：\npopup failed");
  EXPECT_TRUE(opened_.empty());
}

// Whatever a handler throws ends in the error popup and the loop goes on.
TEST_F(GuiEventsTest, AHandlerThatThrowsEndsInTheErrorPopup) {
  std::string a = report("a.htm");
  struct Case {
    std::function<void()> fail;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("update failed"); }, "エラーが発生しました：\nupdate failed"},
      {[] { throw std::bad_alloc(); }, "エラーが発生しました：\nメモリーが足りません"},
      {[] { throw 42; }, "エラーが発生しました：\n不明なエラー"},
  };
  for (const Case& c : cases) {
    form_.popups.clear();
    form_.fail_update = c.fail;
    EXPECT_TRUE(handle("-HIDDEN-IN-", {{"-HIDDEN-IN-", a}}));
    EXPECT_TRUE(handle("-DROP-IN-", {{"-REP-", ""}, {"-DROP-IN-", a}}));
    ASSERT_EQ(form_.popups.size(), 2u) << c.text;
    for (const Popup& p : form_.popups) {
      EXPECT_EQ(p.title, "エラー");
      EXPECT_EQ(p.text, c.text);
    }
  }
  // An error popup that fails itself ends the handling quietly.
  form_.fail_popup_error = true;
  form_.popups.clear();
  EXPECT_TRUE(handle("-HIDDEN-IN-", {{"-HIDDEN-IN-", a}}));
  EXPECT_EQ(form_.popups.size(), 1u);
}

#ifndef _WIN32
// A file-size limit (ulimit -f) during the export: the error popup with the
// system's reason, not the end of the program, and no temporary file left.
TEST_F(GuiEventsTest, AFileSizeLimitEndsInTheErrorPopup) {
  std::string page = "<table>";
  for (int i = 1; i <= 3000; ++i) {
    page += "<tr><td>" + std::to_string(i) + "</td><td>2020.01.02 17:22</td><td>close</td><td>2</td><td>0.04</td>"
            "<td>108.450</td><td>0.000</td><td>0.000</td><td>1.00</td><td>2001124.00</td></tr>";
  }
  page += "</table>";
  std::filesystem::create_directory(dir_.path() / "out");
  std::string big = dir_.file("big.htm");
  write_bytes(big, page);
  const std::string out = dir_.file("out/big.csv");
  const std::string want = "エラーが発生しました：\n\"" + native(out) + "\" に書き込めません：" +
                           system_message_for_user(EFBIG);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    handle(std::string(events::EXPORT_CSV), export_values(big, dir_.file("out/big")));
    if (form_.popups.size() != 1) ::_exit(11);
    ::_exit(form_.popups[0].title == "エラー" && form_.popups[0].text == want ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << (WIFSIGNALED(status) ? " (ended by a signal)" : "");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "out"));
}
#endif

#if defined(__GLIBC__)
// The success popup waits for the user; the rows, as large as the reports'
// trade lists, must be gone by then.
TEST_F(GuiEventsTest, RowsAreDroppedBeforeTheSuccessPopup) {
  std::string page = "<table>";
  const std::string note(200, 'n');
  for (int i = 1; i <= 20000; ++i) {
    page += "<tr><td>" + std::to_string(i) + "</td><td>2020.01.01 00:00</td><td>buy</td><td>1</td><td>eurusd</td>"
            "<td>1.1</td><td>0</td><td>0</td><td>" + note + "</td><td>100</td></tr>";
  }
  page += "</table>";
  std::string report = dir_.file("big.htm");
  write_bytes(report, page);
  page.clear();
  page.shrink_to_fit();

  // The job runs on this thread: mallinfo2() counts the main arena only,
  // and a thread of its own would allocate from another.
  struct MeasuringForm : FakeForm {
    std::size_t in_use_at_popup = 0;
    void popup_ok(std::string_view title, std::string_view text, bool keep_on_top) override {
      in_use_at_popup = mallinfo2().uordblks + mallinfo2().hblkhd;
      FakeForm::popup_ok(title, text, keep_on_top);
    }
    void run_job(const std::vector<std::string>&, const Job& job) override {
      job([](std::size_t, std::size_t) {});
    }
  } form;
  std::size_t in_use_before = mallinfo2().uordblks + mallinfo2().hblkhd;
  handle_event(form, Event{std::string(events::EXPORT_CSV), export_values(report, dir_.file("big")), {}}, opener_);
  ASSERT_EQ(form.popups.size(), 1u);
  ASSERT_EQ(form.popups[0].title, "結果") << form.popups[0].text;
  EXPECT_NE(form.popups[0].text.find("： 20,000 行\n"), std::string::npos) << form.popups[0].text;
  // 20,000 rows of over 200 bytes: more than 4 MB while they live.
  EXPECT_LT(form.in_use_at_popup, in_use_before + (1u << 20));
}
#endif

TEST(GuiLayout, InputsDropsAndTheDefaultButton) {
  std::map<std::string, Element> by_key;
  for (const Row& row : _build_layout()) {
    for (const Element& e : row) by_key[e.key.empty() ? e.text : e.key] = e;
  }
  const Element& box = by_key.at("-REP-");
  const Element& out = by_key.at("-OUT-");
  // One proportional face for both inputs; both may shrink, the box grows
  // in height too.
  EXPECT_EQ(box.font.family, out.font.family);
  EXPECT_EQ(box.font.size, out.font.size);
  EXPECT_TRUE(box.expand_y);
  EXPECT_GT(box.min_width, 0);
  EXPECT_LT(box.min_width, box.width);
  EXPECT_GT(box.min_height, 0);
  EXPECT_LT(box.min_height, box.height);
  EXPECT_GT(out.min_width, 0);
  // Drops arrive through an input of their own; Return presses "CSV出力".
  EXPECT_TRUE(by_key.at("-DROP-IN-").accepts_drops);
  EXPECT_TRUE(by_key.at("-DROP-IN-").enable_events);
  EXPECT_TRUE(by_key.at(std::string(events::EXPORT_CSV)).bind_return_key);
  EXPECT_EQ(by_key.at(std::string(events::EXPORT_CSV)).text, "CSV出力");
  EXPECT_EQ(by_key.at(std::string(events::EXIT)).text, "終了");
  // The merged report's button, beside it, with Alt+R.
  EXPECT_EQ(by_key.at(std::string(events::EXPORT_REPORT)).text, "合算レポート(R)");
  EXPECT_EQ(by_key.at(std::string(events::EXPORT_REPORT)).mnemonic, 'r');
  EXPECT_FALSE(by_key.at(std::string(events::EXPORT_REPORT)).bind_return_key);
  // The workbook's, beside that, with Alt+E, before the report settings' and 終了.
  EXPECT_EQ(by_key.at(std::string(events::EXPORT_WORKBOOK)).text, "Excel出力(E)");
  EXPECT_EQ(by_key.at(std::string(events::EXPORT_WORKBOOK)).mnemonic, 'e');
  EXPECT_FALSE(by_key.at(std::string(events::EXPORT_WORKBOOK)).bind_return_key);
  const std::vector<Row> rows = _build_layout();
  std::vector<std::string> last;
  for (const Element& e : rows.back()) last.push_back(e.key);
  EXPECT_EQ(last, (std::vector<std::string>{std::string(events::EXPORT_CSV), std::string(events::EXPORT_REPORT),
                                            std::string(events::EXPORT_WORKBOOK),
                                            std::string(events::REPORT_SETTINGS), std::string(events::EXIT)}));
}

// 「レポート設定(S)」 stands in the row of the other buttons, after the merged
// report's and before 終了, with a letter of its own; the settings live in a
// hidden input the program alone sets; F1 raises the guide's event.
TEST(GuiLayout, ReportSettingsBesideTheOtherButtonsAndTheGuideOnF1) {
  const std::vector<Row> layout = _build_layout();
  std::map<std::string, Element> by_key;
  std::vector<std::string> button_row;
  std::set<char> letters;
  for (const Row& row : layout) {
    for (const Element& e : row) {
      by_key[e.key] = e;
      if (e.kind == ElementKind::Button && e.mnemonic != 0) {
        EXPECT_TRUE(letters.insert(e.mnemonic).second) << "Alt+" << e.mnemonic << " twice";
      }
      if (e.key == events::EXPORT_CSV)
        for (const Element& b : row) button_row.push_back(b.key);
    }
  }
  auto at = [&](std::string_view key) {
    return std::find(button_row.begin(), button_row.end(), key) - button_row.begin();
  };
  ASSERT_LT(at(events::REPORT_SETTINGS), static_cast<long>(button_row.size()));
  EXPECT_LT(at(events::EXPORT_REPORT), at(events::REPORT_SETTINGS));
  EXPECT_LT(at(events::REPORT_SETTINGS), at(events::EXIT));
  const Element& settings_button = by_key.at(std::string(events::REPORT_SETTINGS));
  EXPECT_EQ(settings_button.kind, ElementKind::Button);
  EXPECT_EQ(settings_button.text, "レポート設定(S)");
  EXPECT_EQ(settings_button.mnemonic, 's');
  EXPECT_FALSE(settings_button.bind_return_key);
  const Element& kept = by_key.at(std::string(events::SETTINGS));
  EXPECT_EQ(kept.kind, ElementKind::Hidden);
  EXPECT_FALSE(kept.enable_events);
  EXPECT_FALSE(kept.accepts_drops);
  const Element& guide = by_key.at(std::string(events::GUIDE));
  EXPECT_EQ(guide.kind, ElementKind::Hidden);
  EXPECT_EQ(guide.hotkey, "F1");
  EXPECT_FALSE(guide.accepts_drops);
}

// A button or a hotkey raises its key; a key that no action answers is a
// dead button.
TEST(GuiLayout, EveryButtonHasAnAction) {
  std::vector<std::string> buttons;
  for (const Row& row : _build_layout()) {
    for (const Element& e : row) {
      if (e.kind == ElementKind::Button || !e.hotkey.empty()) buttons.push_back(e.key);
    }
  }
  ASSERT_GE(buttons.size(), 3u);
  std::set<std::string_view> handled;
  for (const Action& a : actions()) EXPECT_TRUE(handled.insert(a.event).second) << a.event;
  for (const std::string& key : buttons) {
    EXPECT_TRUE(key == events::EXIT || handled.contains(key)) << "no action for button \"" << key << "\"";
  }
}

TEST(GuiTexts, SuccessTextAndGrouping) {
  const std::pair<std::size_t, const char*> groups[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : groups) EXPECT_EQ(tallyfold::engine::format_count(n), text);
  EXPECT_EQ(success_text(1234, "/tmp/out.csv"),
            "✅ CSV出力を完了しました！\n\n総行数（合算）： 1,234 行\n出力先\u3000\u3000\u3000\u3000： /tmp/out.csv\n\n" +
                std::string(POPUP_CREDIT));
  EXPECT_EQ(window_title(), "Tallyfold - CSV出力（" + std::string(BRAND_LABEL) + "）");
}

}  // namespace
