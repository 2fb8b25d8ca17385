// Files dropped onto the window, through the tkdnd package where it is
// available.
#pragma once

#include <functional>
#include <string>

#include "app/tk_binding.hpp"

namespace tallyfold::app::tk {

/// Receives the dropped paths, one per line; returns whether it took them.
using DropHandler = std::function<bool(const std::string& paths)>;

/// Makes the window and every widget in it a drop target for files. The one
/// place that loads tkdnd: where it is missing (or refuses to start) the
/// window simply takes no drops.
void accept_drops(Session& tk, DropHandler take);

}  // namespace tallyfold::app::tk
