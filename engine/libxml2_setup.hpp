// libxml2's one-time setup. Its parsers may run on several threads at once
// (the CSV export reads workbooks on every core); the library must then be
// set up once beforehand, not by whichever parser comes first.
#pragma once

#include <libxml/parser.h>

namespace tallyfold::engine {

/// Sets libxml2 up on the first call; later calls return at once.
inline void set_up_libxml2() {
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
}

}  // namespace tallyfold::engine
