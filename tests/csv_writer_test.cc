#include "app/csv_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/errors.hpp"
#include "test_support.hpp"

namespace tallyfold::app {
namespace {

using engine::TradeRows;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF#,時間,取引種別,注文番号,数量,価格,決済逆指値(S/L),決済指値(T/P),損益,残高\r\n";

TEST(AppendCsvField, QuotesOnlyWhenNeeded) {
  struct Case {
    std::string_view value, field;
  } cases[] = {
      {"", ""},
      {"2020.01.02 17:22", "2020.01.02 17:22"},
      {"1,234.50", "\"1,234.50\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"決済逆指値(S/L)", "決済逆指値(S/L)"},
      {" lead; tab\t", " lead; tab\t"},
      {"&nbsp;", "&nbsp;"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_csv_field(out, c.value);
    EXPECT_EQ(out, "x" + std::string(c.field)) << c.value;
  }
}

TEST(WriteCsvUtf8Sig, FileByteForByte) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  struct Case {
    TradeRows rows;
    std::string body;
  } cases[] = {
      {{}, ""},
      {TradeRows{{"", "", "", "", "", "", "", "", "", ""}}, ",,,,,,,,,\r\n"},
      {TradeRows{{"1", "2020.01.02 17:22", "close", "2", "0.04", "108.450", "0.000", "0.000", "1,124.00", "a\"b"},
                 {"２", "日本語", "x\ny", "", "", "", "", "", "", "9"}},
       "1,2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000,\"1,124.00\",\"a\"\"b\"\r\n"
       "２,日本語,\"x\ny\",,,,,,,9\r\n"},
  };
  for (const auto& c : cases) {
    _write_csv_utf8_sig(path, c.rows);
    EXPECT_EQ(read_bytes(path), std::string(kHeader) + c.body);
  }
}

TEST(WriteCsvUtf8Sig, LargeFilesMatchFieldByFieldWriting) {
  // Enough rows to fill the writer's buffer many times, quoted and plain
  // rows mixed, and rows far larger than the buffer among them; the file
  // must equal the fields written one by one.
  TradeRows rows;
  std::string want(kHeader);
  std::string big_quoted(700000, '"'), big_plain(600000, 'p');
  for (std::size_t r = 0; r < 40000; ++r) {
    std::string n = std::to_string(r);
    std::array<std::string, 10> values = {n, "2020.01.02 17:22", r % 7 ? "close" : "a,b", n, "0.04",
                                          r % 11 ? "1.1" : "x\"y", "", "0.000", "-5", "95"};
    if (r == 100) values[3] = big_quoted;
    if (r == 20000) values[9] = big_plain;
    std::array<std::string_view, 10> views;
    for (std::size_t i = 0; i < 10; ++i) {
      views[i] = values[i];
      if (i) want += ',';
      append_csv_field(want, values[i]);
    }
    want += "\r\n";
    rows.push_back(views);
  }
  TempDir dir;
  std::string path = dir.file("big.csv");
  _write_csv_utf8_sig(path, rows);
  std::string got = read_bytes(path);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(WriteCsvUtf8Sig, ReplacesAnExistingFile) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  write_bytes(path, std::string(100000, 'z'));
  _write_csv_utf8_sig(path, TradeRows{{"1", "", "", "", "", "", "", "", "", ""}});
  EXPECT_EQ(read_bytes(path), std::string(kHeader) + "1,,,,,,,,,\r\n");
}

TEST(WriteCsvUtf8Sig, FailuresNameThePathAndTheReason) {
  TempDir dir;
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {
      {dir.file("no/such/out.csv"), testing::reason_no_folder()},  // folders are not created
      {dir.text(), testing::reason_is_folder()},
  };
#ifndef _WIN32
  cases.push_back({"/dev/full", "not a regular file"});
#endif
  for (const auto& c : cases) {
    try {
      _write_csv_utf8_sig(c.path, {});
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const engine::FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(testing::fs_path(dir.file("no"))));
}

}  // namespace
}  // namespace tallyfold::app
