// Helpers shared by the unit tests: a temporary folder that cleans up after
// itself, file helpers, the real reports and the command line.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#include "engine/errors.hpp"
#include "engine/history_table.hpp"
#include "engine/mt5_report.hpp"
#include "engine/xlsx.hpp"
#ifdef _WIN32
#include "engine/win32_text.hpp"
#endif

namespace tallyfold::testing {

/// A path as the program's UTF-8 text (path::string() would use the ANSI
/// code page on Windows).
inline std::string utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

/// A path from UTF-8 text.
inline std::filesystem::path fs_path(std::string_view utf8_text) {
  return std::u8string_view(reinterpret_cast<const char8_t*>(utf8_text.data()), utf8_text.size());
}

/// The platform's separator between a folder and a name in the paths the
/// tests build.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

/// The system's reasons, as the engine words its failures: a file that
/// isn't there and a folder missing on the way to a file. POSIX and Windows
/// word (and on Windows, classify) them differently.
/// The system's codes for the same conditions (errno values on POSIX,
/// Windows error codes there).
#ifdef _WIN32
inline constexpr int kCodeNoFile = ERROR_FILE_NOT_FOUND;
inline constexpr int kCodeNoFolder = ERROR_PATH_NOT_FOUND;
#else
inline constexpr int kCodeNoFile = ENOENT;
inline constexpr int kCodeNoFolder = ENOENT;
#endif
#ifdef _WIN32
inline std::string reason_no_file() { return engine::win32::system_reason(ERROR_FILE_NOT_FOUND); }
inline std::string reason_no_folder() { return engine::win32::system_reason(ERROR_PATH_NOT_FOUND); }
#else
inline std::string reason_no_file() { return std::strerror(ENOENT); }
inline std::string reason_no_folder() { return std::strerror(ENOENT); }
#endif
/// A folder where a file is needed is refused as that on both platforms.
inline std::string reason_is_folder() { return engine::FileError::kFolderReason; }

/// The end of a message line on standard error: Windows keeps that stream
/// in text mode, which writes LF as CR LF.
#ifdef _WIN32
inline const std::string kMessageLineEnd = "\r\n";
#else
inline const std::string kMessageLineEnd = "\n";
#endif

/// The end of a line of a written page: Windows users' pages end their
/// lines with CR LF.
#ifdef _WIN32
inline const std::string kPageLineEnd = "\r\n";
#else
inline const std::string kPageLineEnd = "\n";
#endif

/// `path` with the platform's own separator: on Windows every "/" becomes
/// "\\", as the engine's normalised paths have it.
inline std::string native(std::string path) {
  for (char& c : path)
    if (c == '/') c = kSeparator;
  return path;
}

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / ("tallyfold-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
      if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder's path as UTF-8 text.
  std::string text() const { return utf8(path_); }
  /// The path of `name` inside the folder, as UTF-8 text.
  std::string file(std::string_view name) const { return utf8(path_ / fs_path(name)); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + path);
}

// A table row of ten cells: `first`, then "c2" .. "c10".
inline std::string row_html(std::string_view first) {
  std::string html = "<tr><td>" + std::string(first) + "</td>";
  for (int i = 2; i <= 10; ++i) html += "<td>c" + std::to_string(i) + "</td>";
  return html + "</tr>\n";
}

// The names in a folder, sorted: a failed or interrupted write must leave
// no temporary file behind.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A page the engine wrote, its line ends as LF. On Windows the engine ends
/// a page's lines with CR LF (for Notepad); there every line end is checked
/// to be CR LF and turned into LF, so that one expectation serves both.
inline std::string read_page(const std::string& path) {
  std::string bytes = read_bytes(path);
#ifdef _WIN32
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      ADD_FAILURE() << "a bare LF at byte " << i << " of " << path;
      return bytes;
    }
    out.push_back(bytes[i]);
  }
  return out;
#else
  return bytes;
#endif
}

/// The folder of real MT4 reports (TALLYFOLD_FIXTURES_DIR/mt4 at configure
/// time).
inline std::string fixtures_dir() { return TALLYFOLD_MT4_FIXTURES; }

/// The path of one real report.
inline std::string fixture(std::string_view name) { return fixtures_dir() + "/" + std::string(name); }

/// Whether a test that needs the real reports must fail without them rather
/// than skip: when they were there at configure time (a folder that has
/// gone since is a fault, not a reason to skip), and always under CI (CI
/// set in the environment), where a skip would pass unseen.
inline bool fixtures_required() {
  if (TALLYFOLD_FIXTURES_REQUIRED) return true;
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false";
}

/// Skips the calling test when the real reports are not beside the checkout
/// and were not there when the build was configured; fails it when they
/// are required (fixtures_required()).
#define TALLYFOLD_REQUIRE_FIXTURES()                                                                \
  if (!std::filesystem::is_directory(::tallyfold::testing::fixtures_dir())) {                       \
    if (::tallyfold::testing::fixtures_required())                                                  \
      FAIL() << "real reports missing: " << ::tallyfold::testing::fixtures_dir();                   \
    else                                                                                            \
      GTEST_SKIP() << "real reports missing: " << ::tallyfold::testing::fixtures_dir();             \
  }                                                                                                 \
  static_assert(true)

/// The path of one real MT5 report: the mt5 folder beside mt4/.
inline std::string mt5_fixture_path(std::string_view name) {
  return fixtures_dir() + "/../mt5/" + std::string(name);
}

// Like TALLYFOLD_REQUIRE_FIXTURES for the MT5 folder beside mt4/: a skip
// only where the real reports may be missing, a failure where they must be.
#define REQUIRE_MT5_FIXTURES()                                                                      \
  if (!std::filesystem::exists(::tallyfold::testing::fs_path(::tallyfold::testing::mt5_fixture_path("")))) { \
    if (::tallyfold::testing::fixtures_required())                                                  \
      FAIL() << "real MT5 reports missing: " << ::tallyfold::testing::mt5_fixture_path("");         \
    else                                                                                            \
      GTEST_SKIP() << "real MT5 reports missing: " << ::tallyfold::testing::mt5_fixture_path("");   \
  }                                                                                                 \
  static_assert(true)

/// How much slower than a plain build the tests may run: the sanitizers
/// (AddressSanitizer's checks and its larger frames) make the engine about
/// six times slower. Every wall-clock limit of the tests is multiplied by
/// it; a limit is only there to tell linear from quadratic work, or a scan
/// from a parse, with room for a loaded machine.
#if defined(__SANITIZE_ADDRESS__)  // GCC's name
#define TALLYFOLD_UNDER_ASAN 1
#elif defined(__has_feature)        // Clang's
#if __has_feature(address_sanitizer)
#define TALLYFOLD_UNDER_ASAN 1
#endif
#endif
#ifdef TALLYFOLD_UNDER_ASAN
inline constexpr double kSlowdown = 6;
#else
inline constexpr double kSlowdown = 1;
#endif

/// Seconds since `start` on the steady clock.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The merged-report block of a table without trades, written out: the
/// totals at zero (純損益 too), the equity curve's empty frame (its zero line
/// and label only) with a drawdown of 0.00, the statistics at zero with no
/// profit factor, recovery factor or starting capital, the monthly table
/// without years, the per-report table without reports, and the no-trades
/// line.
inline const std::string kEmptyHistoryBlock =
    "\n"
    "<section id=\"merged-section\" style=\"margin:18px 0\">\n"
    "  <h2 class=\"merged-section-title\">合算レポート（自動生成）</h2>\n"
    "  \n"
    "<div class=\"merged-summary\">\n"
    "  <div><strong>総損益:</strong> 0.00</div>\n"
    "  <div><strong>累積損益(最終):</strong> 0.00</div>\n"
    "  <div><strong>取引件数:</strong> 0</div>\n"
    "  <div><strong>純損益:</strong> 0.00</div>\n"
    "</div>\n"
    "\n"
    "  <h3 class=\"merged-section-sub\">損益曲線</h3>\n"
    "  <svg class=\"equity-curve\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 960 300\" role=\"img\" "
    "aria-label=\"損益曲線\" style=\"display:block;width:100%;max-width:960px;height:auto\" "
    "font-family=\"sans-serif\" font-size=\"12\"><rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" "
    "fill=\"#ffffff\"/><line x1=\"70\" y1=\"264\" x2=\"930\" y2=\"264\" stroke=\"#999999\" "
    "stroke-dasharray=\"4 3\"/><text x=\"64\" y=\"268\" text-anchor=\"end\">0</text></svg>\n"
    "  <div class=\"merged-drawdown\">最大ドローダウン： 0.00</div>\n"
    "  <h3 class=\"merged-section-sub\">統計</h3>\n"
    "  <table class=\"report-stats\">\n"
    "    <tr><th>初期証拠金</th><td class=\"num\"></td><th>総取引数</th><td class=\"num\">0</td></tr>\n"
    "    <tr><th>純益</th><td class=\"num\">0.00</td><th>勝率(%)</th><td class=\"num\">0 (0.00%)</td></tr>\n"
    "    <tr><th>総利益</th><td class=\"num\">0.00</td><th>負率(%)</th><td class=\"num\">0 (0.00%)</td></tr>\n"
    "    <tr><th>総損失</th><td class=\"num\">0.00</td><th>買いポジション(勝率%)</th><td class=\"num\">0 (0.00%)</td></tr>\n"
    "    <tr><th>プロフィットファクタ</th><td class=\"num\"></td><th>売りポジション(勝率%)</th><td class=\"num\">0 (0.00%)</td></tr>\n"
    "    <tr><th>期待利得</th><td class=\"num\">0.00</td><th>最大 連勝(金額)</th><td class=\"num\">0 (0.00)</td></tr>\n"
    "    <tr><th>最大ドローダウン(決済済み取引)</th><td class=\"num\">0.00</td><th>最大 連敗(金額)</th><td class=\"num\">0 (0.00)</td></tr>\n"
    "    <tr><th>リカバリーファクター</th><td class=\"num\"></td><th>最大 連勝(トレード数)</th><td class=\"num\">0.00 (0)</td></tr>\n"
    "    <tr><th>最大 勝トレード</th><td class=\"num\">0.00</td><th>最大 連敗(トレード数)</th><td class=\"num\">0.00 (0)</td></tr>\n"
    "    <tr><th>最大 敗トレード</th><td class=\"num\">0.00</td><th>平均 連勝</th><td class=\"num\">0</td></tr>\n"
    "    <tr><th>平均 勝トレード</th><td class=\"num\">0.00</td><th>平均 連敗</th><td class=\"num\">0</td></tr>\n"
    "    <tr><th>平均 敗トレード</th><td class=\"num\">0.00</td><th></th><td class=\"num\"></td></tr>\n"
    "  </table>\n"
    "  <h3 class=\"merged-section-sub\">月別損益</h3>\n"
    "  <table class=\"report-monthly\">\n"
    "    <tr><th>年</th><th>1月</th><th>2月</th><th>3月</th><th>4月</th><th>5月</th><th>6月</th><th>7月</th><th>8月</th><th>9月</th><th>10月</th><th>11月</th><th>12月</th><th>年計</th></tr>\n"
    "  </table>\n"
    "  <h3 class=\"merged-section-sub\">レポート別</h3>\n"
    "  <table class=\"report-per-file\">\n"
    "    <tr><th>レポート</th><th>取引数</th><th>純損益</th><th>プロフィットファクタ</th><th>最大ドローダウン</th></tr>\n"
    "  </table>\n"
    "  \n"
    "  <h3 class=\"merged-section-sub\">取引履歴（合算テーブル）</h3>\n"
    "  <div class=\"merged-history-empty\">No trades found.</div>\n"
    "</section>\n";

/// The built command-line program.
inline std::string cli_path() { return TALLYFOLD_CLI; }

/// Runs a shell command line, returning its exit status (-1 when it didn't
/// exit normally).
#ifdef _WIN32
inline int run_command(const std::string& command_line) {
  // cmd.exe /c strips the first and the last quote of the line: a pair
  // around it all keeps the quotes inside. UTF-8 through the wide call.
  // Wine now and then fails to start cmd.exe itself (-1, before any
  // redirection is opened), or cmd.exe fails to start the program it was
  // given (9009, "Can't recognize ... as an internal or external command",
  // with the program there; the program itself exits 0, 1 or 2): that is
  // the harness's failure, not the program's, so the start is tried again,
  // and its reason told if it never succeeds.
  const std::wstring wide = engine::win32::widen("\"" + command_line + "\"");
  int reason = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    errno = 0;
    int status = _wsystem(wide.c_str());
    constexpr int kNotRecognised = 9009;
    if (status == kNotRecognised) {
      reason = 0;
      continue;
    }
    if (status != -1 || errno == 0) return status;
    reason = errno;
  }
  if (reason == 0) {
    ADD_FAILURE() << "cmd.exe did not recognise the program of: " << command_line;
    return 9009;
  }
  ADD_FAILURE() << "cmd.exe could not be started for: " << command_line << ": " << std::strerror(reason);
  return -1;
}

/// Quotes a text as one argument of a command line (CommandLineToArgvW's
/// rules: backslashes double only before a quote).
inline std::string shell_quote(std::string_view s) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  out.append(backslashes, '\\');
  out.push_back('"');
  return out;
}
#else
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
#endif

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

/// A run as a failed expectation shows it: its status and both streams (a
/// run that printed nothing says why only on standard error).
inline std::ostream& operator<<(std::ostream& os, const CliResult& r) {
  return os << "status " << r.status << "\nstandard output:\n" << r.out << "\nstandard error:\n" << r.err;
}

/// Runs the command line with `args`, its output kept in files of `dir`.
/// `prefix` goes before the program on the shell line (a time limit, a
/// change of user).
inline CliResult run_cli(const TempDir& dir, const std::vector<std::string>& args, std::string_view prefix = {}) {
  std::string cmd(prefix);
  cmd += shell_quote(cli_path());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  // The files of the run before go first, so that a run that never
  // started (run_command() has then tried again already) can't show them as
  // its own. (One that can't be removed can't be opened by the shell
  // either: the run fails.)
  std::error_code ignored;
  std::filesystem::remove(fs_path(out), ignored);
  std::filesystem::remove(fs_path(err), ignored);
  const std::string line = cmd + " >" + shell_quote(out) + " 2>" + shell_quote(err);
  CliResult r{run_command(line), {}, {}};
  if (!std::filesystem::exists(fs_path(err))) {
    ADD_FAILURE() << "the shell never ran: " << line;
    return r;
  }
  r.out = read_bytes(out);
  r.err = read_bytes(err);
  return r;
}

/// A zip archive written the way any zip tool writes one: each part stored
/// or deflated (raw deflate, as zip has it). A part is given as pieces, each
/// repeated a number of times, and deflated as it goes, so that a part of
/// hundreds of megabytes never lies in memory.
class ZipWriter {
 public:
  struct Piece {
    std::string_view text;
    std::size_t times = 1;
  };

  explicit ZipWriter(bool deflated) : deflated_(deflated) {}

  void add(const std::string& name, const std::vector<Piece>& pieces) {
    std::string data;
    unsigned long crc = ::crc32(0, nullptr, 0), size = 0;
    z_stream z{};
    if (deflated_) deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto put = [&](std::string_view text, int flush) {
      if (!deflated_) {
        data.append(text);
        return;
      }
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      z.avail_in = static_cast<uInt>(text.size());
      do {
        char out[1 << 16];
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        deflate(&z, flush);
        data.append(out, sizeof out - z.avail_out);
      } while (z.avail_out == 0);
    };
    for (const Piece& piece : pieces)
      for (std::size_t i = 0; i < piece.times; ++i) {
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.text.data()),
                      static_cast<uInt>(piece.text.size()));
        size += piece.text.size();
        put(piece.text, Z_NO_FLUSH);
      }
    if (deflated_) {
      put({}, Z_FINISH);
      deflateEnd(&z);
    }
    unsigned long offset = out_.size();
    auto header = [&](std::string& s, bool central_entry) {
      u32(s, central_entry ? 0x02014b50 : 0x04034b50);
      if (central_entry) u16(s, 20);
      u16(s, 20);
      u16(s, 0);
      u16(s, deflated_ ? 8 : 0);
      u16(s, 0);
      u16(s, 0x21);
      u32(s, crc);
      u32(s, data.size());
      u32(s, size);
      u16(s, static_cast<unsigned>(name.size()));
      u16(s, 0);
      if (central_entry) {
        u16(s, 0);
        u16(s, 0);
        u16(s, 0);
        u32(s, 0);
        u32(s, offset);
      }
      s += name;
    };
    header(out_, false);
    out_ += data;
    header(central_, true);
    ++parts_;
  }

  std::string finish() {
    std::string out = out_;
    unsigned long central_offset = out.size();
    out += central_;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, parts_);
    u16(out, parts_);
    u32(out, central_.size());
    u32(out, central_offset);
    u16(out, 0);
    return out;
  }

 private:
  static void u16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void u32(std::string& s, unsigned long v) {
    u16(s, v & 0xFFFF);
    u16(s, (v >> 16) & 0xFFFF);
  }

  bool deflated_;
  std::string out_, central_;
  unsigned parts_ = 0;
};

/// A zip archive of `parts`, each stored or deflated.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& parts, bool deflated) {
  ZipWriter zip(deflated);
  for (const auto& [name, content] : parts) zip.add(name, {{content}});
  return zip.finish();
}

/// What a workbook of one sheet holds: the sheet's rows, and the shared
/// strings and styles parts (none when empty), and the attributes of the
/// workbook's properties (date1904="1").
struct WorkbookParts {
  std::string sheet_data = {}, shared_strings = {}, styles = {}, workbook_properties = {};
};

/// The workbook's parts but its sheet, which the caller adds as
/// "xl/worksheets/sheet1.xml".
inline void add_workbook_parts(ZipWriter& zip, const WorkbookParts& parts) {
  std::string rels =
      "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\"/>";
  if (!parts.shared_strings.empty())
    rels +=
        "<Relationship Id=\"rId2\" Target=\"sharedStrings.xml\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\"/>";
  if (!parts.styles.empty())
    rels +=
        "<Relationship Id=\"rId3\" Target=\"styles.xml\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\"/>";
  rels += "</Relationships>";
  std::string book =
      "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (!parts.workbook_properties.empty()) book += "<workbookPr " + parts.workbook_properties + "/>";
  book += "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  zip.add("[Content_Types].xml", {{"<Types/>"}});
  zip.add("xl/workbook.xml", {{book}});
  zip.add("xl/_rels/workbook.xml.rels", {{rels}});
  if (!parts.shared_strings.empty()) zip.add("xl/sharedStrings.xml", {{parts.shared_strings}});
  if (!parts.styles.empty()) zip.add("xl/styles.xml", {{parts.styles}});
}

/// A workbook of one sheet.
inline std::string make_workbook(const WorkbookParts& parts, bool deflated = true) {
  ZipWriter zip(deflated);
  add_workbook_parts(zip, parts);
  zip.add("xl/worksheets/sheet1.xml",
          {{"<worksheet><sheetData>"}, {parts.sheet_data}, {"</sheetData></worksheet>"}});
  return zip.finish();
}

// A workbook of one sheet whose rows are `sheet_data` (inline strings).
inline std::string workbook(const std::string& sheet_data, bool deflated = true) {
  return make_workbook({.sheet_data = sheet_data}, deflated);
}

// A sheet's rows as the HTML scanner gives them.
inline std::vector<engine::SheetRow> rows_of(const engine::WorkbookSheet& sheet) {
  std::vector<engine::SheetRow> rows;
  for (std::size_t r = 0; r < sheet.size(); ++r) {
    engine::SheetRow& row = rows.emplace_back();
    for (std::size_t c = 0; c < sheet[r].size(); ++c) row.emplace_back(sheet[r][c]);
  }
  return rows;
}
inline std::vector<engine::SheetRow> workbook_rows(std::string_view bytes, const std::string& path) {
  return rows_of(engine::read_workbook_sheet(bytes, path));
}

}  // namespace tallyfold::testing
