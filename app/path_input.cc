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

}  // namespace

std::vector<std::string> _parse_paths(std::string_view text) {
  std::vector<std::string> out;
  // Every line break (CR LF, CR, LF), ",", "|" and ";" ends a piece; the
  // quotes are removed only afterwards, so they protect nothing.
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i <= n; ++i) {
    if (i < n) {
      char c = text[i];
      if (c != '\r' && c != '\n' && c != ',' && c != '|' && c != ';') continue;
    }
    std::string_view piece = engine::trim(text.substr(start, i - start));
    piece = strip_char(piece, '"');
    piece = strip_char(piece, '\'');
    if (!piece.empty()) {
      std::string normalized = engine::normalize_path(piece);
      if (engine::path_exists(normalized)) out.push_back(std::move(normalized));
    }
    // A CR LF pair is one break; the empty piece between them would be
    // dropped anyway, so each byte may simply end a piece.
    start = i + 1;
  }
  return out;
}

std::string _ensure_csv_ext(std::string_view path) {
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
    std::string_view suffix = name.substr(dot);
    if (engine::starts_with_ascii_ci(suffix, 0, ".csv") && suffix.size() == 4) return normalized;
    normalized.resize(name_start + dot);
  }
  normalized += ".csv";
  return normalized;
}

}  // namespace tallyfold::app
