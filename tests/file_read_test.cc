// Reading files (read_file, read_file_into): every byte, the buffer kept
// across files, and what is not a regular file refused at once.
#include "engine/file_read.hpp"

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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/errors.hpp"
#include "engine/file_replace.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::TempDir;

TEST(FileRead, WriteTruncatesAndReadReturnsEveryByte) {
  TempDir dir;
  std::string path = dir.file("a.bin");
  // The first write is far longer than the second, so a writer that failed to truncate would leave
  // a tail of x's behind the six new bytes.
  write_file(path, std::string(100000, 'x'));
  // The explicit length 6 keeps the bytes after the NUL; built from the literal alone, the string
  // would end after "a". The CR LF pair and the 0xff byte would show up any newline translation or
  // text decoding.
  std::string bytes("a\0b\r\n\xff", 6);
  write_file(path, bytes);
  EXPECT_EQ(read_file(path), bytes);
}

TEST(FileRead, ReadIntoReusesTheBufferAcrossFiles) {
  TempDir dir;
  write_file(dir.file("big"), std::string(300000, 'b'));
  write_file(dir.file("small"), "small");
  write_file(dir.file("bigger"), std::string(700000, 'c'));
  FileBuffer buffer;
  // The order makes the buffer serve a small file after a big one, then outgrow its first size.
  // Bytes of the earlier file may remain beyond n, so only the first n count.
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

#ifndef _WIN32
// FIFOs and sockets are POSIX's.
TEST(FileRead, ReadingRefusesWhatIsNotARegularFileAtOnce) {
  TempDir dir;
  std::string fifo = dir.file("fifo");
  // No one ever opens this FIFO for writing, so a plain blocking open for reading would wait
  // forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  std::string socket_path = dir.file("sock");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The target is relative to the link's own folder. The link must be followed to be refused, yet
  // the error has to carry the link's path.
  std::filesystem::create_symlink("fifo", dir.file("link-to-fifo"));
  auto start = std::chrono::steady_clock::now();
  FileBuffer buffer;
  for (const std::string& path : {fifo, socket_path, dir.file("link-to-fifo"), std::string("/dev/zero")}) {
    for (int reader = 0; reader < 2; ++reader) {
      try {
        if (reader == 0) read_file(path);
        else read_file_into(path, buffer);
        ADD_FAILURE() << "no error for " << path;
      } catch (const FileError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.reason(), "not a regular file");
      }
    }
  }
  ::close(sock);
  // Covers all eight attempts, four paths by two readers.
  EXPECT_LT(testing::seconds_since(start), 5.0 * testing::kSlowdown);
}
#endif  // _WIN32

}  // namespace
}  // namespace tallyfold::engine
