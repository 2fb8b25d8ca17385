// The normalised path form used wherever a path is listed, compared or
// recorded. Purely textual: nothing is made absolute, no link is resolved.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine {

enum class PathStyle { Posix, Windows };

/// The style of the platform this program was built for.
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

/// Separators in the style's form (Windows: every "/" becomes "\"); runs of
/// separators become one, except the pair that opens a network path
/// (Windows: exactly two followed by a name; POSIX: a leading "//");
/// "." components and a trailing separator are dropped, the separator of a
/// root stays ("/", "C:\"); ".." components and letter case stay. A path
/// that has nothing left becomes ".".
std::string normalize_path(std::string_view path,
                           PathStyle style = kNativePathStyle);

}  // namespace tallyfold::engine
