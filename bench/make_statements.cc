// Writes synthetic MT4 account statements for bench/run.
//
// Usage: make_statements OUT_DIR COUNT TRADES
//   Statement k holds trades k*TRADES/2 .. k*TRADES/2 + TRADES - 1, so
//   neighbours overlap by half.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/synthetic_statement.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_statements OUT_DIR COUNT TRADES\n");
    return 2;
  }
  std::string dir = argv[1];
  int count = std::atoi(argv[2]);
  long long trades = std::atoll(argv[3]);
  for (int k = 0; k < count; ++k) {
    std::string out = tallyfold::bench::synthetic_statement(k * (trades / 2), trades);
    char name[64];
    std::snprintf(name, sizeof name, "/statement_%02d.htm", k);
    std::FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
      std::perror((dir + name).c_str());
      return 1;
    }
  }
  return 0;
}
