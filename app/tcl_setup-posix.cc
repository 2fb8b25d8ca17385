// POSIX implementation of app/tcl_setup.hpp.
#include "app/tcl_setup.hpp"

#include "engine/file_io.hpp"

namespace tallyfold::app {

void prepare_tcl(Tcl_Interp* interp) {
  Tcl_SetSystemEncoding(interp, "utf-8");
  // Tcl's notifier thread starts now rather than at the first event, with
  // the end signals blocked: they reach the main thread, where the program
  // writes its files.
  engine::start_threads_without_end_signals([] { Tcl_ServiceModeHook(TCL_SERVICE_ALL); });
}

}  // namespace tallyfold::app
