// POSIX implementation of engine/file_read.hpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/errors.hpp"
#include "engine/file_read.hpp"
#include "engine/posix_file.hpp"

namespace tallyfold::engine {

namespace {

using posix::fail;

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

// Refuses what is not a regular file: a folder as that, anything else
// (FIFO, device, socket) as "not a regular file".
void require_regular(const struct stat& st, const char* action, const std::string& path) {
  if (S_ISDIR(st.st_mode)) throw FileError::folder(action, path);
  if (!S_ISREG(st.st_mode)) throw FileError(action, path, "not a regular file");
}

// Opens a regular file for reading; `expected` is one byte more than its
// size, so that reaching the end needs no growth. The kind is checked before
// opening and again on the open file, and the open never waits (a FIFO
// would block it until a writer comes).
Fd open_for_reading(const std::string& path, std::size_t& expected) {
  if (path.find('\0') != std::string::npos) fail("cannot read", path, EINVAL);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) fail("cannot read", path, errno);
  require_regular(st, "cannot read", path);
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (f.fd < 0) fail("cannot read", path, errno);
  if (::fstat(f.fd, &st) != 0) fail("cannot read", path, errno);
  require_regular(st, "cannot read", path);
  expected = static_cast<std::size_t>(st.st_size) + 1;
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
    if (used == buffer.capacity) double_file_buffer(buffer, used);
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

}  // namespace tallyfold::engine
