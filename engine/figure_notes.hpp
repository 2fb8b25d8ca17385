// The definitions of every figure the merged report shows, in Japanese, in
// one home: the built-in page prints each table's definitions under it and
// the guide 「使い方」 lists them all, so the two can never say different
// things. Sections and figures come in the order the page shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::engine {

/// One figure: its name as the page labels it and how it is computed.
struct FigureNote {
  std::string_view name;        ///< the label on the page (「シャープレシオ」)
  std::string_view definition;  ///< one or a few sentences, with the formula where there is one
};

/// The figures of one part of the page.
struct NoteSection {
  std::string_view title;         ///< the part's heading on the page (「リスク指標」)
  std::vector<FigureNote> notes;  ///< its figures in page order
};

/// Every figure of the page, part by part in page order. The texts live for
/// the whole program.
const std::vector<NoteSection>& figure_notes();

/// The section titled `title`; none (nullptr) when there is no such part.
const NoteSection* figure_note_section(std::string_view title);

/// Appends `section`'s figures to `out` as an HTML definition list of class
/// `list_class`, each name and definition escaped; `between` is written
/// after each definition (a line end, or nothing).
void append_notes_html(std::string& out, const NoteSection& section, std::string_view list_class,
                       std::string_view between);

}  // namespace tallyfold::engine
