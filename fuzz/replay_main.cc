// Replays stored inputs through a fuzz target as an ordinary program, so
// every corpus file and every fixed crash runs in the normal test suite.
// Usage: <target>_replay CORPUS_DIR [REGRESSIONS_DIR]
// Every folder named must exist, and the corpus must hold at least one
// input: a replay that finds nothing to run fails instead of passing. A
// regressions folder may be empty (it keeps a ".keep" file for git); files
// whose names start with "." are not inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The inputs in `dir`, sorted; false when it is not a readable folder.
bool list_inputs(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return false;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::filesystem::path& p = it->path();
    if (it->is_regular_file(ec) && p.filename().string().front() != '.') out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [REGRESSIONS_DIR]\n", argv[0]);
    return 2;
  }
  std::size_t total = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    if (!list_inputs(argv[i], files)) {
      std::fprintf(stderr, "replay: %s is not a readable folder\n", argv[i]);
      return 1;
    }
    if (i == 1 && files.empty()) {
      std::fprintf(stderr, "replay: no inputs in the corpus %s\n", argv[i]);
      return 1;
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "replay: cannot read %s\n", f.string().c_str());
        return 1;
      }
      std::fprintf(stderr, "replay %s (%zu bytes)\n", f.string().c_str(), bytes.size());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs from %s\n", files.size(), argv[i]);
    total += files.size();
  }
  std::printf("replayed %zu inputs\n", total);
  return 0;
}
