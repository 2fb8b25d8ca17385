// Windows implementation of engine/file_replace.hpp. Paths arrive as UTF-8
// and are handed to the wide-character API.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_replace.hpp"
#include "engine/file_status.hpp"
#include "engine/win32_file.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::engine {

namespace {

using win32::Handle;
using win32::fail;
using win32::held_by_another_program;
using win32::narrow;
using win32::widen;

// The file that writing to `path` replaces: an existing path is resolved
// to its final name, so a symbolic link stays a link and the file it names
// is replaced. Empty when nothing exists there yet.
std::wstring final_target(const std::wstring& wide) {
  Handle h{CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE) return {};
  std::wstring name(512, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return wide;
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(n + 1);
  }
}

// The folder part of `path` with its final separator, or "" for a bare name.
std::wstring folder_of(const std::wstring& path) {
  std::size_t sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) {
    // "C:name" is relative to drive C's current folder.
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
  }
  return path.substr(0, sep + 1);
}

// The error with which another program that holds `target` open keeps it
// from being replaced, 0 when none does. Replacing needs the right to delete
// the old file, which a program that opened it without sharing deletion
// (Excel with an open CSV or workbook) withholds; asking for that right
// changes nothing.
DWORD held_open_error(const std::wstring& target) noexcept {
  HANDLE h = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  DWORD err = GetLastError();
  return held_by_another_program(err) ? err : 0;
}

bool set_delete_on_close(HANDLE h, bool on) noexcept {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// This machine's tag in temporary file names.
std::uint32_t host_tag() noexcept {
  static const std::uint32_t tag = [] {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) n = 0;
    try {
      return host_tag_of(narrow(name, n));
    } catch (...) {
      return host_tag_of({});
    }
  }();
  return tag;
}

// A name for the temporary file, unique in the process; CREATE_NEW makes
// sure.
std::wstring temp_name(const std::wstring& folder) {
  static std::atomic<std::uint64_t> counter{0};
  return folder + widen(temp_file_name(host_tag(), GetCurrentProcessId(), counter.fetch_add(1)));
}

// Removes the temporary files in `folder` that a process of this machine
// left behind when it ended without removing them (the system's end, a
// power cut: a writer's own end deletes its file with the handle). A
// process that still runs, or that this user may not ask about, keeps its
// file.
void remove_dead_writers_files(const std::wstring& folder) noexcept {
  try {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L".tallyfold-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::uint32_t host = host_tag();
    const DWORD self = GetCurrentProcessId();
    do {
      std::optional<TempFileOwner> owner = temp_file_owner(narrow(found.cFileName, wcslen(found.cFileName)));
      if (!owner || owner->host != host || owner->pid == self || owner->pid > 0xFFFFFFFFu) continue;
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(owner->pid));
      if (process != nullptr) {
        DWORD code = 0;
        bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
        CloseHandle(process);
        if (running) continue;
      } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
        continue;  // there, but not ours to ask about
      }
      DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  } catch (...) {
    // Out of memory for a name: the rest waits for the next write.
  }
}

// A new file written beside its target and put in its place in one step
// once every byte is on disk (ReplaceFileW keeps the old file's attributes
// and security; MoveFileExW when there is no old file). The new file is
// marked for deletion while it is written, so it vanishes with the handle
// if the program ends before the replacement; on any failure the old file
// stays as it was.
class Replacement {
 public:
  // `shared`: the new file is only made here and closed again, for a writer
  // that opens it by name (it is not marked for deletion while written: a
  // program ended meanwhile leaves it to the next write's clean-up).
  explicit Replacement(const std::string& path, bool shared = false) : shown_(path), shared_(shared) {
    if (path.empty()) fail("cannot write", path, ERROR_PATH_NOT_FOUND);
    std::wstring wide = widen(path);
    target_ = final_target(wide);
    exists_ = !target_.empty();
    if (!exists_) target_ = wide;
    if (exists_) {
      std::optional<FileStatus> st = file_status(path);
      if (st && st->kind == FileStatus::Kind::directory) throw FileError::folder("cannot write", path);
      if (st && st->kind != FileStatus::Kind::regular) throw FileError("cannot write", path, "not a regular file");
      // Said before anything is written: a file open in another program
      // could not be replaced at the end.
      if (DWORD err = held_open_error(target_)) fail("cannot write", path, err);
    }
    std::wstring folder = folder_of(target_);
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = temp_name(folder);
      file_.h = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
      if (file_.h != INVALID_HANDLE_VALUE) break;
      DWORD err = GetLastError();
      if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 100) fail("cannot write", path, err);
    }
    if (shared) {
      const HANDLE h = file_.h;
      file_.h = INVALID_HANDLE_VALUE;
      if (!CloseHandle(h)) fail_and_discard(GetLastError());
    } else if (!set_delete_on_close(file_.h, true)) {
      fail_and_discard(GetLastError());
    }
    remove_dead_writers_files(folder);
  }

  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  ~Replacement() {
    if (!done_) discard();
  }

  // The new file's path (UTF-8), for a writer that opens it by name.
  std::string temp_path() const { return narrow(temp_.data(), temp_.size()); }

  void write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(file_.h, bytes.data() + done, chunk, &put, nullptr)) fail_and_discard(GetLastError());
      done += put;
    }
  }

  void commit() {
    // What the writer wrote by name is flushed through a handle of its own.
    if (shared_) {
      file_.h = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
      if (file_.h == INVALID_HANDLE_VALUE) fail_and_discard(GetLastError());
    }
    if (!FlushFileBuffers(file_.h)) fail_and_discard(GetLastError());
    if (!shared_ && !set_delete_on_close(file_.h, false)) fail_and_discard(GetLastError());
    HANDLE h = file_.h;
    file_.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) fail_and_discard(GetLastError());
    // A program may have opened the old file while this one was written.
    if (DWORD err = exists_ ? held_open_error(target_) : 0) fail_and_discard(err);
    BOOL ok = exists_ ? ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr)
                      : MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
      // A program that opened the old file meanwhile is named as the cause,
      // whichever error the replacement gave for it.
      DWORD err = GetLastError();
      if (DWORD held = exists_ ? held_open_error(target_) : 0) err = held;
      fail_and_discard(err);
    }
    done_ = true;
  }

 private:
  void discard() noexcept {
    if (file_.h != INVALID_HANDLE_VALUE) {
      CloseHandle(file_.h);  // marked for deletion: the file goes with it
      file_.h = INVALID_HANDLE_VALUE;
      if (shared_) DeleteFileW(temp_.c_str());  // a shared one is not
    } else if (!temp_.empty()) {
      DeleteFileW(temp_.c_str());
    }
    done_ = true;
  }

  [[noreturn]] void fail_and_discard(DWORD err) {
    discard();
    fail("cannot write", shown_, err);
  }

  std::string shown_;     // the path as the caller gave it, for messages
  std::wstring target_;   // the file replaced (links resolved)
  std::wstring temp_;
  Handle file_{INVALID_HANDLE_VALUE};
  bool exists_ = false;
  bool shared_ = false;  // written by name by another writer, not marked for deletion
  bool done_ = false;
};

}  // namespace

void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next) {
  Replacement file(path);
  for (std::string_view piece = next(); !piece.empty(); piece = next()) file.write(piece);
  file.commit();
}

void write_file_at(const std::string& path, const std::function<void(const std::string& new_file)>& write) {
  Replacement file(path, true);
  write(file.temp_path());
  file.commit();
}

}  // namespace tallyfold::engine
