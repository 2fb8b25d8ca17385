#include "app/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/errors.hpp"

namespace {

using tallyfold::app::describe_failure;
using tallyfold::app::system_message_for_user;
using tallyfold::engine::FileError;

#ifndef _WIN32
// The reasons in the user's language from glibc's messages (error_text-posix.cc).

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    // The old value is copied before the change, since setenv may invalidate the pointer. An unset
    // variable is kept as nullopt, distinct from one set to empty text.
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Undone newest first, so a name set twice ends at its first value: from 1, setting 2 and then
    // 3 saves 1 and 2, and restores 2 and then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A Japanese user: the system's reasons come in Japanese (glibc's own
// translations), whatever the locale the tests run in.
class JapaneseUser : public ::testing::Test {
 protected:
  void SetUp() override {
    // gettext ignores LANGUAGE under the plain "C" locale, so a locale with another name is needed
    // for "ja" to count.
    env_.set("LC_ALL", "C.UTF-8");
    env_.set("LANGUAGE", "ja");
    // Text equal to strerror's means no translation was found; the skip in SetUp then keeps the
    // test body from running.
    if (system_message_for_user(ENOTDIR) == std::strerror(ENOTDIR)) {
      GTEST_SKIP() << "glibc's Japanese messages are missing (libc-l10n)";
    }
  }
  // Each test gets its own fixture object, so the environment is restored after every test,
  // skipped ones included.
  ScopedEnv env_;
};

TEST_F(JapaneseUser, FileErrorsInJapaneseWords) {
  struct Case {
    FileError error;
    const char* description;
  };
  const Case cases[] = {
      {FileError("cannot write", "/tmp/a/out.csv", std::strerror(ENOTDIR), ENOTDIR),
       "\"/tmp/a/out.csv\" に書き込めません：ディレクトリではありません"},
      {FileError("cannot read", "レポート.htm", std::strerror(ENOENT), ENOENT),
       "\"レポート.htm\" を読み込めません：そのようなファイルやディレクトリはありません"},
      {FileError("cannot create folder", "/x", std::strerror(EACCES), EACCES),
       "フォルダー \"/x\" を作成できません：許可がありません"},
      // An operation the window has no words for still names the path.
      {FileError("cannot frobnicate", "p", std::strerror(EIO), EIO), "\"p\" を処理できません：入力/出力エラーです"},
      // The program's own refusals in Japanese, their path or number kept;
      // a reason it has no words for is shown as given.
      {FileError("cannot read", "/dev/fifo", "not a regular file"), "\"/dev/fifo\" を読み込めません：通常のファイルではありません"},
      {FileError("cannot write", "a.csv", "it is the same file as the report \"./a.csv\""),
       "\"a.csv\" に書き込めません：レポート \"./a.csv\" と同じファイルです"},
      {FileError("cannot read", "big.htm", "larger than the HTML parsers' limit of 2147483646 bytes"),
       "\"big.htm\" を読み込めません：HTML の解析の上限（2147483646 バイト）を超えています"},
      {FileError("cannot read", "p", "out of memory"), "\"p\" を読み込めません：メモリーが足りません"},
      {FileError("cannot read", "r.htm", "the MT5 report is cut short"),
       "\"r.htm\" を読み込めません：MT5 のレポートが途中で切れています"},
      {FileError("cannot read", "b.xlsx", "the workbook is not an MT5 report"),
       "\"b.xlsx\" を読み込めません：ブックは MT5 のレポートではありません"},
      {FileError("cannot read", "b.xlsx", "a part of the workbook inflates beyond 512 MiB"),
       "\"b.xlsx\" を読み込めません：ブックの中身が展開すると上限（512 MiB）を超えます"},
      {FileError("cannot read", "b.xlsx", "the workbook's rows take more than 33554432 bytes of memory"),
       "\"b.xlsx\" を読み込めません：ブックの行が使うメモリーが上限（33554432 バイト）を超えます"},
      {FileError("cannot read", "b.xlsx", "the workbook's deals take more than 33554432 bytes of memory"),
       "\"b.xlsx\" を読み込めません：ブックの約定が使うメモリーが上限（33554432 バイト）を超えます"},
      {FileError("cannot read", "r.htm", "the time of deal 12345 can't be read"),
       "\"r.htm\" を読み込めません：約定 12345 の時刻が読み取れません"},
      {FileError("cannot read", "p", "some reason"), "\"p\" を読み込めません：some reason"},
      {FileError("cannot read", "p", "it is the same file as the report"), "\"p\" を読み込めません：it is the same file as the report"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_failure(c.error), c.description) << c.error.what();
}

TEST(ErrorText, TheReasonFollowsTheUsersLanguage) {
  ScopedEnv env;
  // LC_ALL overrides LANG and the other LC_ variables, and LANGUAGE is removed so that the
  // tester's own setting can't choose the language.
  env.set("LC_ALL", "C");
  env.set("LANGUAGE", nullptr);
  EXPECT_EQ(system_message_for_user(ENOTDIR), "Not a directory");
  // Only the system's reason follows the locale; the sentence around it is Japanese even here.
  EXPECT_EQ(describe_failure(FileError("cannot write", "o", "Not a directory", ENOTDIR)),
            "\"o\" に書き込めません：Not a directory");
}

#endif

TEST(ErrorText, TheEnglishMessageStaysForTheCommandLine) {
  FileError e("cannot write", "/tmp/a/out.csv", "Not a directory", ENOTDIR);
  // what() joins the action, the quoted path and the reason, and leaves the code out.
  EXPECT_STREQ(e.what(), "cannot write \"/tmp/a/out.csv\": Not a directory");
  EXPECT_EQ(e.code(), ENOTDIR);
  EXPECT_EQ(e.action(), "cannot write");
}

// A file open in another program and a folder named as a file read as what
// the user can mend, in the window (after the path, whatever the operation
// and the system's words) and on the command line; the system's reason and
// code stay in the error.
TEST(ErrorText, ProblemsTheUserCanMendAreNamedAsThat) {
  using tallyfold::engine::FileProblem;
  struct Case {
    FileError error;
    const char* window;
    const char* command_line;
  };
  const Case cases[] = {
      {FileError("cannot write", "C:\\取引\\all.csv", "Sharing violation.", 32, FileProblem::in_use),
       "\"C:\\取引\\all.csv\" はほかのプログラム（Excel など）で開かれています。閉じてからもう一度お試しください。",
       "cannot write \"C:\\取引\\all.csv\": it is open in another program; close it there and try again"},
      {FileError("cannot read", "a.htm", "Lock violation.", 33, FileProblem::in_use),
       "\"a.htm\" はほかのプログラム（Excel など）で開かれています。閉じてからもう一度お試しください。",
       "cannot read \"a.htm\": it is open in another program; close it there and try again"},
      {FileError::folder("cannot write", "/tmp/out.csv"), "\"/tmp/out.csv\" はフォルダーです。ファイルを指定してください。",
       "cannot write \"/tmp/out.csv\": it is a folder, not a file"},
      {FileError::folder("cannot read", "レポート"), "\"レポート\" はフォルダーです。ファイルを指定してください。",
       "cannot read \"レポート\": it is a folder, not a file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_failure(c.error), c.window);
    EXPECT_STREQ(c.error.what(), c.command_line);
  }
  EXPECT_EQ(cases[0].error.reason(), "Sharing violation.");
  EXPECT_EQ(cases[0].error.code(), 32);
}

TEST(ErrorText, OtherFailures) {
  // The same words as for a FileError whose reason is "out of memory".
  EXPECT_EQ(describe_failure(std::bad_alloc()), "メモリーが足りません");
  // This exception's message is already worded for the user and comes through unchanged.
  EXPECT_EQ(describe_failure(std::invalid_argument("出力先にファイル名がありません：\"/\"")),
            "出力先にファイル名がありません：\"/\"");
}

}  // namespace
