// The signals that end the program, kept from leaving a write's temporary
// file behind and from the helper threads. end_signals-posix.cc installs the
// handlers that remove the temporary files (Registered) and blocks the
// signals in new threads; end_signals-win32.cc has no such signals to keep.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tallyfold::engine {

/// Runs `start`, which starts helper threads, with the signals that end the
/// program from outside (INT, TERM, HUP, ALRM, USR1, ...) blocked: the
/// threads it starts never take them, and they reach the calling thread.
/// (Windows has no such signals: `start` just runs.)
void start_threads_without_end_signals(const std::function<void()>& start);

#ifndef _WIN32
/// A temporary file's place in the registry that the end signals' handler
/// empties, from before the file exists until after it is gone or renamed:
/// while one exists, every signal left at a default action that ends the
/// program removes the registered files first, and a file-size limit
/// (SIGXFSZ) is ignored so that the write fails with EFBIG instead.
class Registered {
 public:
  /// Files registered at once; a write beyond them goes without, and a
  /// later write finds its file.
  static constexpr std::size_t kRegistrySlots = 64;

  explicit Registered(const std::string& path);
  ~Registered();
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  char* name_ = nullptr;
  std::size_t slot_ = kRegistrySlots;
};
#endif

}  // namespace tallyfold::engine
