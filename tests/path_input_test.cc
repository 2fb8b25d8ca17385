#include "app/path_input.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "test_support.hpp"

namespace {

using tallyfold::app::_ensure_csv_ext;
using tallyfold::app::_parse_paths;
using tallyfold::app::file_name_of;
using tallyfold::app::is_pasted_list;
using tallyfold::app::one_per_line;
using tallyfold::testing::native;
using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

// Replaces every "{d}" in `pattern` by `dir`.
std::string expand(std::string pattern, const std::string& dir) {
  for (std::size_t pos; (pos = pattern.find("{d}")) != std::string::npos;) pattern.replace(pos, 3, dir);
  return pattern;
}

// A folder with a.htm .. d.htm, a sub-folder, files whose names hold the
// list separators and (not on Windows, where "|" and a quote are no
// characters of a file name) ones whose names hold "|" or quotes; the
// working directory is the folder while the test runs, for the relative
// cases.
class ParsePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "x,y.htm", "5y_one(1,2,3,5,8).htm", "e.htm", " f.htm"}) {
      write_bytes(dir_.file(name), "<html></html>");
    }
#ifndef _WIN32
    write_bytes(dir_.file("\"e.htm\""), "<html></html>");
    write_bytes(dir_.file("p;q|r.htm"), "<html></html>");
#endif
    std::filesystem::create_directory(dir_.path() / "sub");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(ParsePathsTest, SeparatorsQuotesAndExistence) {
  struct Case {
    const char* input;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"", {}},
      // Four reports, the first in double quotes, every separator mixed in.
      {"\"{d}/a.htm\",{d}/b.htm|{d}/c.htm\n{d}/d.htm;", {"{d}/a.htm", "{d}/b.htm", "{d}/c.htm", "{d}/d.htm"}},
      {"{d}/a.htm\r\n{d}/b.htm\r{d}/c.htm", {"{d}/a.htm", "{d}/b.htm", "{d}/c.htm"}},
      // Pieces of blanks or of quotes alone vanish.
      {"   ;\"\";'';\"'\";\t\u3000;{d}/a.htm", {"{d}/a.htm"}},
      // The trimmed set includes tabs, no-break and ideographic spaces.
      {"\u3000\t{d}/a.htm \u00a0\r\n", {"{d}/a.htm"}},
      // A line that names an existing file as a whole, trimmed and
      // unquoted, is kept whole whatever separators its name holds.
      {"\"{d}/x,y.htm\"", {"{d}/x,y.htm"}},
      {"x,y.htm", {"x,y.htm"}},
      {" '{d}/5y_one(1,2,3,5,8).htm'\t\r\n{d}/a.htm", {"{d}/5y_one(1,2,3,5,8).htm", "{d}/a.htm"}},
      {"{d}//x,y.htm", {"{d}/x,y.htm"}},
      // Any other line is cut, and quotes protect nothing there.
      {"{d}/x,y.htm,{d}/a.htm", {"{d}/a.htm"}},
      {"\"{d}/x,y.htm\";{d}/b.htm", {"{d}/b.htm"}},
      {"{d}/a.htm,{d}/b.htm", {"{d}/a.htm", "{d}/b.htm"}},
      // Double quotes around single quotes: both go.
      {"\"'e.htm'\"", {"e.htm"}},
      // A blank that only quote removal exposes stays.
      {"\" f.htm\"", {" f.htm"}},
      {"\" {d}/a.htm\"", {}},
      // Normalised form; folders pass; duplicates stay; missing ones drop.
      {"{d}//sub/./", {"{d}/sub"}},
      {"./a.htm|a.htm", {"a.htm", "a.htm"}},
      {"{d}/nope.htm;{d}/b.htm;{d}/nope/", {"{d}/b.htm"}},
  };
#ifndef _WIN32
  // Whole-line names holding ";" and "|".
  cases.push_back({" '{d}/5y_one(1,2,3,5,8).htm'\t\r\n{d}/p;q|r.htm\r{d}/a.htm",
                   {"{d}/5y_one(1,2,3,5,8).htm", "{d}/p;q|r.htm", "{d}/a.htm"}});
  // Single quotes around double quotes keep them.
  cases.push_back({"'\"e.htm\"'", {"\"e.htm\""}});
  // A leading pair of slashes stays, as POSIX allows.
  cases.push_back({"/{d}/a.htm", {"/{d}/a.htm"}});
#endif
  for (const Case& c : cases) {
    std::string input = expand(c.input, dir_.text());
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) expected.push_back(native(expand(e, dir_.text())));
    EXPECT_EQ(_parse_paths(input), expected) << "input: " << input;
  }
}

TEST(PastedList, OnlyMultiCharacterInsertsWithASeparator) {
  const std::pair<const char*, bool> cases[] = {
      {"/tmp/a.htm\n/tmp/b.htm", true},
      {"a,b", true},
      {"a;", true},
      {"|b", true},
      {"\r\n", true},
      {"\na", true},
      // One character typed or Return pressed; a single pasted path; text
      // composed by an input method (several characters, one change).
      {"a", false},
      {"\n", false},
      {",", false},
      {"", false},
      {"/tmp/a.htm", false},
      {"日本語", false},
      {"日\n", true},
  };
  for (const auto& [inserted, expected] : cases) EXPECT_EQ(is_pasted_list(inserted), expected) << inserted;
}

TEST_F(ParsePathsTest, DroppedPathsWithBytesAsCharacters) {
  using tallyfold::app::dropped_path;
  write_bytes(dir_.file("名前.htm"), "<html></html>");
  write_bytes(dir_.file("Ã©.htm"), "<html></html>");
  const std::string d = dir_.path().string();
  // "名前" percent-encoded, each byte turned into a character.
  std::string mangled = d + "/\u00e5\u0090\u008d\u00e5\u0089\u008d.htm";
  const std::pair<std::string, std::string> cases[] = {
      {mangled, d + "/名前.htm"},
      {d + "/名前.htm", d + "/名前.htm"},
      {d + "/a.htm", d + "/a.htm"},
      // A name that exists as given stays, even when its bytes read as
      // another existing name ("Ã©" as UTF-8 bytes is "é").
      {d + "/Ã©.htm", d + "/Ã©.htm"},
      // Nothing exists either way: as given.
      {d + "/\u00e5\u0090\u008d.htm", d + "/\u00e5\u0090\u008d.htm"},
  };
  for (const auto& [dropped, expected] : cases) EXPECT_EQ(dropped_path(dropped), expected) << dropped;
}

// The list written back into the report box: LF between the paths, none
// after the last, a path with separators of its own kept whole.
TEST(OnePerLine, LfBetweenThePathsAndNoneAfter) {
  EXPECT_EQ(one_per_line({}), "");
  EXPECT_EQ(one_per_line({"a.htm"}), "a.htm");
  EXPECT_EQ(one_per_line({"a.htm", "b, c.htm", "d/e.htm"}), "a.htm\nb, c.htm\nd/e.htm");
}

TEST(EnsureCsvExt, Suffixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"merged", "merged.csv"},
      {"merged.txt", "merged.csv"},
      {"MERGED.CSV", "MERGED.CSV"},
      {"report.Csv", "report.Csv"},
      {"a.tar.gz", "a.tar.csv"},
      {".csv", ".csv.csv"},
      {"merged.", "merged..csv"},
      {"a.b.", "a.b..csv"},
      {"a.csvx", "a.csv"},
      {"out/", "out.csv"},
      {"dir/sub//", "dir/sub.csv"},
      {"dir.v1/name", "dir.v1/name.csv"},
      {"./x//y.Csv", "x/y.Csv"},
      {"/tmp/a b/名前.html", "/tmp/a b/名前.csv"},
      // ".." stays a component, and its dots don't start a suffix.
      {"a/..", "a/...csv"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(_ensure_csv_ext(input), native(expected)) << input;
}

TEST(EnsureCsvExt, EmptyFinalComponentFails) {
  for (const char* input : {"/", "//", "", ".", "./"}) {
    EXPECT_THROW(_ensure_csv_ext(input), std::invalid_argument) << input;
  }
}

// The short name of a report in the progress window.
TEST(FileNameOf, TheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/a b/名前.htm", "名前.htm"},
      {"report.htm", "report.htm"},
      {"/tmp/dir/", ""},
      {"", ""},
#ifdef _WIN32
      {"C:\\取引\\r.htm", "r.htm"},
      {"C:r.htm", "r.htm"},
      {"C:\\a/b.htm", "b.htm"},
#else
      {"a\\b.htm", "a\\b.htm"},
#endif
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
}

}  // namespace
