// Bad input through the command line, for each of its three commands: every
// case ends either in a correct result or in exit status 1 with a message
// that names the path and the reason; never a crash or a hang, and a good
// output file that stood before a failed read is left as it was.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tallyfold {
namespace {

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
  cases.push_back({"/dev/full", "No space left on device", false});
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
    EXPECT_NE(table.out.find("eurusd"), std::string::npos) << name;
    CliRun merge = cli(dir, {"merge", "-o", report + ".merged.html", report});
    EXPECT_EQ(merge.status, 0) << name << "\n" << merge.err;
    EXPECT_NE(merge.out.find("\"rows\":1"), std::string::npos) << merge.out;
  }
#ifndef _WIN32
  EXPECT_EQ(dir.file(names.back()).size(), 4000u);
#endif
}

}  // namespace
}  // namespace tallyfold
