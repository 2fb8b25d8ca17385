// Failures and handles of the Windows file API, for the -win32 files of the
// file services only: a FileError with the path and the system's reason
// (a file another program holds told apart), and a handle closed on every
// way out.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "engine/errors.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::engine::win32 {

// Another program holds the file open: a sharing violation at the open, a
// lock violation on a range it locked.
inline bool held_by_another_program(DWORD err) noexcept {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

[[noreturn]] inline void fail(const char* action, const std::string& path, DWORD err) {
  throw FileError(action, path, system_reason(err), static_cast<int>(err),
                  held_by_another_program(err) ? FileProblem::in_use : FileProblem::other);
}

// A handle closed on every way out.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) noexcept : h(handle) {}
  Handle(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace tallyfold::engine::win32
#endif
