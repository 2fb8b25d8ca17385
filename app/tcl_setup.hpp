// Platform preparation of a Tcl interpreter before Tcl_Init and Tk_Init;
// tcl_setup-posix.cc and tcl_setup-win32.cc implement it.
#pragma once

#include <tcl.h>

namespace tallyfold::app {

/// Readies `interp` for Tcl_Init and Tk_Init. On POSIX systems the system
/// encoding becomes UTF-8 (paths are UTF-8 in this program, whatever the
/// locale says), and Tcl's notifier thread starts with the signals that end
/// the program blocked. On Windows, where Tcl and Tk are linked in, their script
/// libraries are taken from lib\tcl8.6 and lib\tk8.6 beside the program,
/// and the linked-in tkdnd answers `package require tkdnd`.
void prepare_tcl(Tcl_Interp* interp);

}  // namespace tallyfold::app
