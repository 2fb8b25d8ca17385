// The four file services together (file_io.hpp): each failure names the
// path and the reason, a folder where a file is needed said to be one.
#include "engine/file_io.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/errors.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::TempDir;

TEST(FileIo, FailuresNameThePathAndTheReason) {
  TempDir dir;
  FileBuffer buffer;
  struct Case {
    std::function<void()> op;
    std::string path, reason;
    FileProblem problem = FileProblem::other;
  } cases[] = {
      {[&] { read_file(dir.file("missing.htm")); }, dir.file("missing.htm"), testing::reason_no_file()},
      {[&] { write_file(dir.file("no/such/out.csv"), "x"); }, dir.file("no/such/out.csv"), testing::reason_no_folder()},
      // A folder where a file is needed is said to be one, on Windows too
      // (whose own answer is "Access denied").
      {[&] { read_file(dir.text()); }, dir.text(), testing::reason_is_folder(), FileProblem::folder},
      {[&] { read_file_into(dir.text(), buffer); }, dir.text(), testing::reason_is_folder(), FileProblem::folder},
      {[&] { write_file(dir.text(), "x"); }, dir.text(), testing::reason_is_folder(), FileProblem::folder},
      {[&] { check_output_target(dir.text(), {}); }, dir.text(), testing::reason_is_folder(), FileProblem::folder},
  };
  for (auto& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(e.problem(), c.problem) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
    }
  }
}


}  // namespace
}  // namespace tallyfold::engine
