#include "app/tk_binding.hpp"

#include <tk.h>

#include <stdexcept>

#include "app/tcl_setup.hpp"

namespace tallyfold::app::tk {

namespace {

Tcl_Encoding utf8_encoding = nullptr;

int run_command(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return (*static_cast<Command*>(data))(objc, objv);
}

}  // namespace

Tcl_Obj* obj(std::string_view s) {
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding, s.data(), static_cast<int>(s.size()), &ds);
  Tcl_Obj* o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return o;
}

std::string_view view(Tcl_Obj* o) {
  int len = 0;
  const char* s = Tcl_GetStringFromObj(o, &len);
  return {s, static_cast<std::size_t>(len)};
}

std::string text_of(Tcl_Obj* o) {
  std::string_view internal = view(o);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding, internal.data(), static_cast<int>(internal.size()), &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

std::vector<std::string> texts_of(Tcl_Obj* list) {
  std::vector<std::string> out;
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, list, &n, &items) == TCL_OK) {
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(text_of(items[i]));
  }
  return out;
}

void Session::InterpDeleter::operator()(Tcl_Interp* interp) const {
  if (!Tcl_InterpDeleted(interp)) Tcl_DeleteInterp(interp);
}

Session::Session() {
  Tcl_FindExecutable(nullptr);
  if (utf8_encoding == nullptr) utf8_encoding = Tcl_GetEncoding(nullptr, "utf-8");
  interp_.reset(Tcl_CreateInterp());
  prepare_tcl(interp_.get());
  if (Tcl_Init(interp_.get()) != TCL_OK || Tk_Init(interp_.get()) != TCL_OK) {
    throw std::runtime_error(std::string("cannot start Tk: ") + Tcl_GetStringResult(interp_.get()));
  }
}

// The interpreter goes before the commands it may still call while it is
// deleted.
Session::~Session() { interp_.reset(); }

bool Session::alive() const {
  return interp_ && !Tcl_InterpDeleted(interp_.get()) && Tk_MainWindow(interp_.get()) != nullptr;
}

std::string Session::eval(int objc, Tcl_Obj* const objv[]) {
  for (int i = 0; i < objc; ++i) Tcl_IncrRefCount(objv[i]);
  int rc = Tcl_EvalObjv(interp_.get(), objc, objv, TCL_EVAL_GLOBAL);
  for (int i = 0; i < objc; ++i) Tcl_DecrRefCount(objv[i]);
  std::string result = text_of(Tcl_GetObjResult(interp_.get()));
  if (rc != TCL_OK) throw std::runtime_error(result);
  return result;
}

std::vector<std::string> Session::result_list() const { return texts_of(Tcl_GetObjResult(interp_.get())); }

void Session::add_command(const std::string& name, Command command) {
  commands_.push_back(std::make_unique<Command>(std::move(command)));
  Tcl_CreateObjCommand(interp_.get(), name.c_str(), run_command, commands_.back().get(), nullptr);
}

}  // namespace tallyfold::app::tk
