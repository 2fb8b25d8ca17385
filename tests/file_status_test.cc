// The file-system questions (file_status, check_output_target,
// create_directories, path_exists): folders made, paths that exist, a file
// known whatever its spelling, and the targets an output may have.
#include "engine/file_status.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/file_replace.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::TempDir;

TEST(FileQuestions, CreateDirectoriesMakesEveryMissingLevel) {
  TempDir dir;
  std::string deep = dir.file("a/b/c");
  create_directories(deep);
  create_directories(deep);  // existing folders are fine
  EXPECT_TRUE(std::filesystem::is_directory(testing::fs_path(deep)));
  write_file(dir.file("f"), "x");
  // "f" is a regular file, so no folder can be made beneath it, and the failure must surface as a
  // FileError.
  EXPECT_THROW(create_directories(dir.file("f/g")), FileError);
}

TEST(FileQuestions, PathExists) {
  TempDir dir;
  // The file is empty on purpose: existing must not depend on having any bytes.
  write_file(dir.file("f"), "");
  EXPECT_TRUE(path_exists(dir.file("f")));
  EXPECT_TRUE(path_exists(dir.text()));
  EXPECT_FALSE(path_exists(dir.file("g")));
  EXPECT_FALSE(path_exists(""));
  // The length 3 keeps the NUL inside the name. Cut at the NUL it would be asked as "a", a
  // different path; the answer must be false, with no exception.
  EXPECT_FALSE(path_exists(std::string("a\0b", 3)));
}

TEST(FileQuestions, CheckOutputTarget) {
  TempDir dir;
  write_file(dir.file("r.htm"), "r");
  write_file(dir.file("other.csv"), "o");
  // "x.htm" is never created and stands first, so a report that does not exist must neither raise
  // an error nor end the search before "r.htm" is compared.
  const std::vector<std::string> reports = {dir.file("x.htm"), dir.file("r.htm")};
  struct Case {
    std::string output;
    std::string reason;  // empty: accepted
  };
  // The "/./" spelling shows that the report is matched as a file and not as text. The reason
  // quotes the report as the list spells it, while the error's path keeps the output's own
  // spelling.
  std::vector<Case> cases = {
      {dir.file("new.csv"), ""},
      {dir.file("other.csv"), ""},
      {dir.text() + "/./r.htm", "it is the same file as the report \"" + dir.file("r.htm") + "\""},
      {dir.text(), testing::reason_is_folder()},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  cases.push_back({dir.file("fifo"), "not a regular file"});
#endif
  for (const auto& c : cases) {
    try {
      check_output_target(c.output, reports);
      // Reached only when the target was accepted, so a case that expects a reason fails here if
      // nothing was thrown.
      EXPECT_EQ(c.reason, "") << c.output;
    } catch (const FileError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.output;
      EXPECT_EQ(e.path(), c.output);
    }
  }
}

#ifndef _WIN32
// Links and devices are POSIX's.
TEST(FileQuestions, FileIdentityIgnoresSpelling) {
  TempDir dir;
  write_file(dir.file("a.htm"), "a");
  write_file(dir.file("b.htm"), "b");
  // A hard link is a second name for the same file, while the symbolic link is a file of its own
  // that has to be followed; both must compare equal to "a.htm".
  std::filesystem::create_hard_link(dir.file("a.htm"), dir.file("hard.htm"));
  std::filesystem::create_symlink(dir.file("a.htm"), dir.file("soft.htm"));
  std::optional<FileStatus> a = file_status(dir.file("a.htm"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->kind, FileStatus::Kind::regular);
  for (const std::string& same : {dir.path().string() + "/./a.htm", dir.path().string() + "//a.htm",
                                  dir.file("hard.htm"), dir.file("soft.htm")}) {
    std::optional<FileStatus> s = file_status(same);
    ASSERT_TRUE(s.has_value()) << same;
    EXPECT_TRUE(s->same_file(*a)) << same;
  }
  // Both files hold one byte, so their size cannot tell them apart; only their identity can.
  EXPECT_FALSE(file_status(dir.file("b.htm"))->same_file(*a));
  EXPECT_EQ(file_status(dir.path().string())->kind, FileStatus::Kind::directory);
  EXPECT_EQ(file_status("/dev/null")->kind, FileStatus::Kind::other);
  // A path that names nothing gives an empty optional and not an exception, which is why the
  // checks above test has_value before using the result.
  EXPECT_FALSE(file_status(dir.file("missing")).has_value());
  EXPECT_FALSE(file_status("").has_value());
}
#endif  // _WIN32

}  // namespace
}  // namespace tallyfold::engine
