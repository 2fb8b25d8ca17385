// The platform's CP932 converter on POSIX: the C library's iconv (glibc's
// "CP932" follows Microsoft's table, NEC and IBM extensions and the
// user-defined area included).
#include <iconv.h>

#include "engine/text_codec.hpp"

namespace tallyfold::engine {

void convert_cp932_pairs(const unsigned char* pairs, std::size_t count, char16_t* out) noexcept {
  iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = 0;
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;  // no converter: every pair invalid
    char in[2] = {static_cast<char>(pairs[2 * i]), static_cast<char>(pairs[2 * i + 1])};
    unsigned char units[8];
    char* inp = in;
    char* outp = reinterpret_cast<char*>(units);
    std::size_t inleft = 2, outleft = sizeof units;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t r = ::iconv(cd, &inp, &inleft, &outp, &outleft);
    // Exactly one UTF-16 unit from both bytes; anything else is invalid.
    if (r == static_cast<std::size_t>(-1) || inleft != 0 || sizeof units - outleft != 2) continue;
    out[i] = static_cast<char16_t>(units[0] | (units[1] << 8));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
}

}  // namespace tallyfold::engine
