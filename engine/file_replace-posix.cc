// POSIX implementation of engine/file_replace.hpp: the new file registered
// with the end signals' handler (engine/end_signals.hpp) and flushed along
// the way by a thread of its own (engine/flusher.hpp).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "engine/end_signals.hpp"
#include "engine/errors.hpp"
#include "engine/file_replace.hpp"
#include "engine/flusher.hpp"
#include "engine/posix_file.hpp"

namespace tallyfold::engine {

namespace {

using posix::fail;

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

  // The new file's path, for a writer that opens it by name.
  const std::string& temp_path() const noexcept { return temp_; }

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

void write_file_at(const std::string& path, const std::function<void(const std::string& new_file)>& write) {
  Replacement file(path);
  write(file.temp_path());
  file.commit();
}

}  // namespace tallyfold::engine
