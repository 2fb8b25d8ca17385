// POSIX implementation of engine/file_io.hpp.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/errors.hpp"
#include "engine/file_io.hpp"

namespace tallyfold::engine {

namespace {

[[noreturn]] void fail(const char* action, const std::string& path, int err) {
  if (err == EISDIR) throw FileError::folder(action, path);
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

namespace {

// While a write's temporary file exists, every signal left at a default
// action that ends the program removes it before the signal takes its
// course, so no temporary file is left behind. A signal the program handles
// itself, and SIGKILL, which can't be caught, may leave it: the name of the
// file tells a later write that its writer is gone. A file-size limit
// (SIGXFSZ) is ignored while writing, so that the write fails with EFBIG
// through the usual error path.
//
// The handler may run on any thread, at any moment. It reads only what was
// settled before it was installed (the signals and their earlier
// dispositions) and the registry of temporary files, a fixed array of
// atomic pointers. A name is registered before its file is created and
// forgotten only after the file is renamed or removed, so at every moment
// the handler knows every file there is; the file a handler takes is freed
// by nobody.
constexpr std::size_t kMaxEndSignals = 128;
int g_end_signals[kMaxEndSignals];  // settled once, before any handler
std::size_t g_end_signal_count = 0;
struct sigaction g_previous[kMaxEndSignals];
std::atomic<bool> g_installed[kMaxEndSignals];

constexpr std::size_t kRegistrySlots = 64;
std::atomic<char*> g_registry[kRegistrySlots];
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs atomics without locks");

std::mutex g_writes_mutex;  // guards the two below and the installing
int g_writes = 0;
struct sigaction g_previous_xfsz;

// A fault the handler must not raise again: returning runs the faulting
// instruction once more, now under the earlier disposition.
bool is_fault(int sig, const siginfo_t* info) noexcept {
  return info != nullptr && info->si_code > 0 &&
         (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP);
}

extern "C" void remove_temp_files_and_end(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  for (std::atomic<char*>& slot : g_registry) {
    if (char* temp = slot.exchange(nullptr)) ::unlink(temp);
  }
  std::size_t i = 0;
  while (i < g_end_signal_count && g_end_signals[i] != sig) ++i;
  if (i < g_end_signal_count && g_installed[i].exchange(false)) {
    // The default action: taken when the handler returns, for a raised
    // signal (blocked until then) and for a fault alike.
    ::sigaction(sig, &g_previous[i], nullptr);
    if (!is_fault(sig, info)) ::raise(sig);
  }
  errno = saved_errno;
}

// Every signal whose default action ends the program, but SIGKILL and
// SIGSTOP (which can't be caught) and SIGXFSZ (ignored while writing).
void list_end_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGSYS,  SIGPROF, SIGVTALRM,
#ifdef SIGSTKFLT
                                SIGSTKFLT,
#endif
#if defined(SIGPOLL) && SIGPOLL != SIGIO
                                SIGPOLL,
#elif defined(SIGIO) && defined(__linux__)
                                SIGIO,
#endif
#ifdef SIGPWR
                                SIGPWR,
#endif
#ifdef SIGEMT
                                SIGEMT,
#endif
    };
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
    for (int sig : signals) {
      if (g_end_signal_count < kMaxEndSignals) g_end_signals[g_end_signal_count++] = sig;
    }
  });
}

// While the first write runs: the handler for every end signal still at its
// default action, and SIGXFSZ ignored. A signal the program ignores (nohup
// ignores SIGHUP) or handles itself is left alone: its handler may well
// return (a timer's SIGALRM), and the write must then go on with its file. The earlier dispositions come back when the last write ends.
void install_for_writes() {
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    const int sig = g_end_signals[i];
    struct sigaction previous;
    if (::sigaction(sig, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) continue;
    g_previous[i] = previous;
    g_installed[i].store(true);
    struct sigaction ours {};
    ours.sa_sigaction = remove_temp_files_and_end;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | (previous.sa_flags & SA_RESTART);
    sigfillset(&ours.sa_mask);
    if (::sigaction(sig, &ours, nullptr) != 0) g_installed[i].store(false);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &g_previous_xfsz);
}

void restore_after_writes() noexcept {
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    if (g_installed[i].exchange(false)) ::sigaction(g_end_signals[i], &g_previous[i], nullptr);
  }
  ::sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
}

// A temporary file's place in the registry, from before the file exists
// until after it is gone or renamed.
class Registered {
 public:
  explicit Registered(const std::string& path) {
    list_end_signals();
    {
      std::lock_guard<std::mutex> lock(g_writes_mutex);
      if (g_writes++ == 0) install_for_writes();
    }
    name_ = new char[path.size() + 1];
    std::memcpy(name_, path.c_str(), path.size() + 1);
    for (std::size_t i = 0; i < kRegistrySlots; ++i) {
      char* expected = nullptr;
      if (g_registry[i].compare_exchange_strong(expected, name_)) {
        slot_ = i;
        return;
      }
    }
    // Every slot taken: this file goes without; a later write finds it.
  }
  ~Registered() {
    char* expected = name_;
    if (slot_ == kRegistrySlots || g_registry[slot_].compare_exchange_strong(expected, nullptr)) delete[] name_;
    // Otherwise a handler took the name and the program is ending: it stays.
    std::lock_guard<std::mutex> lock(g_writes_mutex);
    if (--g_writes == 0) restore_after_writes();
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  char* name_ = nullptr;
  std::size_t slot_ = kRegistrySlots;
};

// The end signals that come from outside the program, not from what one
// thread does (a fault, a broken pipe, a file-size limit).
bool comes_from_outside(int sig) noexcept {
  return sig != SIGSEGV && sig != SIGBUS && sig != SIGILL && sig != SIGFPE && sig != SIGTRAP && sig != SIGSYS &&
         sig != SIGPIPE && sig != SIGABRT;
}

}  // namespace

void start_threads_without_end_signals(const std::function<void()>& start) {
  list_end_signals();
  sigset_t outside;
  sigemptyset(&outside);
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    if (comes_from_outside(g_end_signals[i])) sigaddset(&outside, g_end_signals[i]);
  }
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &outside, &old);
  try {
    start();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

namespace {

// This machine's tag in temporary file names.
std::uint32_t host_tag() noexcept {
  static const std::uint32_t tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return host_tag_of(name);
  }();
  return tag;
}

// Removes the temporary files in `folder` that a process of this machine
// left behind when it ended without removing them. A process that still
// runs (or runs under another user: EPERM) keeps its file.
void remove_dead_writers_files(const std::string& folder) noexcept {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const std::uint32_t host = host_tag();
  const auto self = static_cast<std::uint64_t>(::getpid());
  try {
    while (const struct dirent* entry = ::readdir(dir)) {
      std::optional<TempFileOwner> owner = temp_file_owner(entry->d_name);
      if (!owner || owner->host != host || owner->pid == self) continue;
      if (owner->pid == 0 || owner->pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) continue;
      if (::kill(static_cast<pid_t>(owner->pid), 0) == 0 || errno != ESRCH) continue;
      ::unlink((folder + entry->d_name).c_str());
    }
  } catch (...) {
    // Out of memory for a name: the rest waits for the next write.
  }
  ::closedir(dir);
}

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

// A name for the temporary file, unique in the process; creation with
// O_EXCL makes sure.
std::string temp_name(const std::string& folder) {
  static std::atomic<std::uint64_t> counter{0};
  return folder + temp_file_name(host_tag(), static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1));
}

// A thread that flushes a file being written to disk (fdatasync) each time
// more() was called since its last flush, until stop(). Its thread never
// takes the end signals.
class Flusher {
 public:
  explicit Flusher(int fd) : fd_(fd) {
    start_threads_without_end_signals([this] { thread_ = std::thread([this] { run(); }); });
  }
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;
  ~Flusher() { stop(); }

  void more() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    wake_.notify_one();
  }

  /// Starts no further flush; one under way goes on.
  void stop_soon() noexcept {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
  }

  /// Waits for a flush under way, ends the thread; returns the first
  /// error met (0 for none).
  int stop() noexcept {
    stop_soon();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) return;
      pending_ = false;
      lock.unlock();
      int err = ::fdatasync(fd_) == 0 ? 0 : errno;
      lock.lock();
      if (err != 0 && err != EINVAL && error_ == 0) error_ = err;
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false, stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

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
    if (exists && S_ISDIR(old.st_mode)) throw FileError::folder("cannot write", path);
    if (exists && !S_ISREG(old.st_mode)) throw FileError("cannot write", path, kNotRegular);

    std::string folder = folder_of(target_);
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = temp_name(folder);
      registered_.emplace(temp_);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) break;
      int err = errno;
      registered_.reset();
      if (err != EEXIST || attempt == 100) {
        temp_.clear();
        fail("cannot write", path, err);
      }
    }
    remove_dead_writers_files(folder);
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
    stop_flusher();  // before its descriptor closes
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
      written_ += static_cast<std::size_t>(n);
    }
    flush_in_background();
  }

  // Flushes the new file to disk and puts it in the target's place. A full
  // disk may show only here.
  void commit() {
    // The last flush runs beside the one under way, if any, rather than
    // after it: both wait for the same disk. Either may be the one told of
    // a failed write, so both are heard.
    if (flusher_) flusher_->stop_soon();
    if (::fsync(fd_) != 0 && errno != EINVAL) fail_and_discard(errno);
    if (int err = stop_flusher(); err != 0) fail_and_discard(err);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_and_discard(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_and_discard(errno);
    committed_ = true;
    registered_.reset();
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

  void discard() noexcept {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    registered_.reset();
  }

  // Once there is enough of it, has what was written so far flushed to
  // disk by a thread of its own while the rest is produced: the disk's
  // cache is then emptied along the way, and commit()'s flush waits only
  // for the tail. (Handing pages to the disk without flushing its cache
  // saves little: on a disk with a write cache the final flush costs about
  // as much either way.)
  void flush_in_background() {
    constexpr std::size_t kBatch = std::size_t{1} << 20;
    if (written_ - handed_ < kBatch) return;
    handed_ = written_;
    if (!flusher_) {
      try {
        flusher_.emplace(fd_);
      } catch (const std::system_error&) {
        return;  // no thread now: commit() flushes everything
      }
    }
    flusher_->more();
  }

  // Ends the flushing thread; returns the first error its flushes met (0
  // for none), which a later flush of the same file may no longer report.
  int stop_flusher() noexcept {
    int err = flusher_ ? flusher_->stop() : 0;
    flusher_.reset();
    return err;
  }

  [[noreturn]] void fail_and_discard(int err) {
    stop_flusher();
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
  std::size_t written_ = 0;  // bytes written to the new file
  std::size_t handed_ = 0;   // of those, bytes flush_in_background() handed to the flusher
  std::optional<Flusher> flusher_;
  std::optional<Registered> registered_;  // from before the file exists until it is gone
  bool committed_ = false;
};

}  // namespace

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
