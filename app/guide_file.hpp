// The guide 「使い方」 on F1: the engine's page (engine/guide_page.hpp)
// written to the user's cache folder and opened with the desktop's browser.
#pragma once

#include <string>

#include "app/export_jobs.hpp"
#include "app/form.hpp"

namespace tallyfold::app {

/// Writes the guide to user_cache_dir()/tallyfold/guide.html (the folders
/// made as needed, the file replaced in one step) and returns its path.
/// Throws FileError naming the path.
std::string write_guide_file();

/// F1: the guide written and handed to the desktop; a failure to write it
/// ends in the error popup, one to open it goes unnoticed.
void _open_guide(Form& form, const Values& values, const Opener& open);

}  // namespace tallyfold::app
