// The floor for the merged report's measurements: reads each file and
// parses it with gumbo alone, then frees the tree. Nothing else.
#include <gumbo.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  std::size_t nodes = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
    nodes += out->root->v.element.children.length;
    gumbo_destroy_output(&options, out);
  }
  std::printf("%zu\n", nodes);
  return 0;
}
