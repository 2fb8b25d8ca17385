#include "engine/paths.hpp"

#include <vector>

namespace tallyfold::engine {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends the components of `rest` (separated by `sep`) to `out`, dropping
// empty and "." components.
void append_components(std::string& out, std::string_view rest, char sep) {
  bool first = true;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t next = rest.find(sep, pos);
    if (next == std::string_view::npos) next = rest.size();
    std::string_view part = rest.substr(pos, next - pos);
    if (!part.empty() && part != ".") {
      if (!first) out.push_back(sep);
      out.append(part);
      first = false;
    }
    pos = next + 1;
  }
}

std::string normalize_posix(std::string_view path) {
  std::size_t slashes = 0;
  while (slashes < path.size() && path[slashes] == '/') ++slashes;
  std::string out;
  out.reserve(path.size());
  // Appended rather than assigned: GCC 12 at -O3 warns (-Wrestrict, wrongly)
  // on assigning a literal to a string with reserved room.
  if (slashes == 2) out.append(2, '/');
  else if (slashes > 0) out.push_back('/');
  append_components(out, path.substr(slashes), '/');
  if (out.empty()) out.push_back('.');
  return out;
}

std::string normalize_windows(std::string_view input) {
  std::string path(input);
  for (char& c : path)
    if (c == '/') c = '\\';
  std::string_view rest = path;
  std::string out;
  out.reserve(path.size());
  if (rest.size() >= 3 && rest[0] == '\\' && rest[1] == '\\' && rest[2] != '\\') {
    out.append(2, '\\');  // network path: \\server\share
    rest.remove_prefix(2);
  } else {
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
      out.append(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
    if (!rest.empty() && rest[0] == '\\') out.push_back('\\');
  }
  append_components(out, rest, '\\');
  if (out.empty()) out.push_back('.');
  return out;
}

}  // namespace

std::string normalize_path(std::string_view path, PathStyle style) {
  return style == PathStyle::Windows ? normalize_windows(path) : normalize_posix(path);
}

}  // namespace tallyfold::engine
