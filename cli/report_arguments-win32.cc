// Windows implementation of cli/report_arguments.hpp: wildcards expanded as
// Windows programs do, since cmd hands them over as typed.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report_arguments.hpp"
#include "engine/errors.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::cli {

namespace {

using engine::FileError;
using engine::win32::narrow;
using engine::win32::system_reason;
using engine::win32::widen;

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::wstring upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Whether `name` matches `pattern` ("*" any run, "?" one character),
// letter case aside. A final ".*" also matches a name without a dot, as
// "*.*" means every file on Windows. (The system's own search matches the
// short 8.3 names too, by which "*.htm" would take "merged.html": only the
// names shown are matched here.)
bool matches(const std::wstring& pattern, const std::wstring& name) {
  const std::wstring p = upper(pattern), n = upper(name);
  std::size_t pi = 0, ni = 0, star = std::wstring::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      resume = ni;
    } else if (star != std::wstring::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  if (pi == p.size()) return true;
  return p.size() - pi == 2 && p.compare(pi, 2, L".*") == 0;
}

// Name order, letter case aside, as Explorer and "dir" list a folder; names
// that differ only in case keep a fixed order.
bool before(const std::wstring& a, const std::wstring& b) {
  int order =
      CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
  if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
  return a < b;
}

void append_matches(const std::string& argument, std::vector<std::string>& reports) {
  // The folder part as given (separators and "C:" are ASCII in UTF-8 too);
  // the matches are named through it.
  std::size_t separator = argument.find_last_of("\\/");
  std::string folder;
  if (separator != std::string::npos)
    folder = argument.substr(0, separator + 1);
  else if (argument.size() >= 2 && argument[1] == ':')
    folder = argument.substr(0, 2);
  if (has_wildcard(folder))
    throw FileError("cannot read", argument,
                    "wildcards are expanded in the file name only, not in its folders");
  const std::wstring pattern = widen(argument.substr(folder.size()));

  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(widen(argument).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::wstring> names;
  if (search == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_NO_MORE_FILES)
      throw FileError("cannot read", argument, system_reason(err), static_cast<int>(err));
  } else {
    do {
      std::wstring name(found.cFileName, wcslen(found.cFileName));
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && matches(pattern, name))
        names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    DWORD err = GetLastError();
    FindClose(search);
    if (err != ERROR_NO_MORE_FILES)
      throw FileError("cannot read", argument, system_reason(err), static_cast<int>(err));
  }
  if (names.empty()) throw FileError("cannot read", argument, "no file matches this pattern");
  std::sort(names.begin(), names.end(), before);
  for (const std::wstring& name : names) reports.push_back(folder + narrow(name));
}

}  // namespace

std::vector<std::string> expand_report_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> reports;
  for (const std::string& argument : arguments) {
    if (has_wildcard(argument))
      append_matches(argument, reports);
    else
      reports.push_back(argument);
  }
  return reports;
}

}  // namespace tallyfold::cli
