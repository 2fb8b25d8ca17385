/*
 * Checks normalize_path against tables of input and expected text, once per path style, so both
 * styles are tested on any platform.
 */
#include "engine/paths.hpp"

#include <gtest/gtest.h>

namespace tallyfold::engine {
namespace {

struct PathCase {
  std::string_view in, out;
};

TEST(NormalizePath, PosixStyle) {
  // Two leading slashes stay but three or more become one, as POSIX has it. A ".." is kept,
  // because dropping "a/.." changes the target when a is a symbolic link.
  const PathCase cases[] = {
      {"a/b", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/b/", "a/b"},
      {"/", "/"},
      {"///", "/"},
      {"//srv/share", "//srv/share"},
      {"///srv//x", "/srv/x"},
      {"a/../b", "a/../b"},
      {"../x", "../x"},
      {".", "."},
      {"./", "."},
      {"a\\b", "a\\b"},
      {"Report.HTM", "Report.HTM"},
      {"/tmp/レポート/x.htm", "/tmp/レポート/x.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in, PathStyle::Posix), c.out) << c.in;
}

TEST(NormalizePath, WindowsStyle) {
  // "C:" and "C:a" are relative to the drive's current folder, so no backslash may be added after
  // the colon.
  const PathCase cases[] = {
      {"C:/a/b", "C:\\a\\b"},
      {"C:\\a\\\\b\\", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"c:", "c:"},
      {"C:a\\.\\b", "C:a\\b"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"//srv/share/", "\\\\srv\\share"},
      {"\\\\\\srv\\x", "\\srv\\x"},
      {"\\\\", "\\"},
      {"\\a\\..\\b", "\\a\\..\\b"},
      {".\\x", "x"},
      {"a/", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in, PathStyle::Windows), c.out) << c.in;
}

}  // namespace
}  // namespace tallyfold::engine
