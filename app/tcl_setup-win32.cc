// Windows implementation of app/tcl_setup.hpp: Tcl, Tk and tkdnd are static
// libraries in the program, their scripts in lib\ beside it.
#include <string>

#include "app/desktop.hpp"
#include "app/tcl_setup.hpp"

extern "C" int Tkdnd_Init(Tcl_Interp* interp);

namespace tallyfold::app {

namespace {

// Sets a global Tcl variable to a UTF-8 path, in Tcl's own form of text.
void set_path_variable(Tcl_Interp* interp, const char* name, const std::string& utf8) {
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(Tcl_GetEncoding(nullptr, "utf-8"), utf8.data(), static_cast<int>(utf8.size()), &ds);
  Tcl_SetVar2(interp, name, nullptr, Tcl_DStringValue(&ds), TCL_GLOBAL_ONLY);
  Tcl_DStringFree(&ds);
}

}  // namespace

void prepare_tcl(Tcl_Interp* interp) {
  // A static Tcl looks for its scripts only in <program folder>\..\lib;
  // this program keeps them in lib\ beside itself.
  std::string lib = executable_dir();
  for (char& c : lib)
    if (c == '\\') c = '/';
  if (lib.empty() || lib.back() != '/') lib += '/';
  lib += "lib/";
  set_path_variable(interp, "tcl_library", lib + "tcl8.6");
  set_path_variable(interp, "tk_library", lib + "tk8.6");
  // tkdnd's scripts (lib\tkdnd<version>, found through auto_path) load its
  // library by file name; in namespace ::tkdnd that `load` is answered by
  // the library linked into this program.
  Tcl_StaticPackage(nullptr, "Tkdnd", Tkdnd_Init, nullptr);
  Tcl_Eval(interp, "namespace eval ::tkdnd { proc load {file prefix} { ::load {} $prefix } }");
}

}  // namespace tallyfold::app
