// The text rules of the window: the report-path list parser, the list
// written back one path per line, and the rule that gives the output name
// its ".csv" suffix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::app {

/// The existing paths named in the report box's text, normalised, in input
/// order. Separators: line breaks, ",", "|" and ";"; a line that names an
/// existing file or folder as a whole is kept whole, separators and all.
std::vector<std::string> _parse_paths(std::string_view text);

/// Whether text inserted by one change of the user is a pasted list: two or
/// more characters, among them a line break, ",", ";" or "|". Only such a
/// change makes the window tidy the report box; typing, input-method text
/// and single pasted paths are left as the user has them.
bool is_pasted_list(std::string_view inserted);

/// The paths one per line, LF between them, no final LF.
std::string one_per_line(const std::vector<std::string>& paths);

/// A path as a drop delivered it. Dropped file addresses arrive
/// percent-encoded, and the X11 drop layer turns each encoded byte into the
/// character of that number: "名" arrives as "å\u0090\u008d". When the path
/// as given doesn't exist but its characters, all below U+0100, read as
/// UTF-8 bytes name an existing file or folder, that path is returned;
/// otherwise the path as given.
std::string dropped_path(std::string_view path);

/// The normalised output path with the ".csv" suffix. An empty final
/// component (a bare root) throws std::invalid_argument.
std::string _ensure_csv_ext(std::string_view path);

/// The last component of `path`, as the window names a report in short:
/// what follows the last separator (on Windows "\\", "/" or a drive's ":").
std::string_view file_name_of(std::string_view path);

/// _ensure_csv_ext's rules with another suffix (lower case, with its dot):
/// a name already ending in it (ASCII case ignored) stays, another suffix
/// is replaced, none gets it appended.
std::string ensure_suffix(std::string_view path, std::string_view suffix);

}  // namespace tallyfold::app
