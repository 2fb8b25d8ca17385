// The workbook writer: texts that look like formulas stay texts, bad UTF-8
// and overlong texts are mended, numbers and times are typed, a sheet goes
// on past its rows under the same headings, and a failing source or path
// leaves nothing behind. The first sheet is read back with the engine's
// own workbook reader (engine/xlsx.hpp); every cell's type and format is
// read by openpyxl in tests/xlsx_readback_test.sh.
#include "engine/xlsx_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/xlsx.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::names_in;
using tallyfold::testing::read_bytes;
using tallyfold::testing::TempDir;
using tallyfold::testing::ts;

// A sheet of `rows` given at once.
XlsxSheet sheet_of(std::string name, std::vector<std::string> headings,
                   std::vector<std::vector<XlsxCell>> rows) {
  auto store = std::make_shared<std::vector<std::vector<XlsxCell>>>(std::move(rows));
  auto next = std::make_shared<std::size_t>(0);
  return {std::move(name), std::move(headings), [store, next](std::vector<XlsxCell>& row) {
            if (*next == store->size()) return false;
            row = (*store)[(*next)++];
            return true;
          }};
}

TEST(XlsxWriter, TextsStayTextsWhateverTheyStartWith) {
  TempDir dir;
  const std::string bad_utf8 = "ab\xFF\xC3";
  const std::string long_text(40000, 'x');
  const std::vector<std::string> texts = {
      "=1+1",         "+81 3",    "-x",     "@SUM(A1)", "=HYPERLINK(\"http://a\")",
      "<b>&amp;</b>", "通貨不明", bad_utf8, long_text};
  std::vector<std::vector<XlsxCell>> rows;
  for (const std::string& t : texts) rows.push_back({XlsxCell::of_text(t)});
  const std::string path = dir.file("t.xlsx");
  write_xlsx(path, {sheet_of("T", {"見出し"}, rows)});
  const WorkbookSheet sheet = read_workbook_sheet(read_bytes(path), path);
  ASSERT_EQ(sheet.size(), texts.size() + 1);
  EXPECT_EQ(sheet[0][0], "見出し");
  for (std::size_t i = 0; i + 2 < texts.size(); ++i) EXPECT_EQ(sheet[i + 1][0], texts[i]);
  // Each bad byte is one U+FFFD; a text is cut at what a cell holds.
  EXPECT_EQ(sheet[texts.size() - 1][0], "ab\uFFFD\uFFFD");
  EXPECT_EQ(sheet[texts.size()][0], std::string(32767, 'x'));
}

TEST(XlsxWriter, NumbersAndTimesAreTypedAndMissingIsEmpty) {
  TempDir dir;
  const std::string path = dir.file("n.xlsx");
  write_xlsx(path, {sheet_of("N", {"a", "b", "c", "d"},
                             {{XlsxCell::of_number(-1234.5, XlsxCell::Style::money), XlsxCell{},
                               XlsxCell::of_time(ts(2024, 3, 12, 10, 22, 46)),
                               XlsxCell::of_number(std::nan(""), XlsxCell::Style::money)},
                              {XlsxCell::of_time(ts(1899, 12, 31, 0, 0)),
                               XlsxCell::of_number(0.2, XlsxCell::Style::size)}})});
  const WorkbookSheet sheet = read_workbook_sheet(read_bytes(path), path);
  ASSERT_EQ(sheet.size(), 3u);
  EXPECT_EQ(sheet[1][0], "-1234.5");
  EXPECT_EQ(sheet[1][1], "");
  EXPECT_EQ(sheet[1][2], "2024.03.12 10:22:46");  // a number with a date style reads as the date it shows
  EXPECT_EQ(sheet[1][3], "");                     // no spreadsheet number: empty
  // Before the 1900 date system's first day a time stays a text.
  EXPECT_EQ(sheet[2][0], "1899/12/31 00:00:00");
  EXPECT_EQ(sheet[2][1], "0.2");
}

TEST(XlsxWriter, ASheetGoesOnPastItsRowsUnderTheSameHeadings) {
  TempDir dir;
  std::vector<std::vector<XlsxCell>> rows;
  for (int i = 0; i < 7; ++i) rows.push_back({XlsxCell::of_number(i, XlsxCell::Style::count)});
  const std::string path = dir.file("c.xlsx");
  XlsxWritten written = write_xlsx(
      path, {sheet_of("取引", {"番号"}, rows), sheet_of("統計", {"x"}, {{XlsxCell::of_text("y")}})}, 3);
  using Sheets = std::vector<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(written.sheets, (Sheets{{"取引", 3}, {"取引 (2)", 3}, {"取引 (3)", 1}, {"統計", 1}}));
  EXPECT_EQ(written.continued, std::vector<std::string>{"取引"});
  const WorkbookSheet first = read_workbook_sheet(read_bytes(path), path);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0][0], "番号");
  EXPECT_EQ(first[3][0], "2");
}

TEST(XlsxWriter, AFailingSourceOrPathLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.file("f.xlsx");
  XlsxSheet failing{"T", {"a"}, [n = 0](std::vector<XlsxCell>& row) mutable {
                      if (++n == 3) throw std::runtime_error("stopped");
                      row.push_back(XlsxCell::of_text("r"));
                      return true;
                    }};
  EXPECT_THROW(write_xlsx(path, {failing}, kXlsxSheetRows, dir.text() + "/"), std::runtime_error);
  EXPECT_TRUE(names_in(dir.path()).empty());

  const std::string nowhere = dir.file("missing/f.xlsx");
  try {
    write_xlsx(nowhere, {sheet_of("T", {"a"}, {})});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tallyfold::engine
