// Reading a workbook's sheet (read_workbook_sheet): cells by their
// column, shared and inline strings, and a part that inflates beyond the
// limit refused before it is inflated.
#include "engine/xlsx.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.hpp"
#include "engine/mt5_report.hpp"
#include "test_support.hpp"

namespace tallyfold {
namespace {

using testing::read_bytes;
using testing::workbook;
using testing::workbook_rows;

std::string mt5_fixture(std::string_view name) { return testing::mt5_fixture_path(name); }

TEST(Workbook, WorkbookCellsByColumnWithSharedAndInlineStrings) {
  // Cells placed by their references, a skipped column left empty, the
  // workbook's own form (shared strings, UTF-16 parts) as the real one.
  std::string bytes = workbook(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Deals</t></is></c></row><row r=\"2\"/>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><r><t>a</t></r><r><t xml:space=\"preserve\"> b</t></r></is></c>"
      "<c r=\"C3\"><v>1.5</v></c><c r=\"D3\" s=\"1\"/></row>");
  EXPECT_EQ(workbook_rows(bytes, "book.xlsx"),
            (std::vector<engine::SheetRow>{{"Deals"}, {"a b", "", "1.5"}}));

  REQUIRE_MT5_FIXTURES();
  std::vector<engine::SheetRow> rows =
      workbook_rows(read_bytes(mt5_fixture("mt5_history_en_hfmarkets_demo_hedge.xlsx")), "x.xlsx");
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2], (engine::SheetRow{"Account:", "", "", "51234567 (USD, HFMarketsKE-Demo2, demo, Hedge)"}));
}

TEST(Workbook, ZipBombStopsAtTheLimit) {
  // 4 MiB of rows from a few kilobytes: refused by the size the archive
  // states for the part, before it is inflated.
  std::string rows;
  for (int i = 0; i < 4 * 1024 * 1024 / 6; ++i) rows += "<row/>";
  std::string bytes = workbook(rows);
  ASSERT_LT(bytes.size(), 64u * 1024);
  try {
    engine::read_workbook_sheet(bytes, "bomb.xlsx", 1 << 20);
    FAIL() << "the bomb was read";
  } catch (const engine::FileError& e) {
    EXPECT_EQ(e.path(), "bomb.xlsx");
    EXPECT_EQ(e.reason(), "a part of the workbook inflates beyond 1 MiB");
  }
  EXPECT_NO_THROW(engine::read_workbook_sheet(bytes, "bomb.xlsx", 8 << 20))
      << "the same part within a larger limit";
}

}  // namespace
}  // namespace tallyfold
