// POSIX implementation of app/tcl_setup.hpp.
#include "app/tcl_setup.hpp"

namespace tallyfold::app {

void prepare_tcl(Tcl_Interp* interp) { Tcl_SetSystemEncoding(interp, "utf-8"); }

}  // namespace tallyfold::app
