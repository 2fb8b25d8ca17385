// POSIX implementation of engine/file_io.hpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/errors.hpp"
#include "engine/file_io.hpp"

namespace tallyfold::engine {

namespace {

[[noreturn]] void fail(const char* action, const std::string& path, int err) {
  throw FileError(action, path, std::strerror(err), err);
}

// Closes a descriptor on every way out.
struct Fd {
  int fd;
  explicit Fd(int descriptor) noexcept : fd(descriptor) {}
  Fd(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a file for reading; `expected` is one byte more than its size (so
// that reaching the end needs no growth), or a guess for special files.
Fd open_for_reading(const std::string& path, std::size_t& expected) {
  if (path.find('\0') != std::string::npos) fail("cannot read", path, EINVAL);
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) fail("cannot read", path, errno);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) fail("cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) fail("cannot read", path, EISDIR);
  expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  return f;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::size_t capacity = 0;
  Fd f = open_for_reading(path, capacity);
  std::string data;
  data.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(f.fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return data;
}

std::size_t read_file_into(const std::string& path, FileBuffer& buffer) {
  std::size_t wanted = 0;
  Fd f = open_for_reading(path, wanted);
  if (buffer.capacity < wanted) {
    buffer.data.reset();
    buffer.data = allocate_large_block(wanted);
    buffer.capacity = usable_size(buffer.data, wanted);
  }
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.capacity) {
      LargeBlock bigger = allocate_large_block(buffer.capacity * 2);
      std::memcpy(bigger.get(), buffer.data.get(), used);
      buffer.capacity = usable_size(bigger, buffer.capacity * 2);
      buffer.data = std::move(bigger);
    }
    ssize_t n = ::read(f.fd, buffer.data.get() + used, buffer.capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  return used;
}

namespace {

Fd open_for_writing(const std::string& path) {
  if (path.find('\0') != std::string::npos) fail("cannot write", path, EINVAL);
  Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (f.fd < 0) fail("cannot write", path, errno);
  return f;
}

void write_all(const Fd& f, std::string_view bytes, const std::string& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Closes the file and reports a failure (a full disk may show only here).
void close_written(Fd& f, const std::string& path) {
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) fail("cannot write", path, errno);
}

}  // namespace

void write_file(const std::string& path, std::string_view bytes) {
  Fd f = open_for_writing(path);
  write_all(f, bytes, path);
  close_written(f, path);
}

void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next) {
  Fd f = open_for_writing(path);
  for (std::string_view piece = next(); !piece.empty(); piece = next()) write_all(f, piece, path);
  close_written(f, path);
}

void create_directories(const std::string& path) {
  if (path.empty()) return;
  if (path.find('\0') != std::string::npos) fail("cannot create folder", path, EINVAL);
  // Walk down from the top, creating each missing level.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string level = path.substr(0, pos);
    if (level.empty() || level == "/") continue;
    if (::mkdir(level.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) err = ENOTDIR;
    fail("cannot create folder", level, err);
  }
}

bool path_exists(const std::string& path) noexcept {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tallyfold::engine
