#include "app/tk_binding.hpp"

#include <tk.h>

#include <stdexcept>

#include "app/tcl_setup.hpp"

namespace tallyfold::app::tk {

namespace {

Tcl_Encoding utf8_encoding = nullptr;

// The error code of a program command whose failure the session holds.
constexpr const char* kHeldCode = "TALLYFOLD HELD";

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
  // A script error in an event binding reaches the program instead of Tk's
  // English error dialog.
  // A failure already held comes back here once more as Tcl's error: that
  // one is left out.
  add_command("::tallyfold::background_error", [this](int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return TCL_OK;
    Tcl_Obj* code = nullptr;
    Tcl_Obj* key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_IncrRefCount(key);
    if (objc >= 3) Tcl_DictObjGet(nullptr, objv[2], key, &code);
    bool held = code != nullptr && view(code) == kHeldCode;
    Tcl_DecrRefCount(key);
    if (held) return TCL_OK;
    hold_failure(std::make_exception_ptr(std::runtime_error(text_of(objv[1]))));
    return TCL_OK;
  });
  call("interp", "bgerror", "", "::tallyfold::background_error");
}

// The interpreter goes before the commands it may still call while it is
// deleted. Then Tcl ends its notifier thread and runs its exit handlers (Tk
// closes the display): no thread of Tcl's is left running into the
// program's exit. One session per process: Tcl is not started again.
Session::~Session() {
  interp_.reset();
  Tcl_Finalize();
}

bool Session::alive() const {
  return interp_ && !Tcl_InterpDeleted(interp_.get()) && Tk_MainWindow(interp_.get()) != nullptr;
}

std::string Session::eval(int objc, Tcl_Obj* const objv[]) {
  for (int i = 0; i < objc; ++i) Tcl_IncrRefCount(objv[i]);
  int rc = Tcl_EvalObjv(interp_.get(), objc, objv, TCL_EVAL_GLOBAL);
  for (int i = 0; i < objc; ++i) Tcl_DecrRefCount(objv[i]);
  if (rc != TCL_OK && failure_) rethrow_failure();
  std::string result = text_of(Tcl_GetObjResult(interp_.get()));
  if (rc != TCL_OK) throw std::runtime_error(result);
  return result;
}

void Session::hold_failure(std::exception_ptr failure) noexcept {
  if (!failure_) failure_ = std::move(failure);
}

void Session::rethrow_failure() {
  if (!failure_) return;
  std::exception_ptr failure = std::move(failure_);
  failure_ = nullptr;
  std::rethrow_exception(failure);
}

int Session::run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* entry = static_cast<Entry*>(data);
  try {
    return entry->command(objc, objv);
  } catch (...) {
    entry->session->hold_failure(std::current_exception());
  }
  Tcl_SetObjResult(interp, Tcl_NewStringObj("the program's command failed", -1));
  Tcl_SetObjErrorCode(interp, Tcl_NewStringObj(kHeldCode, -1));
  return TCL_ERROR;
}

std::vector<std::string> Session::result_list() const { return texts_of(Tcl_GetObjResult(interp_.get())); }

void Session::add_command(const std::string& name, Command command) {
  commands_.push_back(std::make_unique<Entry>(Entry{this, std::move(command)}));
  Tcl_CreateObjCommand(interp_.get(), name.c_str(), run_command, commands_.back().get(), nullptr);
}

}  // namespace tallyfold::app::tk
