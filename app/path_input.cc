#include "app/path_input.hpp"

#include <stdexcept>

#include "engine/file_io.hpp"
#include "engine/paths.hpp"
#include "engine/text.hpp"

namespace tallyfold::app {

namespace {

// `s` without every leading and trailing `q`.
std::string_view strip_char(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

bool is_list_mark(char c) { return c == ',' || c == '|' || c == ';'; }

// One piece trimmed and unquoted; its normalised form is added to `out`
// when it names an existing file or folder. Returns whether it was added.
bool take_piece(std::string_view piece, std::vector<std::string>& out) {
  piece = engine::trim(piece);
  piece = strip_char(piece, '"');
  piece = strip_char(piece, '\'');
  if (piece.empty()) return false;
  std::string normalized = engine::normalize_path(piece);
  if (!engine::path_exists(normalized)) return false;
  out.push_back(std::move(normalized));
  return true;
}

}  // namespace

std::vector<std::string> _parse_paths(std::string_view text) {
  std::vector<std::string> out;
  // Line by line (CR LF, CR and LF each end a line; the empty line between
  // CR and LF yields nothing). A line that names an existing file or folder
  // as a whole is kept whole, so that names holding "," ";" or "|" survive;
  // any other line is cut at those marks, and quotes, removed only
  // afterwards, protect nothing.
  const std::size_t n = text.size();
  std::size_t line_start = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != '\r' && text[i] != '\n') continue;
    std::string_view line = text.substr(line_start, i - line_start);
    line_start = i + 1;
    std::size_t mark = 0;
    while (mark < line.size() && !is_list_mark(line[mark])) ++mark;
    if (mark == line.size()) {
      take_piece(line, out);
      continue;
    }
    if (take_piece(line, out)) continue;
    std::size_t start = 0;
    for (std::size_t j = mark; j <= line.size(); ++j) {
      if (j < line.size() && !is_list_mark(line[j])) continue;
      take_piece(line.substr(start, j - start), out);
      start = j + 1;
    }
  }
  return out;
}

bool is_pasted_list(std::string_view inserted) {
  // A mark is one byte and one character, so with it two bytes or more
  // always make two characters or more.
  if (inserted.size() < 2) return false;
  for (char c : inserted) {
    if (c == '\n' || c == '\r' || is_list_mark(c)) return true;
  }
  return false;
}

std::string dropped_path(std::string_view path) {
  std::string as_given(path);
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t pos = 0; pos < path.size();) {
    char32_t c = engine::next_code_point(path, pos);
    if (c >= 0x100) return as_given;
    bytes += static_cast<char>(c);
  }
  if (bytes == as_given || !engine::is_valid_utf8(bytes) || engine::path_exists(as_given) ||
      !engine::path_exists(bytes)) {
    return as_given;
  }
  return bytes;
}

std::string ensure_suffix(std::string_view path, std::string_view suffix) {
  std::string normalized = engine::normalize_path(path);
  std::size_t name_start = normalized.size();
  while (name_start > 0 && !is_separator(normalized[name_start - 1])) --name_start;
  std::string_view name = std::string_view(normalized).substr(name_start);
  if (name.empty() || name == ".") {
    throw std::invalid_argument("出力先にファイル名がありません：\"" + std::string(path) + "\"");
  }
  // Only the last "." counts, and not when it is the name's first or last
  // character ("a.b." has no suffix, nor has ".csv").
  std::size_t dot = name.rfind('.');
  bool has_suffix = dot != std::string_view::npos && dot != 0 && dot + 1 != name.size();
  if (has_suffix) {
    std::string_view current = name.substr(dot);
    if (current.size() == suffix.size() && engine::starts_with_ascii_ci(current, 0, suffix)) return normalized;
    normalized.resize(name_start + dot);
  }
  normalized += suffix;
  return normalized;
}

std::string _ensure_csv_ext(std::string_view path) { return ensure_suffix(path, ".csv"); }

std::string_view file_name_of(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return path.substr(start);
}

std::string one_per_line(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) {
    if (!out.empty()) out += '\n';
    out += p;
  }
  return out;
}

}  // namespace tallyfold::app
