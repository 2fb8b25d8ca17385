// The guide's page: every figure of the merged report with its definition,
// the window's buttons and keys and the report settings, on a page that
// loads nothing and runs nothing.
#include "engine/guide_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/figure_notes.hpp"
#include "engine/text.hpp"
#include "test_support.hpp"

namespace {

using namespace tallyfold::engine;

std::string escaped(std::string_view text) {
  std::string out;
  append_html_escaped(out, text);
  return out;
}

TEST(GuidePage, EveryFigureWithItsDefinition) {
  const std::string page = build_guide_page();
  std::size_t figures = 0;
  for (const NoteSection& section : figure_notes()) {
    EXPECT_NE(page.find("<h3>" + escaped(section.title) + "</h3>"), std::string::npos) << section.title;
    for (const FigureNote& note : section.notes) {
      EXPECT_NE(page.find("<dt>" + escaped(note.name) + "</dt><dd>" + escaped(note.definition) + "</dd>"),
                std::string::npos)
          << note.name;
      ++figures;
    }
  }
  // The portfolio's figures among them.
  EXPECT_GE(figures, 40u);
  for (const char* figure :
       {"シャープレシオ", "モンテカルロ", "相関", "同時保有", "最大ドローダウン(決済済み取引)"})
    EXPECT_NE(page.find(figure), std::string::npos) << figure;
}

TEST(GuidePage, TheWindowAndItsSettings) {
  const std::string page = build_guide_page();
  for (const char* text :
       {"<title>Tallyfold 使い方</title>", "参照…", "名前を付けて保存…", "CSV出力", "合算レポート(R)", "Excel出力(E)",
        "レポート設定(S)", "<kbd>F1</kbd>", "ドラッグ＆ドロップ", "貼り付け", "倍率", "NYクローズ",
        "表示する時間帯", "開始資金", "試行回数", "除外確率", "シード", "破産水準", "キャンセル"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
}

TEST(GuidePage, LoadsAndRunsNothing) {
  const std::string page = build_guide_page();
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"ja\">", 0), 0u);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">"),
            std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  for (const char* refused : {"<script", "src=", "http:", "https:", "url(", "@import"})
    EXPECT_EQ(page.find(refused), std::string::npos) << refused;
  // Links only within the page.
  for (std::size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1))
    EXPECT_EQ(page[at + 6], '#') << page.substr(at, 40);
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

// The command line writes the same page, for the Windows installer's copy.
TEST(GuidePage, TheCommandLineWritesIt) {
  tallyfold::testing::TempDir dir;
  const std::string out = dir.file("guide.html");
  tallyfold::testing::CliResult run = tallyfold::testing::run_cli(dir, {"guide", "-o", out});
  ASSERT_EQ(run.status, 0) << run;
  EXPECT_EQ(tallyfold::testing::read_bytes(out), build_guide_page());
  EXPECT_NE(tallyfold::testing::run_cli(dir, {"guide"}).status, 0);
}

}  // namespace
