#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "app/desktop.hpp"
#include "engine/file_io.hpp"

extern char** environ;

namespace tallyfold::app {

bool open_with_desktop(const std::string& target) noexcept {
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  try {
    std::string program = opener;
    // "--" would be read as a file by xdg-open; a target that starts with
    // "-" is made relative instead so it can't be taken for an option.
    std::string arg = (!target.empty() && target[0] == '-') ? "./" + target : target;
    std::vector<char*> argv = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener may live as long as the application it starts; a detached
    // thread reaps it so no zombie is left behind. It takes no end signals.
    engine::start_threads_without_end_signals([pid] {
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
      }).detach();
    });
    return true;
  } catch (...) {
    return false;
  }
}

std::string user_cache_dir() {
  auto absolute = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
  };
  if (std::string cache = absolute("XDG_CACHE_HOME"); !cache.empty()) return cache;
  if (std::string home = absolute("HOME"); !home.empty()) return home + "/.cache";
  if (std::string tmp = absolute("TMPDIR"); !tmp.empty()) return tmp;
  return "/tmp";
}

std::string executable_dir() {
  std::string path;
#ifdef __APPLE__
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  path.resize(size);
  if (_NSGetExecutablePath(path.data(), &size) != 0) throw std::runtime_error("cannot locate the executable");
  path.resize(std::strlen(path.c_str()));
#else
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw std::runtime_error(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      path.assign(buf.data(), static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
#endif
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) throw std::runtime_error("executable path has no folder: " + path);
  return slash == 0 ? "/" : path.substr(0, slash);
}

void set_working_directory(const std::string& path) {
  if (chdir(path.c_str()) != 0) {
    throw std::runtime_error("cannot change to \"" + path + "\": " + std::strerror(errno));
  }
}

}  // namespace tallyfold::app
