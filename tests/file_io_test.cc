#include "engine/file_io.hpp"

#include <gtest/gtest.h>

#include "engine/errors.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::TempDir;

TEST(FileIo, WriteTruncatesAndReadReturnsEveryByte) {
  TempDir dir;
  std::string path = dir.file("a.bin");
  write_file(path, std::string(100000, 'x'));
  std::string bytes("a\0b\r\n\xff", 6);
  write_file(path, bytes);
  EXPECT_EQ(read_file(path), bytes);
}

TEST(FileIo, ReadIntoReusesTheBufferAcrossFiles) {
  TempDir dir;
  write_file(dir.file("big"), std::string(300000, 'b'));
  write_file(dir.file("small"), "small");
  write_file(dir.file("bigger"), std::string(700000, 'c'));
  FileBuffer buffer;
  for (const char* name : {"big", "small", "bigger", "small"}) {
    std::size_t n = read_file_into(dir.file(name), buffer);
    EXPECT_EQ(std::string_view(buffer.data.get(), n), read_file(dir.file(name))) << name;
    EXPECT_GT(buffer.capacity, n);
  }
#ifndef _WIN32
  // A file whose size stat doesn't tell grows the buffer as it reads.
  FileBuffer fresh;
  std::size_t n = read_file_into("/proc/self/maps", fresh);
  EXPECT_GT(n, 0u);
#endif
  EXPECT_THROW(read_file_into(dir.text(), buffer), FileError);
  EXPECT_THROW(read_file_into(dir.file("missing"), buffer), FileError);
}

TEST(FileIo, FailuresNameThePathAndTheReason) {
  TempDir dir;
  struct Case {
    std::function<void()> op;
    std::string path, reason;
  } cases[] = {
      {[&] { read_file(dir.file("missing.htm")); }, dir.file("missing.htm"), testing::reason_no_file()},
      {[&] { read_file(dir.text()); }, dir.text(), testing::reason_is_folder()},
      {[&] { write_file(dir.file("no/such/out.csv"), "x"); }, dir.file("no/such/out.csv"), testing::reason_no_folder()},
      {[&] { write_file(dir.text(), "x"); }, dir.text(), testing::reason_is_folder()},
  };
  for (auto& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
    }
  }
}

TEST(FileIo, CreateDirectoriesMakesEveryMissingLevel) {
  TempDir dir;
  std::string deep = dir.file("a/b/c");
  create_directories(deep);
  create_directories(deep);  // existing folders are fine
  EXPECT_TRUE(std::filesystem::is_directory(testing::fs_path(deep)));
  write_file(dir.file("f"), "x");
  EXPECT_THROW(create_directories(dir.file("f/g")), FileError);
}

TEST(FileIo, PathExists) {
  TempDir dir;
  write_file(dir.file("f"), "");
  EXPECT_TRUE(path_exists(dir.file("f")));
  EXPECT_TRUE(path_exists(dir.text()));
  EXPECT_FALSE(path_exists(dir.file("g")));
  EXPECT_FALSE(path_exists(""));
  EXPECT_FALSE(path_exists(std::string("a\0b", 3)));
}

TEST(FileIo, WriteToAFullDeviceFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_THROW(write_file("/dev/full", std::string(1 << 16, 'x')), FileError);
}

}  // namespace
}  // namespace tallyfold::engine
