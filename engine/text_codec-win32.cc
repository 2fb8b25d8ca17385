// The platform's CP932 converter on Windows: its own code page 932.
#include <windows.h>

#include "engine/text_codec.hpp"

namespace tallyfold::engine {

void convert_cp932_pairs(const unsigned char* pairs, std::size_t count, char16_t* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    char in[2] = {static_cast<char>(pairs[2 * i]), static_cast<char>(pairs[2 * i + 1])};
    wchar_t units[4];
    int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in, 2, units, 4);
    out[i] = n == 1 ? static_cast<char16_t>(units[0]) : 0;
  }
}

}  // namespace tallyfold::engine
