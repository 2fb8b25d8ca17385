// Windows implementation of engine/file_read.hpp. Paths arrive as UTF-8 and
// are handed to the wide-character API.
#include <windows.h>

#include <algorithm>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_read.hpp"
#include "engine/win32_file.hpp"
#include "engine/win32_text.hpp"

namespace tallyfold::engine {

namespace {

using win32::Handle;
using win32::fail;
using win32::widen;

// Windows refuses to open a folder as a file with "Access denied"; such a
// path is refused as a folder instead.
[[noreturn]] void fail_open(const char* action, const std::string& path, const std::wstring& wide, DWORD err) {
  if (err == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw FileError::folder(action, path);
  }
  fail(action, path, err);
}

// Refuses an open handle that is not a file on a disk (a device, a pipe):
// reading it could block or never end.
void require_regular(const Handle& f, const std::string& path) {
  if (GetFileType(f.h) != FILE_TYPE_DISK) throw FileError("cannot read", path, "not a regular file");
}

// Opens a file on a disk for reading; `expected` is one byte more than its
// size, so that reaching the end needs no growth.
Handle open_for_reading(const std::string& path, std::size_t& expected) {
  const std::wstring wide = widen(path);
  Handle f{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail_open("cannot read", path, wide, GetLastError());
  require_regular(f, path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.h, &size)) fail("cannot read", path, GetLastError());
  expected = static_cast<std::size_t>(size.QuadPart) + 1;
  return f;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::size_t capacity = 0;
  Handle f = open_for_reading(path, capacity);
  // A file that grows meanwhile is still read whole.
  std::string data(capacity, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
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
  std::size_t wanted = 0;
  Handle f = open_for_reading(path, wanted);
  if (buffer.capacity < wanted) {
    buffer.data.reset();
    buffer.data = allocate_large_block(wanted);
    buffer.capacity = usable_size(buffer.data, wanted);
  }
  // Read to the end, not to the size seen at open: a file that grows
  // meanwhile is read whole, the buffer doubling as needed.
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.capacity) double_file_buffer(buffer, used);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.capacity - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(f.h, buffer.data.get() + used, chunk, &got, nullptr)) fail("cannot read", path, GetLastError());
    if (got == 0) break;
    used += got;
  }
  return used;
}

}  // namespace tallyfold::engine
