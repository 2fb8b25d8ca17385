// CP932 code table built from the C library's converter (glibc's "CP932"
// follows Microsoft's table, NEC and IBM extensions and the user-defined
// area included).
#include <iconv.h>

#include <array>
#include <cstddef>

#include "engine/text_codec.hpp"

namespace tallyfold::engine {

namespace {

constexpr std::size_t kLeads = 31 + 29;  // 0x81..0x9F, 0xE0..0xFC

int lead_index(unsigned char lead) noexcept {
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 31;
  return -1;
}

using Table = std::array<char16_t, kLeads * 256>;

Table build_table() {
  Table table{};
  iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;  // every pair invalid
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    int li = lead_index(static_cast<unsigned char>(lead));
    if (li < 0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char out[8];
      char* inp = in;
      char* outp = reinterpret_cast<char*>(out);
      std::size_t inleft = 2, outleft = sizeof out;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      std::size_t r = ::iconv(cd, &inp, &inleft, &outp, &outleft);
      // Exactly one UTF-16 unit from both bytes; anything else is invalid.
      if (r == static_cast<std::size_t>(-1) || inleft != 0 || sizeof out - outleft != 2) continue;
      table[static_cast<std::size_t>(li) * 256 + trail] = static_cast<char16_t>(out[0] | (out[1] << 8));
    }
  }
  ::iconv_close(cd);
  return table;
}

}  // namespace

char16_t cp932_pair(unsigned char lead, unsigned char trail) noexcept {
  static const Table table = build_table();
  int li = lead_index(lead);
  if (li < 0) return 0;
  return table[static_cast<std::size_t>(li) * 256 + trail];
}

}  // namespace tallyfold::engine
