// How the command line's text reaches a Windows console: as UTF-16 only
// where the handle is a console, so that a redirected run keeps its UTF-8
// bytes (windows/compare_cli.sh compares those with the Linux build's).
#include "cli/console.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/win32_text.hpp"
#include "test_support.hpp"

namespace tallyfold::cli {
namespace {

using testing::TempDir;

// Files, pipes and the NUL device are no consoles, though NUL is a
// character device as a console is.
TEST(Console, OnlyAConsoleGetsText) {
  TempDir dir;
  HANDLE file = CreateFileW(engine::win32::widen(dir.file("out.txt")).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
  for (HANDLE h : {file, read_end, write_end, nul}) EXPECT_FALSE(is_console(h));
  EXPECT_FALSE(is_console(nullptr));
  EXPECT_FALSE(is_console(INVALID_HANDLE_VALUE));
  for (HANDLE h : {file, read_end, write_end, nul}) CloseHandle(h);
}

// UTF-8 as UTF-16, a character beyond the first plane as its surrogate
// pair; what is not UTF-8 shows as U+FFFD rather than being lost.
TEST(Console, TextIsTheUtf16OfTheBytes) {
  struct Case {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"", L""},
      {"3 rows -> all.csv\n", L"3 rows -> all.csv\n"},
      {"#,時間,取引種別\r\n", L"#,\u6642\u9593,\u53D6\u5F15\u7A2E\u5225\r\n"},
      {"\"C:\\取引\\存在しない.htm\"", L"\"C:\\\u53D6\u5F15\\\u5B58\u5728\u3057\u306A\u3044.htm\""},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"a\xFFz", L"a\xFFFDz"},
      {"\xE5\xAD", L"\xFFFD"},
  };
  for (const Case& c : cases) EXPECT_TRUE(console_text(c.bytes) == c.text) << c.bytes;
}

}  // namespace
}  // namespace tallyfold::cli
