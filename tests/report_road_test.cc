// One report read as the merged report reads it: its page decoded, its
// history table chosen, unreadable files refused.
#include "engine/report_road.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/normalize.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

// Keeps the labels in column order, so one comparison checks both the header texts and their
// order.
std::vector<std::string> labels_of(const HistoryTable& t) {
  std::vector<std::string> out;
  for (const Column& c : t.columns) out.push_back(c.label);
  return out;
}

TEST(ReadHistoryTableFromHtml, ReadsChoosesAndFails) {
  TempDir dir;
  std::string page = dir.file("page.htm");
  // The one-row summary table comes first, so taking the first table on the page would fail the
  // label check below. The spaces around the second header must be gone from its label.
  write_bytes(page,
              "<table><tr><td>Summary</td><td>1</td></tr></table>"
              "<table><tr><td>\x83\x60\x83\x50\x83\x62\x83\x67</td><td> \x91\xb9\x89\x76 </td><td>\x8e\xed\x97\xde</td></tr>"
              "<tr><td>7</td><td>-1 000</td><td>buy</td></tr></table>");  // CP932
  HistoryTable t = _read_history_table_from_html(page);
  EXPECT_EQ(labels_of(t), (std::vector<std::string>{"チケット", "損益", "種類"}));
  ASSERT_EQ(t.row_count(), 1u);
  // The cell is still text here, its grouping space kept.
  EXPECT_EQ(std::get<std::string>(t.columns[1].cells[0]), "-1 000");

  write_bytes(page, "<p>no table</p>");
  t = _read_history_table_from_html(page);
  EXPECT_TRUE(t.columns.empty());
  // A table without columns must pass through normalizing too.
  EXPECT_TRUE(_normalize_history_columns(t).columns.empty());

  std::string binary;
  // Unsigned wraparound makes the bytes scattered yet identical on every run: i = 0 gives 0x00, i
  // = 1 gives 0xBB.
  for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>((i * 2654435761u) >> 13));
  write_bytes(page, binary);
  (void)_normalize_history_columns(_read_history_table_from_html(page));  // any result, no failure

  // Nothing was written under this name, so opening it must throw, unlike a page without tables.
  EXPECT_THROW(_read_history_table_from_html(dir.file("missing.htm")), FileError);
}

}  // namespace
}  // namespace tallyfold::engine
