/*
 * Checks that opening a target runs the desktop's opener with one argument and leaves no child
 * behind, and that the executable's folder holds the test program. A shell script placed first on
 * PATH stands in for the opener and appends what it receives to a file. The test polls that file
 * and the process's child list, because neither has to be settled when the call returns.
 */
#include "app/desktop.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_support.hpp"

namespace {

using tallyfold::app::executable_dir;
using tallyfold::app::open_with_desktop;
using tallyfold::testing::read_bytes;
using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

#if !defined(__APPLE__) && !defined(_WIN32)
// The children of this process, as the kernel lists them.
std::string children() {
  std::string all;
  // The kernel keeps a child list for each thread, so all threads are read to catch a child
  // whichever thread started it.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::string line;
    std::getline(in, line);
    all += line;
  }
  return all;
}

template <class Pred>
bool eventually(Pred pred) {
  // 200 tries 25 ms apart wait about five seconds before the last check below.
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return pred();
}

TEST(Desktop, OpenerGetsTheTargetAsOneArgumentAndIsReaped) {
  TempDir dir;
  std::string record = dir.file("opened.txt");
  std::string opener = dir.file("xdg-open");
  // printf reuses its format for each argument, so the count comes first: one argument "./-o.csv"
  // records "1|./-o.csv|", and a target split at its space would record a 2.
  write_bytes(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + record + "'\necho >> '" + record + "'\n");
  ::chmod(opener.c_str(), 0755);
  // Copied into a string because setenv may invalidate what getenv returned.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a b/$x [y] {z}.csv", "1|/tmp/a b/$x [y] {z}.csv|"},
      {"https://tallyfold.example/?a=1&b=2", "1|https://tallyfold.example/?a=1&b=2|"},
      // A name that starts with "-" can't pass for an option.
      {"-o.csv", "1|./-o.csv|"},
  };
  std::string expected;
  for (const auto& [target, line] : cases) {
    ASSERT_TRUE(open_with_desktop(target));
    // The script appends, so the expected text grows too; waiting in each round keeps the lines in
    // order.
    expected += line + "\n";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(record) && read_bytes(record) == expected; }))
        << (std::filesystem::exists(record) ? read_bytes(record) : "nothing recorded");
  }
  // An ended child stays listed until it is waited for, so an empty list proves the reaping.
  EXPECT_TRUE(eventually([] { return children().find_first_not_of(' ') == std::string::npos; }))
      << "children left: " << children();
  ::setenv("PATH", old_path.c_str(), 1);
}
#endif

TEST(Desktop, ExecutableDirHoldsThisProgram) {
  std::filesystem::path dir = tallyfold::testing::fs_path(executable_dir());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "unit_tests.exe"));
#else
  EXPECT_TRUE(std::filesystem::equivalent(dir / "unit_tests", std::filesystem::read_symlink("/proc/self/exe")));
#endif
}

}  // namespace
