// The end signals during a safe write: a signal that ends the program
// leaves the old file and no temporary one; a signal the program handles
// itself lets the write finish. POSIX only (tests/CMakeLists.txt).
#include "engine/end_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/file_read.hpp"
#include "engine/file_replace.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::names_in;
using testing::TempDir;

// Every signal whose default action ends the program, while a write is under
// way, in a child process whose producer raises the signal after the first
// piece: the child dies of it, the old file is untouched and the temporary
// file is gone. (The faults SEGV, BUS, FPE and ILL are left to the
// sanitizers, which take them over.)
TEST(EndSignals, EndSignalsDuringAWriteLeaveTheOldFile) {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                              SIGXCPU, SIGABRT, SIGPROF, SIGVTALRM, SIGSYS,  SIGTRAP};
#ifdef SIGRTMIN
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
#endif
  // Small pieces, and large ones: the new file is then being flushed by a
  // thread of its own, which must not take the signal.
  const std::string large(std::size_t{2} << 20, 'l');
  for (std::string_view piece : {std::string_view("0123456789"), std::string_view(large)})
  for (int sig : signals) {
    TempDir dir;
    std::string path = dir.file("out.csv");
    write_file(path, "GOOD");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(sig, SIG_DFL);
      int calls = 0;
      write_file_pieces(path, [&]() -> std::string_view {
        if (++calls == 3) ::raise(sig);
        return piece;
      });
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << "signal " << sig << ", status " << status << ", pieces of " << piece.size();
    EXPECT_EQ(read_file(path), "GOOD");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"}) << "signal " << sig;
  }
}

// A signal the program handles itself (a timer's SIGALRM, a profiler's
// SIGPROF, a reload's SIGHUP) reaches that handler, which returns, and the
// write goes on to the complete new file; the program's handler stays.
TEST(EndSignals, SignalsTheProgramHandlesLetTheWriteFinish) {
  static volatile sig_atomic_t handled = 0;
  for (int sig : {SIGALRM, SIGPROF, SIGHUP, SIGUSR1}) {
    TempDir dir;
    std::string path = dir.file("out.csv");
    write_file(path, "GOOD");
    handled = 0;
    struct sigaction own {}, before {};
    own.sa_handler = [](int) { handled = handled + 1; };
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(sig, &own, &before), 0);
    int calls = 0;
    EXPECT_NO_THROW(write_file_pieces(path, [&]() -> std::string_view {
      ++calls;
      if (calls == 2) ::raise(sig);
      return calls <= 3 ? "0123" : "";
    })) << "signal " << sig;
    struct sigaction after {};
    ::sigaction(sig, &before, &after);
    EXPECT_EQ(handled, 1) << "signal " << sig;
    EXPECT_EQ(after.sa_handler, own.sa_handler) << "signal " << sig;
    EXPECT_EQ(read_file(path), "012301230123") << "signal " << sig;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"}) << "signal " << sig;
  }
}

}  // namespace
}  // namespace tallyfold::engine
