// Report page decoding and writing helpers behind _read_text_safely and
// _write_text_utf8 (declared at the end): the CP932 code table of
// the platform and the Windows line-ending rule as a pure function, so both
// can be tested on every platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfold::engine {

/// The CP932 double-byte code table: for lead byte `lead` (0x81..0x9F or
/// 0xE0..0xFC) and trail byte `trail`, the UTF-16 unit Windows decodes it
/// to, or 0 when the pair is invalid or undefined. Built once, by the
/// platform's converter.
char16_t cp932_pair(unsigned char lead, unsigned char trail) noexcept;

/// The platform's converter (text_codec-posix.cc, text_codec-win32.cc):
/// each of the `count` byte pairs at `pairs`, converted on its own, gives
/// out[i], the one UTF-16 unit it decodes to, or 0 when it doesn't decode
/// to exactly one unit.
void convert_cp932_pairs(const unsigned char* pairs, std::size_t count, char16_t* out) noexcept;

/// `text` with every LF that does not already follow a CR written as CR LF
/// (the form of text files on Windows).
std::string windows_line_endings(std::string_view text);

/// True when `bytes` start with a UTF-16 byte-order mark: FF FE (little
/// endian) or FE FF (big endian).
bool has_utf16_bom(std::string_view bytes) noexcept;

/// Bytes that start with a UTF-16 byte-order mark, decoded as UTF-16 of that
/// byte order into UTF-8; the mark itself becomes U+FEFF. Invalid UTF-16 (a
/// lone surrogate, an odd byte at the end) is dropped, or, when `strict`,
/// makes the result std::nullopt. std::nullopt without a mark.
std::optional<std::string> decode_utf16_bom(std::string_view bytes, bool strict);

/// Bytes read as ISO-8859-1: one character per byte.
std::string decode_latin1(std::string_view bytes);

/// A file's bytes as text, as _read_text_safely() reads them (kept as they
/// are when they are UTF-8).
std::string decode_text_safely(std::string bytes);

/// The whole file as text: strict UTF-16 when the file starts with its
/// byte-order mark, else (or when that fails) the first of strict UTF-8,
/// strict CP932 and ISO-8859-1 that decodes all of it. A BOM stays as
/// U+FEFF; line endings stay as stored.
std::string _read_text_safely(const std::string& path);

/// Writes `text` as UTF-8 without adding a BOM, creating missing folders and
/// replacing an existing file in one step (write_file() in file_replace.hpp). On
/// Windows an LF not preceded by CR is written as CR LF.
void _write_text_utf8(const std::string& path, std::string_view text);

/// Strict CP932 decoding as Windows converts it; std::nullopt when any byte
/// sequence is invalid or undefined.
std::optional<std::string> decode_cp932(std::string_view bytes);

}  // namespace tallyfold::engine
