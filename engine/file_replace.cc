// The platform-independent part of engine/file_replace.hpp.
#include "engine/file_replace.hpp"

#include <cstdio>
#include <utility>

namespace tallyfold::engine {

// Writes a buffer held in memory as a one-piece stream through write_file_pieces(), and formats
// and parses the names of temporary files. temp_file_name() and temp_file_owner() must agree on
// the layout, since the clean-up picks the files to delete by the parsed host tag and process id.
// host_tag_of() computes that tag.
void write_file(const std::string& path, std::string_view data) {
  bool given = false;
  // The second call returns an empty piece, which ends the writing; empty data ends it at the
  // first call and still commits an empty file.
  write_file_pieces(path, [&]() -> std::string_view { return std::exchange(given, true) ? std::string_view() : data; });
}

namespace {

constexpr std::string_view kTempPrefix = ".tallyfold-";
constexpr std::string_view kTempSuffix = ".tmp";

// The number written in all of `digits` (hex or decimal); false for an
// empty or overlong text or any other character.
bool parse_number(std::string_view digits, unsigned base, std::uint64_t& value) noexcept {
  // Sixteen hex digits fill 64 bits and nineteen decimal digits stay below 2^64, so the value
  // can't overflow.
  if (digits.empty() || digits.size() > (base == 16 ? 16u : 19u)) return false;
  value = 0;
  for (char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    value = value * base + digit;
  }
  return true;
}

}  // namespace

std::string temp_file_name(std::uint32_t host, std::uint64_t pid, std::uint64_t unique) {
  char name[80];
  std::snprintf(name, sizeof name, ".tallyfold-%08x-%llu-%llx.tmp", static_cast<unsigned>(host),
                static_cast<unsigned long long>(pid), static_cast<unsigned long long>(unique));
  return name;
}

std::optional<TempFileOwner> temp_file_owner(std::string_view name) noexcept {
  if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  std::size_t first = rest.find('-');
  std::size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
  // Exactly eight hex digits keep the host within the 32-bit cast below; a third dash is refused
  // by parse_number().
  if (second == std::string_view::npos || first != 8) return std::nullopt;
  std::uint64_t host = 0, pid = 0, unique = 0;
  if (!parse_number(rest.substr(0, first), 16, host) ||
      !parse_number(rest.substr(first + 1, second - first - 1), 10, pid) ||
      !parse_number(rest.substr(second + 1), 16, unique)) {
    return std::nullopt;
  }
  return TempFileOwner{static_cast<std::uint32_t>(host), pid};
}

std::uint32_t host_tag_of(std::string_view machine_name) noexcept {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : machine_name) {
    // Where char is signed, a byte above 127 would sign-extend without the cast and change the
    // tag.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace tallyfold::engine
