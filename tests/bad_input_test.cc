// Bad input through the command line, for each of its three commands: every
// case ends either in a correct result or in exit status 1 with a message
// that names the path and the reason; never a crash or a hang, and a good
// output file that stood before a failed read is left as it was.
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tallyfold {
namespace {

using testing::kSlowdown;
using testing::read_bytes;
using testing::shell_quote;
using testing::TempDir;
using testing::write_bytes;

using CliRun = testing::CliResult;

// Runs the command line with a time limit (exit status 124 when it runs
// out); `as_nobody` drops root rights so that permission checks apply.
// Windows has neither tool: there the run has no limit, and the cases that
// take rights away (POSIX permission bits) are not built.
CliRun cli(const TempDir& dir, const std::vector<std::string>& args, bool as_nobody = false, int seconds = 120) {
#ifdef _WIN32
  (void)as_nobody;
  (void)seconds;
  return testing::run_cli(dir, args);
#else
  std::string prefix = "timeout " + std::to_string(seconds) + " ";
  if (as_nobody) prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  return testing::run_cli(dir, args, prefix);
#endif
}

const char kStatement[] =
    "<html><body><table>"
    "<tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td>"
    "<td>S / L</td><td>T / P</td><td>Close Time</td><td>Price</td><td>Commission</td><td>Taxes</td>"
    "<td>Swap</td><td>Profit</td></tr>"
    "<tr><td>1</td><td>2020.01.02 03:04:05</td><td>buy</td><td>0.10</td><td>eurusd</td><td>1.1</td>"
    "<td>0</td><td>0</td><td>2020.01.03 03:04:05</td><td>1.2</td><td>0</td><td>0</td><td>0</td><td>1 000</td></tr>"
    "</table></body></html>";

// The three commands over one report, each writing into `dir`.
std::vector<std::vector<std::string>> commands_for(const TempDir& dir, const std::string& report) {
  return {{"csv", "-o", dir.file("out.csv"), report}, {"table", report}, {"merge", "-o", dir.file("out.html"), report}};
}

TEST(BadInput, UnreadableReportsFailWithPathAndReasonAndLeaveOutputsAlone) {
  TempDir dir;
  struct Case {
    std::string report, reason;
    bool as_nobody;
  };
  std::vector<Case> cases = {
      {dir.file("missing.htm"), "No such file or directory", false},
      {dir.text(), testing::reason_is_folder(), false},
  };
#ifndef _WIN32
  ::chmod(dir.path().c_str(), 0755);
  std::string locked = dir.file("locked.htm");
  write_bytes(locked, kStatement);
  ::chmod(locked.c_str(), 0);
  cases.push_back({locked, "Permission denied", true});
#endif
  for (const auto& c : cases) {
    for (const auto& args : commands_for(dir, c.report)) {
      write_bytes(dir.file("out.csv"), "GOOD");
      write_bytes(dir.file("out.html"), "GOOD");
#ifndef _WIN32
      ::chmod(dir.file("out.csv").c_str(), 0666);
      ::chmod(dir.file("out.html").c_str(), 0666);
#endif
      CliRun r = cli(dir, args, c.as_nobody);
      EXPECT_EQ(r.status, 1) << args[0] << " " << c.report;
      EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_EQ(read_bytes(dir.file("out.csv")), "GOOD");
      EXPECT_EQ(read_bytes(dir.file("out.html")), "GOOD");
    }
  }
}

TEST(BadInput, AnyBytesAsAReportGiveAResult) {
  TempDir dir;
  std::string random;
  std::uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    random.push_back(static_cast<char>(x >> 24));
  }
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<div>";
  nested += kStatement;
  std::string nested_tables;
  for (int i = 0; i < 33000; ++i) nested_tables += "<table><tr><td>";
  std::string utf16 = "\xff\xfe";
  for (char c : std::string(kStatement)) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  std::string invalid;
  for (char c : std::string(kStatement)) {
    invalid.push_back(c);
    invalid += "\xc3\x28\xe3\x81\xff";
  }
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"binary", random},
      {"nested divs", nested},
      {"nested tables", nested_tables},
      {"huge spans", "<table><tr><td colspan=2000000000 rowspan=2000000000>Ticket</td><td>Profit</td></tr>"
                     "<tr><td rowspan=2000000000>1</td><td colspan=2000000000>2</td></tr></table>"},
      {"NUL inside", std::string(kStatement).insert(300, std::string(1, '\0'))},
      {"invalid UTF-8 everywhere", invalid},
      {"UTF-16 with BOM", utf16},
  };
  for (const auto& c : cases) {
    std::string report = dir.file("report.htm");
    write_bytes(report, c.bytes);
    for (const auto& args : commands_for(dir, report)) {
      CliRun r = cli(dir, args);
      EXPECT_EQ(r.status, 0) << c.name << ": " << args[0] << "\n" << r.err;
    }
  }
}

TEST(BadInput, TwoHundredMegabytesOfUnclosedRows) {
  TempDir dir;
  std::string report = dir.file("tr.htm");
  {
    std::ofstream out(report, std::ios::binary);
    std::string chunk;
    for (int i = 0; i < (1 << 20) / 4; ++i) chunk += "<tr ";
    for (int i = 0; i < 200; ++i) out << chunk;
  }
  // The merged report reads this page twice with the lenient parser (the
  // table and the placement): about 30 s in a normal build, several times
  // that under the sanitizers on a loaded machine.
  for (const auto& args : commands_for(dir, report)) {
    CliRun r = cli(dir, args, false, 900);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
  }
  EXPECT_EQ(read_bytes(dir.file("out.csv")).substr(0, 3), "\xef\xbb\xbf");
}

TEST(BadInput, OutputsThatCannotBeWritten) {
  TempDir dir;
  std::string report = dir.file("r.htm");
  write_bytes(report, kStatement);
  struct Case {
    std::string output, reason;
    bool as_nobody;
  };
  std::vector<Case> cases = {{dir.text(), testing::reason_is_folder(), false}};
#ifndef _WIN32
  ::chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directories(dir.file("readonly"));
  ::chmod(dir.file("readonly").c_str(), 0555);
  cases.push_back({dir.file("readonly/out"), "Permission denied", true});
  cases.push_back({"/dev/full", "not a regular file", false});
#endif
  for (const auto& c : cases) {
    for (const char* command : {"csv", "merge"}) {
      CliRun r = cli(dir, {command, "-o", c.output, report}, c.as_nobody);
      EXPECT_EQ(r.status, 1) << command << " " << c.output;
      EXPECT_NE(r.err.find(c.output), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
  }
  // A missing folder: the CSV writer never creates folders, the merged
  // report does.
  CliRun csv = cli(dir, {"csv", "-o", dir.file("no/such/out.csv"), report});
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.err.find(testing::reason_no_folder()), std::string::npos) << csv.err;
  CliRun merge = cli(dir, {"merge", "-o", dir.file("no/such/out.html"), report});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_TRUE(std::filesystem::exists(testing::fs_path(dir.file("no/such/out.html"))));
}

TEST(BadInput, PathsWithAnyCharactersGoThroughUntouched) {
  TempDir dir;
  std::vector<std::string> names = {"with blanks.htm", "{braces}.htm", "[brackets].htm", "$HOME and $(id).htm",
                                    "semi;colon.htm", "quote's.htm", "レポート 損益.htm"};
#ifndef _WIN32
  // A quote is no character of a Windows file name, and a path of 4,000
  // bytes is beyond what Windows takes.
  names.push_back("quote\"s.htm");
  std::string long_dir = dir.text();
  while (long_dir.size() < 3700) long_dir += "/" + std::string(200, 'd');
  std::filesystem::create_directories(long_dir);
  names.push_back(long_dir.substr(dir.text().size() + 1) + "/" + std::string(3995 - long_dir.size(), 'x') + ".htm");
#endif
  for (const auto& name : names) {
    std::string report = dir.file(name);
    write_bytes(report, kStatement);
    std::string out = report + " out.csv";
    CliRun csv = cli(dir, {"csv", "-o", out, report});
    EXPECT_EQ(csv.status, 0) << name << "\n" << csv.err;
    EXPECT_TRUE(std::filesystem::exists(testing::fs_path(out))) << name;
    CliRun table = cli(dir, {"table", report});
    EXPECT_EQ(table.status, 0) << name << "\n" << table.err;
    EXPECT_NE(table.out.find("eurusd"), std::string::npos) << name << "\n" << table;
    CliRun merge = cli(dir, {"merge", "-o", report + ".merged.html", report});
    EXPECT_EQ(merge.status, 0) << name << "\n" << merge.err;
    EXPECT_NE(merge.out.find("\"rows\":1"), std::string::npos) << merge;
  }
#ifndef _WIN32
  EXPECT_EQ(dir.file(names.back()).size(), 4000u);
#endif
}

#ifndef _WIN32
// The names in a folder, sorted: no temporary file may stay behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// FIFOs and symbolic links are POSIX's.
TEST(BadInput, WhatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  std::string report = dir.file("r.htm"), fifo = dir.file("fifo.htm");
  write_bytes(report, kStatement);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string out_csv = dir.file("out.csv"), out_html = dir.file("out.html");
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"csv", "-o", out_csv, report, fifo}, fifo},
      {{"table", fifo}, fifo},
      {{"merge", "-o", out_html, report, fifo}, fifo},
      {{"merge", "-o", out_html, "--template", fifo, report}, fifo},
      {{"csv", "-o", out_csv, "/dev/zero"}, "/dev/zero"},
      {{"table", "/dev/zero"}, "/dev/zero"},
      {{"merge", "-o", out_html, "/dev/zero"}, "/dev/zero"},
      {{"csv", "-o", fifo, report}, fifo},
      {{"merge", "-o", fifo, report}, fifo},
      {{"csv", "-o", "/dev/null", report}, "/dev/null"},
  };
  for (const auto& c : cases) {
    write_bytes(out_csv, "GOOD");
    write_bytes(out_html, "GOOD");
    auto start = std::chrono::steady_clock::now();
    CliRun r = cli(dir, c.args, false, static_cast<int>(20 * kSlowdown));
    double seconds = testing::seconds_since(start);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.path << "\n" << r.err;
    EXPECT_NE(r.err.find("\"" + c.path + "\": not a regular file"), std::string::npos) << r.err;
    EXPECT_LT(seconds, 10.0 * kSlowdown) << c.path;
    EXPECT_EQ(read_bytes(out_csv), "GOOD");
    EXPECT_EQ(read_bytes(out_html), "GOOD");
  }
  EXPECT_EQ(names_in(dir.path().string()),
            (std::vector<std::string>{"fifo.htm", "out.csv", "out.html", "r.htm", "stderr.txt", "stdout.txt"}));
}

TEST(BadInput, AnOutputThatIsOneOfTheReportsIsRefused) {
  TempDir dir;
  std::string a = dir.file("a.htm"), b = dir.file("b.htm");
  write_bytes(a, kStatement);
  write_bytes(b, kStatement);
  std::filesystem::create_symlink("b.htm", dir.file("link.htm"));
  const std::string b_again = dir.path().string() + "/./b.htm";
  struct Case {
    std::vector<std::string> args;
    std::string output, report;
  } cases[] = {
      {{"csv", "-o", b, a, b}, b, b},
      {{"csv", "-o", b_again, a, b}, b_again, b},
      {{"csv", "-o", dir.file("link.htm"), b}, dir.file("link.htm"), b},
      {{"merge", "-o", a, a}, a, a},
      {{"merge", "-o", dir.file("link.htm"), a, b}, dir.file("link.htm"), b},
      {{"merge", "-o", b_again, "--template", a, b}, b_again, b},
  };
  for (const auto& c : cases) {
    CliRun r = cli(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.output << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write \"" + c.output + "\": it is the same file as the report \"" + c.report + "\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(a), kStatement);
    EXPECT_EQ(read_bytes(b), kStatement);
  }
}

#endif  // _WIN32

TEST(BadInput, MergeMayUpdateItsOwnTemplate) {
  TempDir dir;
  std::string report = dir.file("r.htm"), page = dir.file("page.html");
  write_bytes(report, kStatement);
  const std::string before = "<html><body><h1>My trades</h1>\n<!--MERGED_TABLE_START-->";
  const std::string after = "<!-- merged_table_end -->\n<p>kept</p></body></html>";
  write_bytes(page, before + "<div>old block</div>" + after);
  CliRun r = cli(dir, {"merge", "-o", page, "--template", page, report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"inject_method\":\"marker\""), std::string::npos) << r;
  std::string updated = testing::read_page(page);
  EXPECT_EQ(updated.find("old block"), std::string::npos);
  EXPECT_NE(updated.find("merged-section"), std::string::npos);
  // Only the marked block changed (the page declares no charset, so the
  // declaration goes first into its head, here right after <html>).
  const std::string head = "<html><meta charset=\"utf-8\"><body><h1>My trades</h1>\n";
  EXPECT_EQ(updated.substr(0, head.size()), head);
  EXPECT_EQ(updated.substr(head.size(), 28), "<!-- MERGED_TABLE_START -->\n");
  const std::string tail = "<!-- MERGED_TABLE_END -->\n<p>kept</p></body></html>";
  ASSERT_GE(updated.size(), tail.size());
  EXPECT_EQ(updated.substr(updated.size() - tail.size()), tail);
}

#ifndef _WIN32
// Links, modes and mounting a small disk are POSIX's.
TEST(BadInput, OutputsThroughSymbolicLinksAndTheirModes) {
  TempDir dir;
  std::string report = dir.file("r.htm");
  write_bytes(report, kStatement);
  std::filesystem::create_directories(dir.file("real"));
  for (const char* command : {"csv", "merge"}) {
    std::string target = dir.file(std::string("real/") + command + ".out");
    write_bytes(target, "GOOD");
    ::chmod(target.c_str(), 0604);
    std::string link = dir.file(std::string(command) + ".link");
    std::filesystem::create_symlink(std::string("real/") + command + ".out", link);
    CliRun r = cli(dir, {command, "-o", link, report});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_bytes(target), "GOOD");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << command;
  }
  EXPECT_EQ(names_in(dir.file("real")), (std::vector<std::string>{"csv.out", "merge.out"}));
}

// A full disk: a small tmpfs that holds a good file, and outputs larger than
// the room left. Needs the right to mount (root); skipped otherwise.
TEST(BadInput, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string disk = dir.file("disk");
  std::filesystem::create_directories(disk);
  if (::mount("tallyfold-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); the full-disk case needs root";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  std::string report = dir.file("big.htm");
  std::string page = "<table>";
  for (int i = 0; i < 4000; ++i)
    page += "<tr><td>" + std::to_string(100000 + i) + "</td><td>2020.01.02 03:04:05</td><td>buy</td><td>" +
            std::to_string(i) + "</td><td>0.10</td><td>1.12345</td><td>0</td><td>0</td><td>12.50</td>"
            "<td>10 000.00</td></tr>";
  page += "</table>";
  write_bytes(report, page);
  const std::string good = "GOOD\r\n" + std::string(50000, 'g');
  for (const char* name : {"out.csv", "out.html"}) {
    std::string out = disk + "/" + name;
    write_bytes(out, good);
    CliRun r = cli(dir, {name == std::string("out.csv") ? "csv" : "merge", "-o", out, report});
    EXPECT_EQ(r.status, 1) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write \"" + out + "\": No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(out), good) << name;
    EXPECT_EQ(names_in(disk), std::vector<std::string>{name});
    std::filesystem::remove(out);
  }
}

#endif  // _WIN32

TEST(BadInput, TextThatOnceBecameNothing) {
  TempDir dir;
  auto utf16 = [](std::string_view text, bool little) {
    std::string out = little ? "\xff\xfe" : "\xfe\xff";
    for (char c : text) {
      out.push_back(little ? c : '\0');
      out.push_back(little ? '\0' : c);
    }
    return out;
  };
  // A statement saved by Notepad as "Unicode" (UTF-16 LE) or big endian.
  for (bool little : {true, false}) {
    std::string report = dir.file(little ? "le.htm" : "be.htm");
    write_bytes(report, utf16(kStatement, little));
    CliRun csv = cli(dir, {"csv", "-o", dir.file("out.csv"), report});
    // Read, and named as the statement it is.
    EXPECT_EQ(csv.err, "1 rows -> " + dir.file("out.csv") + testing::kMessageLineEnd + "note: " + report +
                           " is an account statement: its lines are written as read, but its columns are not the"
                           " CSV's headings (tallyfold-cli merge and xlsx read it)" + testing::kMessageLineEnd);
    CliRun table = cli(dir, {"table", report});
    EXPECT_NE(table.out.find("\r\n1,2020-01-02 03:04:05,buy,0.1,eurusd,"), std::string::npos) << table;
    CliRun merge = cli(dir, {"merge", "-o", dir.file("out.html"), report});
    EXPECT_NE(merge.out.find("\"rows\":1"), std::string::npos) << merge;
  }
  // A page read as ISO-8859-1 keeps U+0080..U+009F (the byte 0x9F before
  // "<" is no CP932 pair, so the page is read as ISO-8859-1).
  std::string latin1 = kStatement;
  latin1.replace(latin1.find("eurusd"), 6, "eurusd\x9f");
  write_bytes(dir.file("latin1.htm"), latin1);
  CliRun table = cli(dir, {"table", dir.file("latin1.htm")});
  EXPECT_NE(table.out.find(",eurusd\xc2\x9f,"), std::string::npos) << table;
}

TEST(BadInput, MergeNamesEachReportWithoutTrades) {
  TempDir dir;
  std::string good = dir.file("good.htm"), empty = dir.file("empty.htm"), prose = dir.file("prose.htm");
  write_bytes(good, kStatement);
  write_bytes(empty, "");
  write_bytes(prose, "<p>no table here</p>");
  CliRun r = cli(dir, {"merge", "-o", dir.file("out.html"), good, empty, prose});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "no trades found in " + empty + testing::kMessageLineEnd + "no trades found in " + prose +
                       testing::kMessageLineEnd);
  EXPECT_NE(r.out.find("\"rows\":1"), std::string::npos) << r;
}


TEST(BadInput, TwentyMillionCellsInOneRowCostAScanNotATree) {
  TempDir dir;
  std::string report = dir.file("row.htm");
  {
    std::ofstream out(report, std::ios::binary);
    out << "<html><body><table><tr>";
    std::string chunk;
    for (int i = 0; i < 100000; ++i) chunk += "<td>x</td>";
    for (int i = 0; i < 200; ++i) out << chunk;
    out << "</tr></table></body></html>";
  }
  // A parse of it took minutes and gigabytes; a scan takes seconds (bench/run
  // holds the exact targets; these limits leave room for a loaded machine).
  struct Run {
    std::vector<std::string> args;
    double limit;
  } runs[] = {{{"table", report}, 20}, {{"merge", "-o", dir.file("out.html"), report}, 40}};
  for (const auto& run : runs) {
    auto start = std::chrono::steady_clock::now();
    CliRun r = cli(dir, run.args, false, static_cast<int>(120 * kSlowdown));
    double seconds = testing::seconds_since(start);
    // Over the table reader's budget: an error naming the page and the limit.
    EXPECT_EQ(r.status, 1) << run.args[0] << "\n" << r.err;
    EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + report +
                         "\": more table cells than the table reader's limit of 16777216 grid positions" +
                         testing::kMessageLineEnd);
    EXPECT_LT(seconds, run.limit * kSlowdown) << run.args[0];
  }
}

// A statement with one trade followed by a table of 17,000 cells that each
// span 1000 columns: over the table reader's budget. Its trade was lost
// without a word ("no trades found", exit 0) while the CSV export, which
// reads rows without laying out a grid, found it.
TEST(BadInput, AStatementOverTheReadersBudgetIsAnErrorNotAnEmptyReport) {
  TempDir dir;
  const std::string report = dir.file("wide.htm");
  std::string page = kStatement;
  std::string wide = "<table><tr>";
  for (int i = 0; i < 17'000; ++i) wide += "<td colspan=1000>";
  page.insert(page.find("</body>"), wide + "</table>");
  write_bytes(report, page);
  const std::string error = "tallyfold-cli: cannot read \"" + report +
                            "\": more table cells than the table reader's limit of 16777216 grid positions" +
                            testing::kMessageLineEnd;
  for (const auto& args : {std::vector<std::string>{"table", report},
                           std::vector<std::string>{"merge", "-o", dir.file("out.html"), report}}) {
    CliRun r = cli(dir, args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, error) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.html")));
  CliRun csv = cli(dir, {"csv", "-o", dir.file("out.csv"), report});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // Its one line is a statement's, wider than the CSV's columns: named.
  EXPECT_EQ(csv.err, "1 rows -> " + dir.file("out.csv") + testing::kMessageLineEnd + "note: " + report +
                         " is an account statement: its lines are written as read, but its columns are not the"
                         " CSV's headings (tallyfold-cli merge and xlsx read it)" +
                         testing::kMessageLineEnd);
}

// One trade and three empty rows: the merged report counted 2 trades (the
// empty rows, alike, were one "trade") and table printed three blank lines.
TEST(BadInput, RowsWithoutCellsAreNoTrades) {
  TempDir dir;
  const std::string report = dir.file("empty-rows.htm");
  std::string page = kStatement;
  page.insert(page.find("</table>"), "<tr></tr><tr>\n</tr><tr></tr>");
  write_bytes(report, page);
  CliRun table = cli(dir, {"table", report});
  EXPECT_EQ(table.status, 0) << table.err;
  // The labels and the one trade: two lines.
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2) << table.out;
  EXPECT_NE(table.out.find("\r\n1,2020-01-02 03:04:05,buy,"), std::string::npos) << table;
  CliRun merge = cli(dir, {"merge", "-o", dir.file("out.html"), report});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_NE(merge.out.find("\"rows\":1,"), std::string::npos) << merge;
  // The JSON writes a Windows path's back slashes escaped.
  std::string json_path;
  for (char c : report) json_path += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(merge.out.find("\"per_file_rows\":{\"" + json_path + "\":1}"), std::string::npos) << merge;
  EXPECT_NE(read_bytes(dir.file("out.html")).find("<strong>取引件数:</strong> 1</div>"), std::string::npos);
}

// 80,000 attributes on one tag of a 709 KB statement: each parser compared
// every attribute with those before it, more than a minute per parser. The
// page is refused after its scan, naming it and the limit.
TEST(BadInput, EightyThousandAttributesOnOneTagAreRefusedAtOnce) {
  TempDir dir;
  const std::string report = dir.file("attributes.htm");
  std::string page = kStatement, attributes;
  for (int i = 0; i < 80'000; ++i) attributes += " a" + std::to_string(i) + "=x";
  page.insert(page.find("</table>"), "<tr><td" + attributes + ">z</td></tr>");
  write_bytes(report, page);
  ASSERT_GT(page.size(), 700'000u);
  for (const auto& args : {std::vector<std::string>{"table", report},
                           std::vector<std::string>{"merge", "-o", dir.file("out.html"), report}}) {
    auto start = std::chrono::steady_clock::now();
    CliRun r = cli(dir, args, false, static_cast<int>(60 * kSlowdown));
    double seconds = testing::seconds_since(start);
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.err;
    EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + report +
                         "\": more attributes on its tags than the table reader's limit of 33554432 attribute pairs "
                         "for this page" +
                         testing::kMessageLineEnd)
        << args[0];
    EXPECT_LT(seconds, 5 * kSlowdown) << args[0];  // the parse took minutes
  }
}

// Amounts of 1.7e308 are numbers, but two of them add up beyond the largest
// one: the totals printed "inf" (the net adds commission, swap and taxes to
// the profit, so each of them counts). The report is refused instead, by
// name, alone or after another report, and no page is written.
TEST(BadInput, AmountsWhoseTotalOverflowsAreRefusedByName) {
  TempDir dir;
  const std::string big = "17" + std::string(307, '0');  // 1.7e308
  const std::string tiny_big = "1" + std::string(308, '0');  // 1e308
  // One line per entry: its commission, taxes, swap and profit.
  using Amounts = std::array<std::string, 4>;
  auto statement_with = [&](const std::string& name, const std::vector<Amounts>& lines) {
    std::string page = kStatement;
    std::string row = page.substr(page.find("<tr><td>1</td>"));
    row = row.substr(0, row.find("</tr>") + 5);
    const std::string amounts = "<td>0</td><td>0</td><td>0</td><td>1 000</td>";
    std::string rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string r = row;
      r.replace(r.find("<td>1</td>"), 10, "<td>" + std::to_string(100 + i) + "</td>");
      std::string cells;
      for (const std::string& a : lines[i]) cells += "<td>" + a + "</td>";
      r.replace(r.find(amounts), amounts.size(), cells);
      rows += r;
    }
    page.replace(page.find(row), row.size(), rows);
    write_bytes(dir.file(name), page);
    return dir.file(name);
  };
  const std::string alone =
      "its profits, commissions, swaps and taxes, counted by size, add up to more than the largest amount a "
      "total "
      "can hold";
  const std::string with_before =
      "its profits, commissions, swaps and taxes and those of the reports before it, counted by size, add up "
      "to more "
      "than the largest amount a total can hold";
  const std::string one = statement_with("one.htm", {{"0", "0", "0", big}});
  const std::string other = statement_with("other.htm", {{"0", "0", "0", "-" + big}});
  struct Case {
    std::vector<std::string> reports;
    std::string refused, reason;
  };
  std::vector<Case> cases = {
      {{statement_with("profits.htm", {{"0", "0", "0", big}, {"0", "0", "0", big}})}, "", alone},
      // Two commissions of -1e308: a net of -inf, a drawdown of inf.
      {{statement_with("commissions.htm",
                       {{"-" + tiny_big, "0", "0", "5"}, {"-" + tiny_big, "0", "0", "5"}})},
       "",
       alone},
      {{statement_with("taxes.htm", {{"0", big, "0", "5"}, {"0", big, "0", "5"}})}, "", alone},
      {{statement_with("swaps.htm", {{"0", "0", "-" + big, "5"}, {"0", "0", big, "5"}})}, "", alone},
      // A net of 0 on one line, but its parts add up beyond the range by size.
      {{statement_with("one_line.htm", {{"-" + big, "0", "0", big}})}, "", alone},
      // +1.7e308 and -1.7e308 sum to 0, but one bound by size covers every
      // total at once (running, per symbol, drawdown), so it is refused.
      {{one, other}, other, with_before},
      {{one, statement_with("swap_after.htm", {{"0", "0", big, "5"}})},
       dir.file("swap_after.htm"),
       with_before},
  };
  const std::string out = dir.file("out.html");
  for (Case& c : cases) {
    if (c.refused.empty()) c.refused = c.reports.front();
    SCOPED_TRACE(c.refused);
    std::vector<std::string> args = {"merge", "-o", out};
    args.insert(args.end(), c.reports.begin(), c.reports.end());
    CliRun r = cli(dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "tallyfold-cli: cannot read \"" + c.refused + "\": " + c.reason + testing::kMessageLineEnd);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // One such amount alone is shown in full, and a total within range too.
  for (const std::string& report :
       {one, statement_with("commission.htm", {{"-" + big, "0", "0", "5"}, {"0", "0", "0", "7"}})}) {
    SCOPED_TRACE(report);
    CliRun r = cli(dir, {"merge", "-o", out, report});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_bytes(out);
    for (std::string_view word : {"inf", "nan"}) {
      EXPECT_EQ(page.find(word), std::string::npos) << word;
      EXPECT_EQ(r.out.find(word), std::string::npos) << word << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("\"net_profit\":null"), std::string::npos) << r.out;
  }
  EXPECT_NE(read_bytes(out).find("<strong>総損益:</strong> 12.00"), std::string::npos);
  ASSERT_EQ(cli(dir, {"merge", "-o", out, one}).status, 0);
  EXPECT_NE(read_bytes(out).find("<strong>総損益:</strong> 169,999,999,999,999,993,883,079,578,865,"),
            std::string::npos);
}

// A number beyond the range of numbers ("1e309") in a statement's number
// column was read as missing: the trade's profit went without a word. Its
// report is refused by name, the column, the text and the ticket named, by
// every command that reads the numbers.
TEST(BadInput, NumbersBeyondTheRangeAreRefusedNamingTheTicket) {
  TempDir dir;
  struct Case {
    std::string from, to, reason;
  } cases[] = {
      {"<td>1 000</td>", "<td>1e309</td>", "the Profit \"1e309\" of ticket 1 is beyond the range of numbers"},
      {"<td>1 000</td>", "<td>-1 000e400</td>",
       "the Profit \"-1 000e400\" of ticket 1 is beyond the range of numbers"},
      {"<td>0.10</td>", "<td>1e999</td>", "the Size \"1e999\" of ticket 1 is beyond the range of numbers"},
      {"<td>1.2</td>", "<td>9e9999</td>",
       "the Close Price \"9e9999\" of ticket 1 is beyond the range of numbers"},
      {"<td>0</td><td>0</td><td>0</td><td>1 000", "<td>-2e308</td><td>0</td><td>0</td><td>1 000",
       "the Commission \"-2e308\" of ticket 1 is beyond the range of numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string page = kStatement;
    ASSERT_NE(page.find(c.from), std::string::npos);
    page.replace(page.find(c.from), c.from.size(), c.to);
    const std::string report = dir.file("statement.htm");
    write_bytes(report, page);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"table", report}, {"merge", "-o", dir.file("out.html"), report}}) {
      CliRun r = cli(dir, args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.err,
                "tallyfold-cli: cannot read \"" + report + "\": " + c.reason + testing::kMessageLineEnd)
          << args[0];
      EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.html")));
  }
}

TEST(BadInput, APageAboveTheParsersLimitIsAnError) {
  TempDir dir;
  std::string report = dir.file("huge.htm");
  {
    std::ofstream out(report, std::ios::binary);
    out << "<table>";
  }
  // Sparse, and so large that even as UTF-16 it would be over the limit: it
  // is refused before it is read.
  std::filesystem::resize_file(report, std::uintmax_t{2} * 2147483647 + 2);
  for (const auto& args : {std::vector<std::string>{"table", report},
                           std::vector<std::string>{"merge", "-o", dir.file("out.html"), report}}) {
    CliRun r = cli(dir, args, false, static_cast<int>(120 * kSlowdown));
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot read \"" + report + "\": larger than the HTML parsers' limit of 2147483646 bytes"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.html")));
}

#if !defined(_WIN32) && !defined(TALLYFOLD_UNDER_ASAN)
// Workbooks of a few kilobytes that hold millions of cells, long texts or a
// long text shown by a thousand cells: each command reads them within 25
// times their size and 100 MB of memory (peak resident, measured by
// /usr/bin/time), whether it reads them or refuses them for their size. A
// limit on the address space keeps a run that would take far more from
// taking the machine's memory. (The address sanitizer's own memory would
// be measured too: not under it.)
TEST(BadInput, HostileWorkbooksStayWithinTheirMemory) {
  TempDir dir;
  const std::string mib(1 << 20, 'x');
  const std::string huge_string = "<sst><si><t>" + mib + "</t></si></sst>";
  auto text = [](std::string_view t) {
    return "<c t=\"inlineStr\"><is><t>" + std::string(t) + "</t></is></c>";
  };
  auto number = [](std::string_view n) { return "<c><v>" + std::string(n) + "</v></c>"; };
  const std::string labels = "<row>" + text("Time") + text("Deal") + text("Symbol") + text("Type") +
                             text("Direction") + text("Volume") + text("Price") + text("Order") +
                             text("Commission") + text("Swap") + text("Profit") + text("Balance") +
                             text("Comment") + "</row>";
  // Deals of the `directions` given; `symbol` and `comment` are their cells.
  auto deals = [&](const std::string& symbol, const std::string& comment,
                   std::vector<const char*> directions = {"in", "out"}) {
    std::string rows;
    for (const char* direction : directions)
      rows += "<row>" + text("2024.01.02 10:00:00") + number("7") + symbol + text("buy") + text(direction) +
              number("1") + number("1.1") + number("8") + number("0") + number("0") + number("1") +
              number("100") + comment + "</row>";
    return rows;
  };
  const std::string shared = "<c t=\"s\"><v>0</v></c>";
  const std::string shared_comment = deals(text("EURUSD"), shared), shared_symbol = deals(shared, text("c")),
                    small_deals = deals(text("EURUSD"), text("c")),
                    closing_deal = deals(text("EURUSD"), text("c"), {"out"});
  const std::string cells_row = [&] {
    std::string row = "<row>";
    for (int i = 0; i < 1000; ++i) row += number("1");
    return row + "</row>";
  }();
  const std::string long_inline = text(mib);
  using Pieces = std::vector<testing::ZipWriter::Piece>;
  struct Case {
    std::string name, shared_strings;
    Pieces rows;
    std::string refusal;  // the start of the reason; empty: read
  };
  const std::vector<Case> cases = {
      // A thousand cells show one string of 1 MiB: it is read once.
      {"shared-comment.xlsx", huge_string, Pieces{{labels}, {shared_comment, 500}}, ""},
      // Each deal would copy it: refused.
      {"shared-symbol.xlsx", huge_string, Pieces{{labels}, {shared_symbol, 500}},
       "the workbook's deals take more than "},
      {"many-cells.xlsx", "", Pieces{{cells_row, 10000}}, "the workbook's rows take more than "},
      {"long-inline-strings.xlsx", "", Pieces{{"<row>"}, {long_inline, 400}, {"</row>"}},
       "the workbook's rows take more than "},
      {"many-deals.xlsx", "", Pieces{{labels}, {small_deals, 200000}}, "the workbook's rows take more than "},
      // As many deals as the limits let through are read, each closing one
      // a trade.
      {"deals.xlsx", "", Pieces{{labels}, {small_deals, 20000}}, ""},
      {"closing-deals.xlsx", "", Pieces{{labels}, {closing_deal, 50000}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ZipWriter zip(true);
    testing::add_workbook_parts(zip, {.shared_strings = c.shared_strings});
    Pieces sheet = c.rows;
    sheet.insert(sheet.begin(), {"<worksheet><sheetData>"});
    sheet.push_back({"</sheetData></worksheet>"});
    zip.add("xl/worksheets/sheet1.xml", sheet);
    const std::string path = dir.file(c.name), bytes = zip.finish();
    ASSERT_LT(bytes.size(), 1u << 20);
    write_bytes(path, bytes);
    const std::uintmax_t limit_kb = (25 * bytes.size() + (100u << 20)) / 1024;
    for (const std::vector<std::string>& args : commands_for(dir, path)) {
      const std::string peak = dir.file("peak.txt");
      CliRun r = testing::run_cli(dir, args,
                                  "ulimit -v " + std::to_string(4 * limit_kb + (1u << 20)) +
                                      "; /usr/bin/time -f %M -o " + shell_quote(peak) + " ");
      if (c.refusal.empty()) {
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
      } else {
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(r.err.starts_with("tallyfold-cli: cannot read \"" + path + "\": " + c.refusal)) << r.err;
      }
      // The peak is time's last line (a failed run's status comes before).
      std::string times = read_bytes(peak);
      while (!times.empty() && times.back() == '\n') times.pop_back();
      ASSERT_FALSE(times.empty()) << "no peak measured: " << r.err;
      EXPECT_LE(std::stoull(times.substr(times.rfind('\n') + 1)), limit_kb) << args[0] << ": " << r.err;
    }
  }
}
#endif

}  // namespace
}  // namespace tallyfold
