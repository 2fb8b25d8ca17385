// tallyfold-cli csv, run as a program: messages, exit status, and the rule
// that a failing report leaves the output file alone.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>

#include "fixture_catalogue.hpp"
#include "test_support.hpp"
#ifdef _WIN32
#include "engine/win32_text.hpp"
#endif

namespace tallyfold {
namespace {

using testing::read_bytes;
using testing::shell_quote;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF#,時間,取引種別,注文番号,数量,価格,決済逆指値(S/L),決済指値(T/P),損益,残高\r\n";

std::string report(std::string_view first, std::string_view profit) {
  return "<table><tr><td>#</td><td>Time</td></tr>\r\n<tr align=right><td>" + std::string(first) +
         "</td><td>2020.01.02 17:22</td><td>close</td><td>2</td><td>0.04</td><td>108.450</td><td>0.000</td>"
         "<td>0.000</td><td>" + std::string(profit) + "</td><td>2001124.00</td></tr>\r\n</table>";
}

const std::string kStatementNote =
    " is an account statement: its lines are written as read, but its columns are not the CSV's headings"
    " (tallyfold-cli merge and xlsx read it)";

using CliRun = testing::CliResult;

CliRun run_csv(const TempDir& dir, const std::string& output, const std::vector<std::string>& reports) {
  std::vector<std::string> args = {"csv"};
  if (!output.empty()) args.insert(args.end(), {"-o", output});
  args.insert(args.end(), reports.begin(), reports.end());
  return testing::run_cli(dir, args);
}

TEST(CliCsv, Cases) {
  TempDir dir;
  const std::string a = dir.file("a.htm"), b = dir.file("b.htm"), empty = dir.file("empty.htm");
  write_bytes(a, report("1", "1,124.00"));
  write_bytes(b, report("7", "-3"));
  write_bytes(empty, "<html></html>");
  const std::string out = dir.file("merged.csv");
  const std::string missing = dir.file("missing.htm");
  const std::string row1 = "1,2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000,\"1,124.00\",2001124.00\r\n";
  const std::string row7 = "7,2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000,-3,2001124.00\r\n";
  const std::string old = "old contents\r\n";

  struct Case {
    std::string why;
    std::string output;
    std::vector<std::string> reports;
    std::optional<std::string> before;  // the output file's contents before the run
    int status;
    std::vector<std::string> err_parts;  // texts the message must hold
    std::optional<std::string> after;    // the output file afterwards; nullopt: absent
  };
  std::vector<Case> cases = {
      {"two reports in order", out, {a, b}, std::nullopt, 0, {"2 rows -> " + out}, std::string(kHeader) + row1 + row7},
      {"same report twice, existing file replaced", out, {b, b}, old, 0, {"2 rows -> " + out},
       std::string(kHeader) + row7 + row7},
      {"no rows: header only", out, {empty}, std::nullopt, 0, {"0 rows -> " + out}, std::string(kHeader)},
      {"missing report", out, {a, missing}, std::nullopt, 1, {missing, "No such file or directory"}, std::nullopt},
      {"missing report leaves the file", out, {a, missing}, old, 1, {missing}, old},
      {"folder as report", out, {a, dir.text()}, old, 1, {dir.text(), testing::reason_is_folder()}, old},
      {"empty report argument", out, {a, ""}, old, 1, {"empty"}, old},
      {"output folder missing", dir.file("no/such/x.csv"), {a}, std::nullopt, 1,
       {dir.file("no/such/x.csv"), testing::reason_no_folder()}, std::nullopt},
      {"folder as output", dir.text(), {a}, std::nullopt, 1, {dir.text(), testing::reason_is_folder()}, std::nullopt},
      {"no report: usage", out, {}, old, 2, {}, old},
      {"no output: usage", "", {a}, std::nullopt, 2, {}, std::nullopt},
  };
#ifndef _WIN32
  cases.push_back({"full device: not a regular file", "/dev/full", {a}, std::nullopt, 1,
                   {"/dev/full", "not a regular file"}, std::nullopt});
#endif
  for (const auto& c : cases) {
    std::filesystem::remove(testing::fs_path(out));
    if (c.before) write_bytes(out, *c.before);
    CliRun run = run_csv(dir, c.output, c.reports);
    EXPECT_EQ(run.status, c.status) << c.why << "\n" << run.err;
    for (const auto& part : c.err_parts) EXPECT_NE(run.err.find(part), std::string::npos) << c.why << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, c.err_parts[0] + testing::kMessageLineEnd) << c.why;
    }
    if (c.output == out) {
      if (c.after) {
        ASSERT_TRUE(std::filesystem::exists(out)) << c.why;
        EXPECT_EQ(read_bytes(out), *c.after) << c.why;
      } else {
        EXPECT_FALSE(std::filesystem::exists(out)) << c.why;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("no"))) << "folders are not created";
}

// The reports' wildcards. cmd hands "*.htm" over as typed, so on Windows the
// program expands "*" and "?" in the name part of a report argument itself:
// the files that match in that folder, in name order whatever the letter
// case, folders and longer suffixes (".html", matched by the system through
// its short names) left out. A pattern that matches nothing is named.
#ifdef _WIN32
TEST(CliCsv, WildcardsInReportArgumentsAreExpandedInNameOrder) {
  TempDir dir;
  write_bytes(dir.file("b.htm"), report("7", "-3"));
  write_bytes(dir.file("a.htm"), report("1", "1,124.00"));
  write_bytes(dir.file("C.htm"), report("3", "5"));
  write_bytes(dir.file("merged.html"), report("8", "8"));
  write_bytes(dir.file("notes.txt"), "x");
  std::filesystem::create_directory(testing::fs_path(dir.file("d.htm")));
  const std::string out = dir.file("out.csv");
  auto row = [](std::string_view first, std::string_view profit) {
    return std::string(first) + ",2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000," + std::string(profit) +
           ",2001124.00\r\n";
  };
  const std::string abc = std::string(kHeader) + row("1", "\"1,124.00\"") + row("7", "-3") + row("3", "5");
  const std::string in_folder = "cd /d " + shell_quote(dir.text()) + " && ";
  struct Case {
    std::string why, prefix;
    std::vector<std::string> reports;
    int status;
    std::string err;                   // the whole message, or its start
    std::optional<std::string> after;  // the output's contents; nullopt: not written
    bool whole = true;                 // false: `err` is how the message starts
  } cases[] = {
      {"star in a folder", "", {dir.file("*.htm")}, 0, "3 rows -> " + out, abc},
      {"question mark", "", {dir.file("?.htm")}, 0, "3 rows -> " + out, abc},
      {"in the current folder, as typed in cmd", in_folder, {"*.htm"}, 0, "3 rows -> " + out, abc},
      {"brackets are no wildcards", in_folder, {"b.htm", "[ac].htm", "*.HTM"}, 1,
       "tallyfold-cli: cannot read \"[ac].htm\": ", std::nullopt, false},
      {"a plain name and a pattern", in_folder, {"C.htm", "?.htm"}, 0, "4 rows -> " + out,
       std::string(kHeader) + row("3", "5") + row("1", "\"1,124.00\"") + row("7", "-3") + row("3", "5")},
      {"the longer suffix on its own", in_folder, {"*.html"}, 0, "1 rows -> " + out, std::string(kHeader) + row("8", "8")},
      {"no match", "", {dir.file("a.htm"), dir.file("*.xls")}, 1,
       "tallyfold-cli: cannot read \"" + dir.file("*.xls") + "\": no file matches this pattern", std::nullopt},
      {"only a folder matches", in_folder, {"d.*"}, 1,
       "tallyfold-cli: cannot read \"d.*\": no file matches this pattern", std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(testing::fs_path(out));
    std::vector<std::string> args = {"csv", "-o", out};
    args.insert(args.end(), c.reports.begin(), c.reports.end());
    CliRun run = testing::run_cli(dir, args, c.prefix);
    EXPECT_EQ(run.status, c.status) << c.why << "\n" << run;
    if (c.whole) {
      EXPECT_EQ(run.err, c.err + testing::kMessageLineEnd) << c.why;
    } else {
      EXPECT_TRUE(run.err.starts_with(c.err)) << c.why << ": " << run.err;
    }
    if (c.after) {
      EXPECT_EQ(read_bytes(out), *c.after) << c.why;
    } else {
      EXPECT_FALSE(std::filesystem::exists(testing::fs_path(out))) << c.why;
    }
  }
  // table reads one report: a pattern must name one file.
  CliRun one = testing::run_cli(dir, {"table", dir.file("b*.htm")});
  EXPECT_EQ(one.status, 0) << one;
  EXPECT_NE(one.out.find("-3"), std::string::npos) << one;
  CliRun three = testing::run_cli(dir, {"table", dir.file("*.htm")});
  EXPECT_EQ(three.status, 1) << three;
  EXPECT_EQ(three.err, "tallyfold-cli: cannot read \"" + dir.file("*.htm") + "\": the pattern matches 3 files; table reads one" +
                           testing::kMessageLineEnd);
}

// The output still open in another program (as Excel keeps an open CSV): the
// run says so, and the old file stays as it was.
TEST(CliCsv, AnOutputOpenInAnotherProgramIsNamedAsThat) {
  TempDir dir;
  const std::string a = dir.file("a.htm"), out = dir.file("取引.csv");
  write_bytes(a, report("1", "1,124.00"));
  write_bytes(out, "old contents\r\n");
  HANDLE held = CreateFileW(engine::win32::widen(out).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CliRun run = run_csv(dir, out, {a});
  CloseHandle(held);
  EXPECT_EQ(run.status, 1) << run;
  EXPECT_EQ(run.err, "tallyfold-cli: cannot write \"" + out +
                         "\": it is open in another program; close it there and try again" + testing::kMessageLineEnd);
  EXPECT_EQ(read_bytes(out), "old contents\r\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(testing::utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.htm", "stderr.txt", "stdout.txt", "取引.csv"}));
}
#else
// On POSIX the shell expands wildcards; a "*" that reaches the program is
// part of a name.
TEST(CliCsv, AStarInAReportNameIsPartOfTheName) {
  TempDir dir;
  write_bytes(dir.file("r*.htm"), report("1", "1"));
  write_bytes(dir.file("r2.htm"), report("7", "-3"));
  const std::string out = dir.file("out.csv");
  CliRun run = run_csv(dir, out, {dir.file("r*.htm")});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.err, "1 rows -> " + out + testing::kMessageLineEnd);
  CliRun missing = run_csv(dir, out, {dir.file("r?.htm")});
  EXPECT_EQ(missing.status, 1) << missing;
  EXPECT_NE(missing.err.find("cannot read \"" + dir.file("r?.htm") + "\": "), std::string::npos) << missing;
}
#endif

// The real reports through the program, as a user runs it: the line count
// matches the rows in the file, and each statement is named once.
TEST(CliCsv, RealReports) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  std::vector<std::string> reports;
  for (const auto& entry : std::filesystem::directory_iterator(testing::fixtures_dir()))
    if (entry.path().extension() != ".md") reports.push_back(entry.path().string());
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 21u);
  const std::string out = dir.file("all.csv");
  CliRun run = run_csv(dir, out, reports);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected_err = "38046 rows -> " + out + testing::kMessageLineEnd;
  for (const std::string& r : reports)
    if (std::filesystem::path(r).filename().string().starts_with("statement_"))
      expected_err += "note: " + r + kStatementNote + testing::kMessageLineEnd;
  EXPECT_EQ(run.err, expected_err);
  std::string csv = read_bytes(out);
  ASSERT_EQ(csv.compare(0, kHeader.size(), kHeader), 0);
  std::size_t records = 0;
  for (std::size_t pos = 0; (pos = csv.find("\r\n", pos)) != std::string::npos; pos += 2) ++records;
  EXPECT_EQ(records, 38046u + 1);  // no cell of these reports holds a line break
}

// The fields of each record of a CSV file without line breaks in its
// fields, the heading left out.
std::vector<std::vector<std::string>> csv_records(std::string_view csv) {
  std::vector<std::vector<std::string>> out;
  std::size_t line_end = csv.find("\r\n");  // after the heading
  for (std::size_t pos = line_end + 2; pos < csv.size(); pos = line_end + 2) {
    line_end = csv.find("\r\n", pos);
    std::string_view line = csv.substr(pos, line_end - pos);
    auto& fields = out.emplace_back(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          fields.back() += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
  }
  return out;
}

// Every tester report's CSV holds exactly the lines of its trade list: as
// many as the report's README counts and as the trade list table has rows
// below its labels (counted here on the markup), numbered 1, 2, ... in
// order, the opening lines (a cell spanning profit and balance) with those
// two fields empty.
TEST(CliCsv, TesterReportsHoldEveryLineOfTheirTradeList) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string out = dir.file("tester.csv");
  for (const testing::TesterFixture& tester : testing::kTesterFixtures) {
    const std::string_view file = tester.file;
    const std::size_t lines = testing::csv_rows(file);
    const std::string path = testing::fixture(file);
    // The trade list is the report's last table: its rows below the labels,
    // and among them the opening lines, by their spanning last cell.
    std::string markup = read_bytes(path);
    std::transform(markup.begin(), markup.end(), markup.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    const std::string_view list = std::string_view(markup).substr(markup.rfind("<table"));
    auto occurrences = [&](std::string_view what) {
      std::size_t n = 0;
      for (std::size_t pos = list.find(what); pos != std::string_view::npos; pos = list.find(what, pos + 1)) ++n;
      return n;
    };
    const std::size_t list_rows = occurrences("<tr") - 1;
    const std::size_t opening_lines = occurrences("<td colspan=2></td>") + occurrences("<td colspan=\"2\"></td>");
    EXPECT_EQ(list_rows, lines) << file;

    CliRun run = run_csv(dir, out, {path});
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    EXPECT_EQ(run.err, std::to_string(lines) + " rows -> " + out + testing::kMessageLineEnd) << file;
    auto records = csv_records(read_bytes(out));
    ASSERT_EQ(records.size(), lines) << file;
    std::size_t without_profit = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].size(), 10u) << file << " line " << i + 1;
      ASSERT_EQ(records[i][0], std::to_string(i + 1)) << file;
      EXPECT_FALSE(records[i][2].empty()) << file << " line " << i + 1;  // the type word
      if (records[i][8].empty() && records[i][9].empty()) ++without_profit;
    }
    EXPECT_EQ(without_profit, opening_lines) << file;
  }
}

// A statement is written as read and named on stderr; a file whose lines and
// heading pass an Excel sheet's rows is written whole and said to be so.
TEST(CliCsv, StatementsAndExcelsLimitAreNamed) {
  TempDir dir;
  const std::string tester = dir.file("tester.htm"), statement = dir.file("statement.htm");
  write_bytes(tester, report("1", "5"));
  write_bytes(statement, "<tr><td>70</td><td>2024.03.12 05:14:04</td><td>balance</td><td colspan=10>Deposit</td>"
                         "<td>1 000.00</td></tr>");
  // 65,536 lines ("1" and nine empty fields) each: sixteen copies reach
  // Excel's 1,048,576 rows without the heading.
  std::string block;
  for (int i = 0; i < 65'536; ++i) block += "<tr><td>1</td><td colspan=9></td></tr>\n";
  const std::string full = dir.file("full.htm"), short_by_one = dir.file("short.htm");
  write_bytes(full, block);
  write_bytes(short_by_one, block.substr(block.find('\n') + 1));
  const std::string out = dir.file("out.csv");
  const std::string statement_row = "70,2024.03.12 05:14:04,balance,Deposit,,,,,,\r\n";
  const std::string& end = testing::kMessageLineEnd;

  CliRun run = run_csv(dir, out, {statement, tester, statement});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "3 rows -> " + out + end + "note: " + statement + kStatementNote + end + "note: " + statement +
                         kStatementNote + end);
  EXPECT_EQ(read_bytes(out), std::string(kHeader) + statement_row +
                                 "1,2020.01.02 17:22,close,2,0.04,108.450,0.000,0.000,5,2001124.00\r\n" +
                                 statement_row);

  std::vector<std::string> many(16, full);
  run = run_csv(dir, out, many);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "1048576 rows -> " + out + end +
                         "note: 1048577 lines with the heading, more than the 1048576 rows an Excel sheet shows; "
                         "the file holds them all" + end);
  EXPECT_EQ(read_bytes(out).size(), kHeader.size() + 1'048'576u * std::string_view("1,,,,,,,,,\r\n").size());

  many.back() = short_by_one;
  run = run_csv(dir, out, many);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "1048575 rows -> " + out + end);
}

#ifndef _WIN32
// A file-size limit (ulimit -f) makes the write fail: the usual message with
// the system's reason and exit status 1, not death by SIGXFSZ, and no
// temporary file is left in the output's folder.
TEST(CliCsv, AFileSizeLimitIsAnOrdinaryFailure) {
  TempDir dir;
  std::string page = "<table><tr><td>#</td><td>Time</td></tr>";
  for (int i = 1; i <= 3000; ++i) {
    page += "<tr align=right><td>" + std::to_string(i) +
            "</td><td>2020.01.02 17:22</td><td>close</td><td>2</td><td>0.04</td><td>108.450</td><td>0.000</td>"
            "<td>0.000</td><td>1.00</td><td>2001124.00</td></tr>";
  }
  page += "</table>";
  std::filesystem::create_directory(dir.path() / "out");
  const std::string report = dir.file("big.htm"), out = dir.file("out/merged.csv");
  write_bytes(report, page);
  // 64 blocks: 32 or 64 KB, whichever unit the shell counts in; the CSV file
  // takes about 300 KB.
  CliRun run = testing::run_cli(dir, {"csv", "-o", out, report}, "ulimit -f 64; ");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "tallyfold-cli: cannot write \"" + out + "\": File too large\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));
}

// Each message goes out in one write: the program's standard error is a
// datagram socket here, where every write arrives as a message of its own.
TEST(CliMessages, EachLineIsWrittenAtOnce) {
  TempDir dir;
  const std::string a = dir.file("a.htm"), b = dir.file("b.htm"), empty = dir.file("empty.htm");
  write_bytes(a, report("1", "5"));
  write_bytes(b, "<html></html>");
  write_bytes(empty, "<html></html>");
  const std::string out = dir.file("o.csv"), merged = dir.file("m.html"), missing = dir.file("missing.htm");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"csv", "-o", out, a}, {"1 rows -> " + out + "\n"}},
      {{"table", empty}, {"no trades found in " + empty + "\n"}},
      {{"merge", "-o", merged, a, b, empty}, {"no trades found in " + b + "\n", "no trades found in " + empty + "\n"}},
      {{"csv", "-o", out, missing}, {"tallyfold-cli: cannot read \"" + missing + "\": No such file or directory\n"}},
  };
  for (const Case& c : cases) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    std::vector<std::string> args = {testing::cli_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(sv[1], 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(sv[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::vector<std::string> got;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(sv[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.emplace_back(buffer, n);
    ::close(sv[0]);
    EXPECT_TRUE(WIFEXITED(status)) << c.args[0];
    EXPECT_EQ(got, c.messages) << c.args[0];
  }
}
#endif

}  // namespace
}  // namespace tallyfold
