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
  const std::string statement = "⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートで読み込めます）： ";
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

}  // namespace
