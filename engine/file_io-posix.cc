// POSIX implementation of engine/file_io.hpp.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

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

// Refuses what is not a regular file: a folder with the system's reason,
// anything else (FIFO, device, socket) as "not a regular file".
void require_regular(const struct stat& st, const char* action, const std::string& path) {
  if (S_ISDIR(st.st_mode)) fail(action, path, EISDIR);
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

namespace {

// The signals that end a program from outside (Ctrl-C, kill, a closed
// terminal). While a replacement file exists, their handler removes it
// before the signal takes its course, so no temporary file is left behind.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kEndSignalCount = std::size(kEndSignals);

// The temporary file of the write in progress, for the handler. Only one
// write registers at a time; a nested one simply goes without.
std::atomic<const char*> g_pending_temp{nullptr};
struct sigaction g_previous[kEndSignalCount];
bool g_installed[kEndSignalCount] = {};

extern "C" void remove_pending_temp(int sig) {
  if (const char* temp = g_pending_temp.exchange(nullptr)) ::unlink(temp);
  // The earlier disposition takes over and gets the signal.
  for (std::size_t i = 0; i < kEndSignalCount; ++i)
    if (kEndSignals[i] == sig && g_installed[i]) ::sigaction(sig, &g_previous[i], nullptr);
  ::raise(sig);
}

// Holds back the end signals for its lifetime, so that creating the
// temporary file and registering it (or renaming it and forgetting it)
// happen as one step.
class SignalsHeld {
 public:
  SignalsHeld() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The folder part of `path` with its final "/", or "" for a bare name.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that writing to `path` must replace: symbolic links are followed
// (the link stays, the file it names is replaced).
std::string follow_links(const std::string& path, const std::string& shown) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
      if (n < 0) fail("cannot write", shown, errno);
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    target = !link.empty() && link[0] == '/' ? link : folder_of(target) + link;
  }
  fail("cannot write", shown, ELOOP);
}

// A name for the temporary file that is unlikely to be taken; creation with
// O_EXCL makes sure.
std::string temp_name(const std::string& folder, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 16) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                    attempt;
  char name[40];
  std::snprintf(name, sizeof name, ".tallyfold-%012llx.tmp",
                static_cast<unsigned long long>(x & 0xFFFFFFFFFFFFull));
  return folder + name;
}

// A new file written beside its target and renamed over it in one step once
// every byte is on disk: the target is either the old file, byte for byte,
// or the complete new one. Until commit() the new file is removed on every
// way out, and by the end signals.
class Replacement {
 public:
  explicit Replacement(const std::string& path) : shown_(path) {
    if (path.empty()) fail("cannot write", path, ENOENT);
    if (path.find('\0') != std::string::npos) fail("cannot write", path, EINVAL);
    target_ = follow_links(path, path);
    struct stat old;
    bool exists = ::stat(target_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) fail("cannot write", path, errno);
    if (exists && S_ISDIR(old.st_mode)) fail("cannot write", path, EISDIR);
    if (exists && !S_ISREG(old.st_mode)) throw FileError("cannot write", path, kNotRegular);

    std::string folder = folder_of(target_);
    SignalsHeld held;
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = temp_name(folder, attempt);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) break;
      if (errno != EEXIST || attempt == 100) fail("cannot write", path, errno);
    }
    register_temp();
    if (exists) {
      // The new file takes the old one's owner (where allowed) and its
      // permission bits.
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd_, old.st_uid, old.st_gid);
      if (::fchmod(fd_, old.st_mode & 07777) != 0) fail_and_discard(errno);
    }
  }

  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  ~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) discard();
  }

  void write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_and_discard(errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  // Flushes the new file to disk and puts it in the target's place. A full
  // disk may show only here.
  void commit() {
    if (::fsync(fd_) != 0 && errno != EINVAL) fail_and_discard(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_and_discard(errno);
    {
      SignalsHeld held;
      if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_and_discard(errno);
      committed_ = true;
      unregister_temp();
    }
    // The rename itself reaches the disk with the folder.
    std::string folder = folder_of(target_);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }

 private:
  static constexpr const char* kNotRegular = "not a regular file";

  void register_temp() {
    const char* expected = nullptr;
    if (!g_pending_temp.compare_exchange_strong(expected, temp_.c_str())) return;
    registered_ = true;
    for (std::size_t i = 0; i < kEndSignalCount; ++i) {
      struct sigaction current;
      g_installed[i] = false;
      if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
      if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;  // e.g. nohup
      struct sigaction ours {};
      ours.sa_handler = remove_pending_temp;
      sigemptyset(&ours.sa_mask);
      if (::sigaction(kEndSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
    }
  }

  void unregister_temp() noexcept {
    if (!registered_) return;
    registered_ = false;
    for (std::size_t i = 0; i < kEndSignalCount; ++i)
      if (g_installed[i]) {
        ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
      }
    g_pending_temp.store(nullptr);
  }

  void discard() noexcept {
    SignalsHeld held;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    unregister_temp();
  }

  [[noreturn]] void fail_and_discard(int err) {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    discard();
    committed_ = true;  // nothing left to clean up
    fail("cannot write", shown_, err);
  }

  std::string shown_;   // the path as the caller gave it, for messages
  std::string target_;  // the file replaced (links followed)
  std::string temp_;
  int fd_ = -1;
  bool registered_ = false;
  bool committed_ = false;
};

}  // namespace

void write_file(const std::string& path, std::string_view bytes) {
  Replacement file(path);
  file.write(bytes);
  file.commit();
}

void write_file_pieces(const std::string& path, const std::function<std::string_view()>& next) {
  Replacement file(path);
  for (std::string_view piece = next(); !piece.empty(); piece = next()) file.write(piece);
  file.commit();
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

std::optional<FileStatus> file_status(const std::string& path) noexcept {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::regular
           : S_ISDIR(st.st_mode) ? FileStatus::Kind::directory
                                 : FileStatus::Kind::other;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.index = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  return s;
}

bool path_exists(const std::string& path) noexcept {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tallyfold::engine
