// The guide 「使い方」: a page in Japanese built into the program, on the
// window's buttons, how reports are picked, dropped and pasted, the report
// settings, and every figure of the merged report with its definition
// (figure_notes(), the one home of the definitions the page prints too).
// The window opens it on F1; the Windows installer puts it in the Start
// menu. Like the built-in report page it loads nothing and runs no script.
#pragma once

#include <string>

namespace tallyfold::engine {

/// The guide's page: UTF-8, its own styles, no script, nothing external.
std::string build_guide_page();

}  // namespace tallyfold::engine
