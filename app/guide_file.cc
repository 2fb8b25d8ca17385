// The guide on F1 (app/guide_file.hpp).
#include "app/guide_file.hpp"

#include "app/desktop.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"

namespace tallyfold::app {

std::string write_guide_file() {
  const std::string folder = user_cache_dir() + "/tallyfold";
  engine::create_directories(folder);
  const std::string path = folder + "/guide.html";
  engine::write_file(path, engine::build_guide_page());
  return path;
}

void _open_guide(Form&, const Values&, const Opener& open) {
  const std::string path = write_guide_file();
  try {
    open(path);
  } catch (...) {
    // Opening is the desktop's job; a failure changes nothing.
  }
}

}  // namespace tallyfold::app
