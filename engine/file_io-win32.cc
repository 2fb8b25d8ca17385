// Windows implementation of engine/file_io.hpp. Paths arrive as UTF-8 and
// are handed to the wide-character API.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::engine {

namespace {

using win32::system_reason;
using win32::widen;

// Reads whole files into memory, writes them out whole or piece by piece, and creates folder
// chains. Both readers loop until ReadFile reports zero bytes, because the size asked for at the
// start only sets the first allocation. Both writers open, write and then close explicitly, so
// that an error at closing is still reported. A Handle closes its file on each way out, and
// failures leave through fail(), which turns the Windows error code into a FileError.
[[noreturn]] void fail(const char* action, const std::string& path, DWORD err) {
  throw FileError(action, path, system_reason(err), static_cast<int>(err));
}

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) noexcept : h(handle) {}
  Handle(const Handle&) = delete;
  // The source gives up its handle, so exactly one of the two objects closes it.
  Handle(Handle&& other) noexcept : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

std::string read_file(const std::string& path) {
  // Sharing for writing lets others change the file during the read, so its size may be outdated
  // by the time the loop runs.
  Handle f{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("cannot read", path, GetLastError());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.h, &size)) fail("cannot read", path, GetLastError());
  // One byte more than the size, so that the end needs no growth; a file
  // that grows meanwhile is still read whole.
  std::string data(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    // A 10-byte file gets 11 bytes: the first read fills 10, the next has one byte of room and
    // returns 0, and no doubling happens.
    if (used == data.size()) data.resize(data.size() * 2);
    // ReadFile counts in a 32-bit DWORD. Without the cap, exactly 4 GiB of room would be cast to
    // 0, and the zero bytes read would look like the end.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(f.h, data.data() + used, chunk, &got, nullptr)) fail("cannot read", path, GetLastError());
    if (got == 0) break;
    used += got;
  }
  data.resize(used);
  return data;
}

std::size_t read_file_into(const std::string& path, FileBuffer& buffer) {
  Handle f{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("cannot read", path, GetLastError());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.h, &size)) fail("cannot read", path, GetLastError());
  std::size_t wanted = static_cast<std::size_t>(size.QuadPart) + 1;
  if (buffer.capacity < wanted) {
    // The old contents aren't needed, so the old block is released before the new one is
    // allocated.
    buffer.data.reset();
    buffer.data = allocate_large_block(wanted);
    buffer.capacity = usable_size(buffer.data, wanted);
  }
  // Read to the end, not to the size seen at open: a file that grows
  // meanwhile is read whole, the buffer doubling as needed.
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.capacity) {
      // Here the old bytes are needed, so the old block stays until they are copied.
      LargeBlock bigger = allocate_large_block(buffer.capacity * 2);
      std::memcpy(bigger.get(), buffer.data.get(), used);
      buffer.capacity = usable_size(bigger, buffer.capacity * 2);
      buffer.data = std::move(bigger);
    }
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.capacity - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(f.h, buffer.data.get() + used, chunk, &got, nullptr)) fail("cannot read", path, GetLastError());
    if (got == 0) break;
    used += got;
  }
  return used;
}

namespace {

// CREATE_ALWAYS empties an existing file right here, before the first write. Share mode 0 keeps
// others from opening it meanwhile.
Handle open_for_writing(const std::string& path) {
  Handle f{CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("cannot write", path, GetLastError());
  return f;
}

void write_all(const Handle& f, std::string_view bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(f.h, bytes.data() + done, chunk, &put, nullptr)) fail("cannot write", path, GetLastError());
    // Advances by what was written, not by what was requested, so a short write continues where it
    // stopped.
    done += put;
  }
}

void close_written(Handle& f, const std::string& path) {
  HANDLE h = f.h;
  // Cleared before closing, so that the destructor doesn't close the handle again when fail()
  // throws.
  f.h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) fail("cannot write", path, GetLastError());
}

}  // namespace

void write_file(const std::string& path, std::string_view bytes) {
  Handle f = open_for_writing(path);
  write_all(f, bytes, path);
  close_written(f, path);
}

void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next) {
  Handle f = open_for_writing(path);
  // An empty piece ends the file, so `next` must not return one midway. Each piece is written
  // before the next is requested.
  for (std::string_view piece = next(); !piece.empty(); piece = next()) write_all(f, piece, path);
  close_written(f, path);
}

void create_directories(const std::string& path) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // For "C:\a\b" the levels are "C:", "C:\a" and "C:\a\b"; with no separator left, substr takes
    // the whole path and the loop ends.
    pos = path.find_first_of("\\/", pos + 1);
    std::string level = path.substr(0, pos);
    // Drives ("C:"), the root and a UNC server (\\host) aren't created.
    if (level.empty() || level.back() == ':' || level == "\\" ||
        (level.rfind("\\\\", 0) == 0 && level.find('\\', 2) == std::string::npos))
      continue;
    if (CreateDirectoryW(widen(level).c_str(), nullptr)) continue;
    // Saved first, since GetFileAttributesW may overwrite the last error.
    DWORD err = GetLastError();
    DWORD attrs = GetFileAttributesW(widen(level).c_str());
    // An existing folder is fine, but a file of that name is a failure.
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
