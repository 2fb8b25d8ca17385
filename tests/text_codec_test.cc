// Page decoding (UTF-8, strict CP932, ISO-8859-1) and UTF-8 writing.
#include "engine/text_codec.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::read_bytes;
using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

TEST(DecodeCp932, FollowsWindowsTable) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> text;
  } cases[] = {
      {"\x5c\x7e", "\\~"},                         // ASCII stays ASCII (no yen sign, no overline)
      {"\x81\x5f", "\uff3c"},                      // full-width reverse solidus
      {"\x81\x60", "\uff5e"},                      // full-width tilde, not the wave dash
      {"\x81\x91", "\uffe0"},                      // cent sign
      {"\x81\x7c", "\uff0d"},                      // full-width hyphen-minus
      {"\x87\x40", "\u2460"},                      // NEC row 13: circled one
      {"\xed\x40", "\u7e8a"},                      // NEC-selected IBM extension
      {"\xfa\x40", "\u2170"},                      // IBM extension: small roman one
      {"\xf0\x40", "\ue000"},                      // user-defined area
      {"\x91\xb9\x89\x76", "損益"},
      {"\xa1\xdf", "\uff61\uff9f"},                // half-width katakana
      {"\x80\xa0\xfd\xfe\xff", "\u0080\uf8f0\uf8f1\uf8f2\uf8f3"},
      {"", ""},
      {"\x81", std::nullopt},          // lead byte at the end
      {"\x81\x20", std::nullopt},      // invalid trail byte
      {"\x81\x7f", std::nullopt},
      {"\x85\x40", std::nullopt},      // undefined code
      {"\x81\xad", std::nullopt},      // undefined code in a defined row
      {"ok\x82", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = decode_cp932(c.bytes);
    if (!c.text) {
      EXPECT_FALSE(got.has_value()) << ::testing::PrintToString(c.bytes);
    } else {
      ASSERT_TRUE(got.has_value()) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(*got, *c.text) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(ReadTextSafely, FirstEncodingThatTakesEveryByte) {
  TempDir dir;
  struct Case {
    std::string_view bytes, text;
  } cases[] = {
      {"\xef\xbb\xbf<p>a</p>\r\n", "\ufeff<p>a</p>\r\n"},  // BOM stays, CR LF stays
      {"<td>\x91\xb9\x89\x76</td>\r\n", "<td>損益</td>\r\n"},  // CP932
      {"caf\xe9 \x81\x20", "caf\u00e9 \u0081 "},             // neither: ISO-8859-1
      {"\xe6\x90\x8d", "\u640d"},                            // valid UTF-8 wins over CP932
      {"", ""},
      // A UTF-16 byte-order mark decides first (what Notepad saves as
      // "Unicode"); the mark reads as U+FEFF.
      {std::string_view("\xff\xfe<\0p\0>\0\x0d\x6a\r\0\n\0", 14), "\ufeff<p>\u6a0d\r\n"},
      {std::string_view("\xfe\xff\0<\x6a\x0d\xd8\x3d\xde\x00", 10), "\ufeff<\u6a0d\U0001f600"},
      // Invalid UTF-16 (odd length, lone surrogate) goes on to the other
      // encodings: here CP932, where FF FE are single bytes and D8 is a
      // half-width katakana.
      {std::string_view("\xff\xfe" "a\0b", 5), std::string_view("\uf8f3\uf8f2" "a\0b", 9)},
      {std::string_view("\xff\xfe\x00\xd8x\0", 6), std::string_view("\uf8f3\uf8f2\0\uff98x\0", 12)},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("page.htm");
    write_bytes(path, c.bytes);
    EXPECT_EQ(_read_text_safely(path), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ReadTextSafely, FailureNamesPathAndReason) {
  TempDir dir;
  std::string missing = dir.file("missing.htm");
  try {
    _read_text_safely(missing);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), missing);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    EXPECT_FALSE(e.reason().empty());
  }
  EXPECT_THROW(_read_text_safely(dir.path().string()), FileError);  // a folder
}

TEST(WriteTextUtf8, CreatesFoldersAndWritesTextAsIs) {
  TempDir dir;
  std::string path = dir.file("a/b/out.htm");
  const std::string text = "\ufeff<p>損益</p>\nline\r\nend";
  _write_text_utf8(path, text);
#ifdef _WIN32
  EXPECT_EQ(read_bytes(path), "\xef\xbb\xbf<p>損益</p>\r\nline\r\nend");
#else
  EXPECT_EQ(read_bytes(path), text);  // no BOM added, line ends unchanged
#endif
  _write_text_utf8(path, "short");
  EXPECT_EQ(read_bytes(path), "short");  // replaces the old file
  _write_text_utf8(dir.file("plain.htm"), "x");  // folder exists already
  EXPECT_EQ(read_bytes(dir.file("plain.htm")), "x");
}

TEST(WriteTextUtf8, FailureNamesPath) {
  TempDir dir;
  write_bytes(dir.file("file"), "x");
#ifdef _WIN32
  const std::string not_a_folder = engine::win32::system_reason(ERROR_ALREADY_EXISTS);
#else
  const std::string not_a_folder = std::strerror(ENOTDIR);
#endif
  struct Case {
    std::string target, action, path, reason;
  } cases[] = {
      // A file where a folder must be: the folder that can't be made is named.
      {dir.file("file/sub/out.htm"), "cannot create folder", dir.file("file"), not_a_folder},
      // A folder where the file must be.
      {dir.text(), "cannot write", dir.text(), testing::reason_is_folder()},
  };
  for (const auto& c : cases) {
    try {
      _write_text_utf8(c.target, "t");
      ADD_FAILURE() << "no error for " << c.target;
    } catch (const FileError& e) {
      EXPECT_EQ(e.action(), c.action) << c.target;
      EXPECT_EQ(e.path(), c.path) << c.target;
      EXPECT_EQ(e.reason(), c.reason) << c.target;
      EXPECT_EQ(std::string(e.what()), c.action + " \"" + c.path + "\": " + c.reason);
    }
  }
  EXPECT_EQ(read_bytes(dir.file("file")), "x");
}

TEST(WindowsLineEndings, OnlyBareLineFeedsChange) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"\n", "\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r\r\n", "\r\r\n"},
      {"\r", "\r"},
      {"x\n\r\n\ny", "x\r\n\r\n\r\ny"},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_line_endings(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tallyfold::engine
