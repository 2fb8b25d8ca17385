// Windows implementation of engine/file_status.hpp. Paths arrive as UTF-8
// and are handed to the wide-character API.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_status.hpp"
#include "engine/win32_file.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::engine {

using win32::Handle;
using win32::fail;
using win32::widen;

// Answers questions about paths and creates folders through the wide-character API. file_status()
// opens the path to read its kind, identity and size, and turns every failure, exceptions
// included, into nullopt; path_exists() only reads attributes, while create_directories() throws
// for the level that failed.
std::optional<FileStatus> file_status(const std::string& path) noexcept {
  if (path.empty()) return std::nullopt;
  try {
    // Asking for no access rights lets a file be examined even while another program holds it open
    // without sharing; the backup flag is needed to open a folder.
    Handle h{CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (h.h == INVALID_HANDLE_VALUE) return std::nullopt;
    FileStatus s;
    BY_HANDLE_FILE_INFORMATION info;
    // A device or pipe keeps the default zero identity and size.
    if (GetFileType(h.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.h, &info)) return s;  // kind other
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileStatus::Kind::directory
                                                                : FileStatus::Kind::regular;
    s.device = info.dwVolumeSerialNumber;
    // The halves form one 64-bit number: high 1 and low 2 give 4294967298.
    s.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return s;
  } catch (...) {
    return std::nullopt;
  }
}

void create_directories(const std::string& path) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // "C:\a\b" is tried as "C:", "C:\a" and "C:\a\b"; an empty path gives one empty level and
    // creates nothing.
    pos = path.find_first_of("\\/", pos + 1);
    std::string level = path.substr(0, pos);
    // Drives ("C:"), the root and a UNC server (\\host) aren't created.
    if (level.empty() || level.back() == ':' || level == "\\" ||
        (level.rfind("\\\\", 0) == 0 && level.find('\\', 2) == std::string::npos))
      continue;
    if (CreateDirectoryW(widen(level).c_str(), nullptr)) continue;
    // Read before the attribute query, which may replace the last error.
    DWORD err = GetLastError();
    DWORD attrs = GetFileAttributesW(widen(level).c_str());
    if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    fail("cannot create folder", level, err);
  }
}

bool path_exists(const std::string& path) noexcept {
  if (path.empty()) return false;
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tallyfold::engine
