// The report-path list parser and the output-suffix rule, run inside a
// temporary folder that holds a few files and folders, so existence tests
// can succeed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/path_input.hpp"
#include "engine/file_io.hpp"
#include "engine/paths.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

struct Playground {
  Playground() {
    dir = tallyfold::fuzz::scratch_folder();
    std::filesystem::create_directories(dir / "sub dir");
    for (const char* name : {"a.htm", "b.html", "x,y.htm", "'q'.htm", "sub dir/c.htm"})
      std::ofstream(dir / name).put('x');
    std::filesystem::current_path(dir);
  }
  ~Playground() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  static Playground playground;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;  // the window hands over UTF-8 only
  for (const std::string& path : app::_parse_paths(text)) {
    if (path.empty() || path != engine::normalize_path(path)) __builtin_trap();
  }
  // A dropped path is kept, or replaced by one that exists.
  std::string dropped = app::dropped_path(text);
  if (dropped != text && !engine::path_exists(dropped)) __builtin_trap();
  try {
    std::string out = app::_ensure_csv_ext(text);
    if (out.size() < 4) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
