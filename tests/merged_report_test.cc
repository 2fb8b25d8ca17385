// The merge written to a page (run_merge_and_inject): the base it starts
// from, its template with markers, the files it reads and writes, and a
// report without trades.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/merged_report.hpp"
#include "engine/paths.hpp"
#include "engine/text.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::read_page;
using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

// Two trades listed in ticket order but closing in the reverse order, so sorting by close time is
// visible. The profits cover a space as thousands separator and a negative value: 1 000.50 and
// -0.5 add up to 1,000.00. The paragraph after the table shows where a block placed behind the
// history ends up.
const char* kReport =
    "<html><head><title>r</title></head><body><table>"
    "<tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td><td>Close Time</td>"
    "<td>Price</td><td>Profit</td></tr>"
    "<tr><td>1</td><td>2020.01.01 10:00</td><td>buy</td><td>0.10</td><td>eurusd</td><td>1.1</td>"
    "<td>2020.01.02 10:00</td><td>1.2</td><td>1 000.50</td></tr>"
    "<tr><td>2</td><td>2020.01.01 09:00</td><td>sell</td><td>0.10</td><td>usdjpy</td><td>110</td>"
    "<td>2020.01.01 12:00</td><td>109</td><td>-0.5</td></tr>"
    "</table><p>after</p></body></html>";

TEST(MergeAndInject, NoReportPathIsAnInvalidArgumentAndTouchesNothing) {
  TempDir dir;
  const std::string out = dir.file("sub/out.html");
  // A list holding only empty strings has to fail just as an empty list does.
  for (const std::vector<std::string>& paths : {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
    try {
      // The template doesn't exist either, so getting std::invalid_argument rather than a
      // FileError shows that the report paths are checked before the template is read.
      run_merge_and_inject(paths, dir.file("no-template.html"), out);
      ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "マージ対象のレポートがありません。");
    }
  }
  // Checks the folder, not just the page: the output's parent must not be created for a call that
  // fails.
  EXPECT_FALSE(std::filesystem::exists(dir.file("sub")));
}

TEST(MergeAndInject, FirstReportBase) {
  TempDir dir;
  write_bytes(dir.file("a.htm"), kReport);
  // Doubled slash, a "." part and two folders that don't exist yet: the result must return this
  // spelling unchanged, while the page is found under the plain path.
  const std::string given = dir.path().string() + "//new/./deeper/out.html";
  // Empty paths are skipped and the repeated report counts once, giving 2 rows rather than 4 and a
  // single per-file entry. An empty template string means no template, so the first report becomes
  // the base.
  MergeResult r = run_merge_and_inject({"", dir.file("a.htm"), "", dir.file("a.htm")}, std::string(), given);
  EXPECT_EQ(r.rows, 2u);
  EXPECT_EQ(r.output, given);
  EXPECT_EQ(r.per_file_rows, (PerFileCounts{{normalize_path(dir.file("a.htm")), 2}}));
  EXPECT_EQ(r.inject_method, "after_history");
  EXPECT_EQ(r.base, "first_report");
  std::string page = read_page(dir.file("new/deeper/out.html"));
  // The report declares no charset, so one is inserted right after the opening head tag.
  EXPECT_NE(page.find("<head><meta charset=\"utf-8\"><title>r</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("総損益:</strong> 1,000.00<"), std::string::npos);
  EXPECT_NE(page.find("取引件数:</strong> 2<"), std::string::npos);
  // Closing order: ticket 2 closed first.
  EXPECT_LT(page.find("<td>2020-01-01 12:00</td>"), page.find("<td>2020-01-02 10:00</td>"));
  EXPECT_NE(page.find("</section>\n<p>after</p>"), std::string::npos) << page;
}

TEST(MergeAndInject, TemplateWithMarkersInLegacyEncoding) {
  TempDir dir;
  write_bytes(dir.file("a.htm"), kReport);
  // CP932 template declaring Shift_JIS, with an earlier block.
  write_bytes(dir.file("t.html"),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"></head><body>"
              "\x91\xB9\x89\x76<!--MERGED_TABLE_START-->old<!--merged_table_end--></body></html>");
  MergeResult r = run_merge_and_inject({dir.file("a.htm")}, dir.file("t.html"), dir.file("out.html"));
  EXPECT_EQ(r.inject_method, "marker");
  EXPECT_EQ(r.base, "template");
  std::string page = read_page(dir.file("out.html"));
  // Position 0 means the page begins with exactly this text: the Shift_JIS bytes now read as
  // UTF-8, the declared charset changed to match, and the start marker rewritten with spaces. The
  // lower-case end marker was still recognised, as the old content is gone.
  EXPECT_EQ(page.find("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
                      "<body>損益<!-- MERGED_TABLE_START -->\n\n<section id=\"merged-section\""),
            0u)
      << page;
  EXPECT_EQ(page.find("old"), std::string::npos);
  EXPECT_TRUE(is_valid_utf8(page));

  // Used again as the template, the marked block is replaced, not added.
  run_merge_and_inject({dir.file("a.htm")}, dir.file("out.html"), dir.file("again.html"));
  EXPECT_EQ(read_page(dir.file("again.html")), page);
}

TEST(MergeAndInject, ReadingFailsBeforeAnythingIsWritten) {
  TempDir dir;
  write_bytes(dir.file("a.htm"), kReport);
  // The first report is readable, so the failure comes at the second, after some input was already
  // read.
  EXPECT_THROW(run_merge_and_inject({dir.file("a.htm"), dir.file("gone.htm")}, std::nullopt, dir.file("o1.html")),
               FileError);
  EXPECT_THROW(run_merge_and_inject({dir.file("a.htm")}, dir.file("gone.html"), dir.file("o2.html")), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("o1.html")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("o2.html")));
  // A regular file stands where the output's folder would have to be, so creating the page fails
  // even though the input is good.
  write_bytes(dir.file("file"), "x");
  EXPECT_THROW(run_merge_and_inject({dir.file("a.htm")}, std::nullopt, dir.file("file/o3.html")), FileError);
}

TEST(MergeAndInject, ReportWithoutTradesStillGetsTheBlock) {
  TempDir dir;
  write_bytes(dir.file("a.htm"), "<p>nothing here</p>");
  MergeResult r = run_merge_and_inject({dir.file("a.htm")}, std::nullopt, dir.file("o.html"));
  EXPECT_EQ(r.rows, 0u);
  EXPECT_EQ(r.per_file_rows, (PerFileCounts{{normalize_path(dir.file("a.htm")), 0}}));
  // With neither markers nor a history table to place the block by, it goes at the end of the
  // page.
  EXPECT_EQ(r.inject_method, "append");
  std::string page = read_page(dir.file("o.html"));
  const std::string head = "<meta charset=\"utf-8\"><p>nothing here</p>\n\n<section id=\"merged-section\"";
  EXPECT_EQ(page.substr(0, head.size()), head);
  // 11 is the length of the closing section tag (10) plus its newline, so nothing may follow the
  // block.
  EXPECT_EQ(page.substr(page.size() - 11), "</section>\n");
  EXPECT_NE(page.find("<div class=\"merged-history-empty\">No trades found.</div>"), std::string::npos);
  // The report is listed among the reports, with no trades.
  EXPECT_NE(page.find("<tr><td class=\"name\">a.htm</td><td class=\"num\">0</td>"),
            std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
