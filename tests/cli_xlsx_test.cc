// tallyfold-cli xlsx: the workbook and its JSON (sheets, continued ones, the
// merge's summary), the merge's --currency, and its refusals. Every cell
// of the workbook is read back in tests/xlsx_readback_test.sh.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tallyfold {
namespace {

using testing::fixture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(CliXlsx, WritesTheWorkbookAndSaysWhatItHolds) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string tester = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const std::string out = dir.file("book.xlsx");
  testing::CliResult run = testing::run_cli(dir, {"xlsx", "-o", out, "--currency", "JPY", tester});
  ASSERT_EQ(run.status, 0) << run;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["output"], out);
  EXPECT_EQ(json["sheets"]["取引"], 15);
  EXPECT_EQ(json["sheets"]["統計"].is_number(), true);
  EXPECT_TRUE(json["continued"].empty());
  // The stated currency names the group, as for merge.
  ASSERT_TRUE(json["summary"].contains("JPY")) << run.out;
  EXPECT_EQ(json["summary"]["JPY"]["trades"], 15);
  EXPECT_EQ(json["reports"][0]["name"], "tester_en_eurusd_15trades_b1340_xm.htm");
  EXPECT_EQ(read_bytes(out).rfind("PK", 0), 0u);
}

TEST(CliXlsx, RefusesAsMergeDoes) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string tester = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const std::string copy = dir.file("r.htm");
  write_bytes(copy, read_bytes(tester));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {{"xlsx", "-o", dir.file("a.xlsx"), "--currency", "J/Y", copy}, 2, "a currency is 1 to 16 letters"},
      {{"xlsx", "-o", dir.file("a.xlsx"), "--currency", "nowhere.htm=USD", copy},
       2,
       "is not among the reports"},
      {{"xlsx", "-o", copy, copy}, 1, copy},
      {{"xlsx", "-o", dir.text(), copy}, 1, dir.text()},
      {{"xlsx", "-o", dir.file("a.xlsx"), dir.file("missing.htm")}, 1, dir.file("missing.htm")},
      {{"xlsx", "-o", dir.file("a.xlsx")}, 2, "reports"},
  };
  for (const Case& c : cases) {
    testing::CliResult run = testing::run_cli(dir, c.args);
    EXPECT_EQ(run.status, c.status) << run;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run;
  }
  EXPECT_EQ(read_bytes(copy), read_bytes(tester));
  EXPECT_FALSE(std::filesystem::exists(testing::fs_path(dir.file("a.xlsx"))));
  // A workbook Tallyfold wrote is not a report to it.
  const std::string book = dir.file("book.xlsx");
  ASSERT_EQ(testing::run_cli(dir, {"xlsx", "-o", book, copy}).status, 0);
  testing::CliResult again = testing::run_cli(dir, {"merge", "-o", dir.file("m.html"), book});
  EXPECT_EQ(again.status, 1) << again;
  EXPECT_NE(again.err.find("not an MT5 report"), std::string::npos) << again;
  EXPECT_NE(again.err.find(book), std::string::npos) << again;
}

}  // namespace
}  // namespace tallyfold
