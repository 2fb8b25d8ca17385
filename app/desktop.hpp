// Desktop services of the window, one function per service; desktop-posix.cc
// and desktop-win32.cc implement them. Paths and addresses are UTF-8 text.
#pragma once

#include <string>

namespace tallyfold::app {

/// Hands a file path or an address to the desktop's opener (Windows
/// ShellExecuteW, macOS "open", elsewhere "xdg-open"), started with an
/// argument vector and not waited for. Returns false when it couldn't be
/// started; the opener's own failures go unnoticed.
bool open_with_desktop(const std::string& target) noexcept;

/// The user's folder for files the program may write again at will (the
/// guide it opens): Windows' temporary folder (GetTempPathW); elsewhere
/// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache, else the
/// temporary folder ($TMPDIR, /tmp). It may not exist yet.
std::string user_cache_dir();

/// The folder that holds the running executable. Throws std::runtime_error
/// when the system can't tell.
std::string executable_dir();

/// Makes `path` the working directory. Throws std::runtime_error with the
/// system's reason.
void set_working_directory(const std::string& path);

}  // namespace tallyfold::app
