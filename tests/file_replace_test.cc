// The safe write (write_file, write_file_pieces) and its temporary names:
// the old file kept whole when a write fails or is refused, pieces flushed
// along the way, modes and links kept, targets that are not regular files,
// the leftovers of dead writers, and a file another program holds open.
#include "engine/file_replace.hpp"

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

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/file_read.hpp"
#include "test_support.hpp"
#ifdef _WIN32
#include "engine/win32_text.hpp"
#endif

namespace tallyfold::engine {
namespace {

using testing::names_in;
using testing::TempDir;
using testing::write_bytes;

#ifdef _WIN32
// Another program holding the file open, as Excel holds an open CSV: with
// no sharing at all, and letting others read but not write or delete.
// Held before the write or only while it runs, the old file stays byte for
// byte, no temporary file is left, and the refusal names the cause.
TEST(SafeWrite, AFileOpenInAnotherProgramIsNamedAsThatAndKeptWhole) {
  struct Case {
    DWORD share;
    bool while_writing;  // opened by the other program only once the write has begun
    bool readable;       // whether reading it still works
  } cases[] = {
      {0, false, false},
      {FILE_SHARE_READ, false, true},
      {0, true, false},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "share " << c.share << (c.while_writing ? ", held while writing" : ""));
    TempDir dir;
    const std::string path = dir.file("開いている.csv");
    const std::string old = "GOOD\r\n" + std::string(5000, 'g');
    write_file(path, old);
    HANDLE held = INVALID_HANDLE_VALUE;
    auto hold = [&] {
      held = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    };
    if (!c.while_writing) hold();
    int calls = 0;
    try {
      write_file_pieces(path, [&]() -> std::string_view {
        if (++calls == 1 && c.while_writing) hold();
        return calls <= 3 ? std::string_view("new bytes") : std::string_view();
      });
      ADD_FAILURE() << "the held file was replaced";
    } catch (const FileError& e) {
      EXPECT_EQ(e.problem(), FileProblem::in_use);
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(e.action(), "cannot write");
      EXPECT_EQ(e.code(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(e.reason(), win32::system_reason(ERROR_SHARING_VIOLATION)) << "the system's reason stays";
      EXPECT_EQ(std::string(e.what()), "cannot write \"" + path + "\": " + FileError::describe(FileProblem::in_use));
      EXPECT_NE(std::string(e.what()).find("is open in another program"), std::string::npos);
    }
    if (!c.while_writing) {
      EXPECT_EQ(calls, 0) << "refused before anything was written";
    }
    if (c.readable) {
      EXPECT_EQ(read_file(path), old);
    } else {
      FileBuffer buffer;
      for (const auto& read : std::vector<std::function<void()>>{[&] { read_file(path); },
                                                                 [&] { read_file_into(path, buffer); }}) {
        try {
          read();
          ADD_FAILURE() << "a file held without sharing was read";
        } catch (const FileError& e) {
          EXPECT_EQ(e.problem(), FileProblem::in_use);
          EXPECT_EQ(e.action(), "cannot read");
          EXPECT_EQ(e.path(), path);
          EXPECT_EQ(e.code(), ERROR_SHARING_VIOLATION);
        }
      }
    }
    CloseHandle(held);
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"開いている.csv"});
    write_file(path, "free again");
    EXPECT_EQ(read_file(path), "free again");
  }
}
#endif

// Small pieces, and pieces large enough that the new file is being flushed
// to disk alongside when the producer fails.
TEST(SafeWrite, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  for (std::size_t piece_size : {std::size_t{10}, std::size_t{3} << 20}) {
    TempDir dir;
    std::string path = dir.file("out.csv");
    const std::string old = "GOOD\r\n" + std::string(5000, 'g');
    const std::string piece(piece_size, 'p');
    write_file(path, old);
    int calls = 0;
    EXPECT_THROW(write_file_pieces(path,
                                   [&]() -> std::string_view {
                                     if (++calls == 4) throw std::runtime_error("producer failed");
                                     return piece;
                                   }),
                 std::runtime_error);
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"});
  }
}

// A file written in many pieces, flushed along the way, holds every byte.
TEST(SafeWrite, PiecesFlushedAlongTheWayArriveWhole) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  write_file(path, "old");
  std::string expected, piece;
  std::size_t n = 0;
  write_file_pieces(path, [&]() -> std::string_view {
    if (n == 300) return {};
    piece.assign(40'000 + n * 97, static_cast<char>('a' + n % 26));
    piece += std::to_string(n++);
    expected += piece;
    return piece;
  });
  EXPECT_TRUE(read_file(path) == expected) << "sizes " << read_file(path).size() << " and " << expected.size();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(SafeWrite, TemporaryFileNamesCarryTheirWriter) {
  EXPECT_EQ(temp_file_name(0x00c0ffee, 4242, 0x1f), ".tallyfold-00c0ffee-4242-1f.tmp");
  struct Case {
    const char* name;
    bool owned;
    std::uint32_t host;
    std::uint64_t pid;
  };
  const Case cases[] = {
      {".tallyfold-00c0ffee-4242-1f.tmp", true, 0x00c0ffee, 4242},
      {".tallyfold-ffffffff-1-0.tmp", true, 0xffffffff, 1},
      // Written by an older program, or by someone else.
      {".tallyfold-0123456789ab.tmp", false, 0, 0},
      {".tallyfold-00c0ffee-4242-1f.tmp.csv", false, 0, 0},
      {".tallyfold-00C0FFEE-4242-1f.tmp", false, 0, 0},
      {".tallyfold-0c0ffee-4242-1f.tmp", false, 0, 0},
      {".tallyfold-00c0ffee--1f.tmp", false, 0, 0},
      {".tallyfold-00c0ffee-42x2-1f.tmp", false, 0, 0},
      {".tallyfold-00c0ffee-4242-.tmp", false, 0, 0},
      {".tallyfold-00c0ffee-4242-1f-2.tmp", false, 0, 0},
      {".tallyfold-00c0ffee-99999999999999999999-1.tmp", false, 0, 0},
      {"tallyfold-00c0ffee-4242-1f.tmp", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<TempFileOwner> owner = temp_file_owner(c.name);
    ASSERT_EQ(owner.has_value(), c.owned) << c.name;
    if (!owner) continue;
    EXPECT_EQ(owner->host, c.host) << c.name;
    EXPECT_EQ(owner->pid, c.pid) << c.name;
  }
}

#ifndef _WIN32
// Modes, links, FIFOs, sockets and signals are POSIX's.
TEST(SafeWrite, ReplacementKeepsModeAndLinks) {
  TempDir dir;
  std::string plain = dir.file("plain.csv");
  write_file(plain, "old");
  ::chmod(plain.c_str(), 0640);
  write_file(plain, "new");
  struct stat st;
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(plain), "new");

  // A link (relative, into another folder) stays a link; the file it names
  // gets the new bytes.
  std::filesystem::create_directories(dir.file("real"));
  write_file(dir.file("real/target.csv"), "old");
  std::filesystem::create_symlink("real/target.csv", dir.file("link.csv"));
  write_file_pieces(dir.file("link.csv"), [n = 0]() mutable { return std::string_view(n++ == 0 ? "piece" : ""); });
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
  EXPECT_EQ(read_file(dir.file("real/target.csv")), "piece");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.csv", "plain.csv", "real"}));
  EXPECT_EQ(names_in(dir.file("real")), (std::vector<std::string>{"target.csv"}));
}

TEST(SafeWrite, NonRegularTargetsAreRefusedWithoutOpeningThem) {
  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir.path().string(), testing::reason_is_folder()},
  };
  for (const auto& c : cases) {
    try {
      write_file(c.path, "x");
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
}

// A device as the target (here the full device) is refused before a byte
// is written: it is not a regular file.
TEST(SafeWrite, WriteToADeviceIsRefusedAsNotARegularFile) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  try {
    write_file("/dev/full", std::string(1 << 16, 'x'));
    ADD_FAILURE() << "no error for /dev/full";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "/dev/full");
    EXPECT_EQ(e.reason(), "not a regular file");
  }
}

// A write that fails half way, as on a full disk: in a child process whose
// file-size limit (RLIMIT_FSIZE) stops the new file at 64 KiB, with SIGXFSZ
// ignored so that write() fails with EFBIG instead of ending the process.
// Both writers are tried, the one-piece write and the piecewise one (the
// CSV export's). The error names the path and the system's reason; the
// old file stays byte for byte and no temporary file is left.
TEST(SafeWrite, AWriteThatFailsHalfWayLeavesTheOldFileAndNamesThePath) {
  const std::string big(1 << 20, 'n');
  for (int piecewise = 0; piecewise < 2; ++piecewise) {
    TempDir dir;
    const std::string path = dir.file("out.csv");
    const std::string old = "OLD\r\n" + std::string(100000, 'o');  // larger than the limit
    write_file(path, old);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {64 * 1024, 64 * 1024};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      std::string message = "no error";
      int code = 1;
      try {
        if (piecewise) {
          std::size_t given = 0;
          write_file_pieces(path, [&]() -> std::string_view {
            if (given >= big.size()) return {};
            given += 4096;
            return std::string_view(big).substr(given - 4096, 4096);
          });
        } else {
          write_file(path, big);
        }
      } catch (const FileError& e) {
        message = e.what();
        code = e.path() == path && e.reason() == std::strerror(EFBIG) ? 0 : 2;
      } catch (const std::exception& e) {
        message = e.what();
        code = 2;
      }
      (void)!::write(pipe_fds[1], message.data(), message.size());
      ::_exit(code);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "piecewise " << piecewise << ": " << message;
    EXPECT_EQ(message, "cannot write \"" + path + "\": " + std::strerror(EFBIG));
    EXPECT_EQ(read_file(path), old) << "piecewise " << piecewise;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"}) << "piecewise " << piecewise;
  }
}

// A file-size limit (ulimit -f): the write fails with the system's "File
// too large" instead of the signal ending the program, and leaves nothing.
TEST(SafeWrite, AFileSizeLimitFailsTheWriteWithEFBIG) {
  TempDir dir;
  std::string path = dir.file("out.csv");
  write_file(path, "GOOD");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    try {
      write_file(path, std::string(1 << 20, 'x'));
      ::_exit(11);
    } catch (const FileError& e) {
      ::_exit(e.code() == EFBIG && e.path() == path && e.reason() == std::strerror(EFBIG) ? 0 : 12);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << (WIFSIGNALED(status) ? " (ended by a signal)" : "");
  EXPECT_EQ(read_file(path), "GOOD");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"});
}

// A write removes what writers of this machine that no longer run left in
// its folder, and nothing else.
TEST(SafeWrite, LeftoversOfDeadWritersGo) {
  TempDir dir;
  char host_name[256] = {};
  ASSERT_EQ(::gethostname(host_name, sizeof host_name - 1), 0);
  const std::uint32_t here = host_tag_of(host_name);
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  char name[128];
  auto leftover = [&](std::uint32_t host, long long pid) {
    std::snprintf(name, sizeof name, ".tallyfold-%08x-%lld-2a.tmp", static_cast<unsigned>(host), pid);
    write_bytes(dir.file(name), "partial");
    return std::string(name);
  };
  const std::string of_dead = leftover(here, dead);
  const std::string of_live = leftover(here, ::getppid());
  const std::string elsewhere = leftover(here ^ 1u, dead);
  write_bytes(dir.file(".tallyfold-0123456789ab.tmp"), "an older program's");
  write_bytes(dir.file("notes.tmp"), "the user's");
  write_file(dir.file("out.csv"), "new");
  std::vector<std::string> want = {".tallyfold-0123456789ab.tmp", elsewhere, of_live, "notes.tmp", "out.csv"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir.path()), want) << "dead writer's: " << of_dead;
}
#endif  // _WIN32

}  // namespace
}  // namespace tallyfold::engine
