// Helpers shared by the unit tests: a temporary folder that cleans up after
// itself, file helpers, the real reports and the command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::testing {

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyfold-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The path of `name` inside the folder, as text.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + path);
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The folder of real MT4 reports beside the repository.
inline std::string fixtures_dir() { return TALLYFOLD_FIXTURES_DIR; }

/// The path of one real report.
inline std::string fixture(std::string_view name) { return fixtures_dir() + "/" + std::string(name); }

/// Skips the calling test when the real reports are not beside the checkout.
#define TALLYFOLD_REQUIRE_FIXTURES()                                      \
  if (!std::filesystem::exists(::tallyfold::testing::fixtures_dir()))     \
  GTEST_SKIP() << "real reports missing: " << ::tallyfold::testing::fixtures_dir()

/// The built command-line program.
inline std::string cli_path() { return TALLYFOLD_CLI; }

/// Runs a shell command line, returning its exit status (-1 when it didn't
/// exit normally).
inline int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

/// Quotes a text for a POSIX shell.
inline std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

/// A timestamp from its six fields.
inline engine::Timestamp ts(int y, int mo, int d, int h, int mi, int s = 0) {
  return engine::Timestamp{static_cast<std::int16_t>(y), static_cast<std::uint8_t>(mo),
                           static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
}

/// The missing cell.
inline const engine::Cell kMissing{};

/// A table with the given labels and rows of cells (row-major).
inline engine::HistoryTable make_table(const std::vector<std::string>& labels,
                                       const std::vector<std::vector<engine::Cell>>& rows) {
  engine::HistoryTable t;
  for (const std::string& l : labels) t.columns.push_back({l, {}});
  for (const auto& row : rows)
    for (std::size_t c = 0; c < labels.size(); ++c) t.columns[c].cells.push_back(row.at(c));
  return t;
}

/// What a run of the command line left behind.
struct CliResult {
  int status;       ///< exit status, -1 when it didn't exit normally
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// Runs the command line with `args`, its output kept in files of `dir`.
/// `prefix` goes before the program on the shell line (a time limit, a
/// change of user).
inline CliResult run_cli(const TempDir& dir, const std::vector<std::string>& args, std::string_view prefix = {}) {
  std::string cmd(prefix);
  cmd += shell_quote(cli_path());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  CliResult r;
  r.status = run_command(cmd + " >" + shell_quote(out) + " 2>" + shell_quote(err));
  r.out = read_bytes(out);
  r.err = read_bytes(err);
  return r;
}

}  // namespace tallyfold::testing
