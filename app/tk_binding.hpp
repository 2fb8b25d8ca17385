// The window's link to Tcl/Tk 8.6: one interpreter with Tk loaded, the
// conversion of text in and out of Tcl, and commands the program adds to
// Tcl. Every Tcl command is built as a list of words (Tcl_EvalObjv); user
// text never becomes part of a script, so a path with braces, brackets,
// "$", quotes or blanks goes through untouched.
#pragma once

#include <tcl.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::app::tk {

// Tcl keeps text in its own form of UTF-8 (NUL as C0 80, characters beyond
// U+FFFF as surrogate pairs); text crosses into and out of Tcl through its
// "utf-8" encoding so that such characters in a path survive the trip.
Tcl_Obj* obj(std::string_view s);
inline Tcl_Obj* obj(const std::string& s) { return obj(std::string_view(s)); }
inline Tcl_Obj* obj(const char* s) { return obj(std::string_view(s)); }
inline Tcl_Obj* obj(int i) { return Tcl_NewIntObj(i); }
inline Tcl_Obj* obj(Tcl_Obj* o) { return o; }

/// A Tcl list of the words, for options that take a script or a list.
template <class... A>
Tcl_Obj* list(const A&... words) {
  Tcl_Obj* items[] = {obj(words)...};
  return Tcl_NewListObj(static_cast<int>(sizeof...(A)), items);
}

/// A Tcl value's text as Tcl holds it (for comparing with ASCII words).
std::string_view view(Tcl_Obj* o);
/// The text of a Tcl value as standard UTF-8.
std::string text_of(Tcl_Obj* o);
/// The items of a Tcl list as standard UTF-8; not a list: none.
std::vector<std::string> texts_of(Tcl_Obj* list);

/// A Tcl command the program adds: called with the command's words, it
/// leaves its result in the interpreter and returns TCL_OK or TCL_ERROR.
/// It may throw: no exception crosses into Tcl. The session holds it, the
/// command fails in Tcl, and the program meets the exception again at
/// rethrow_failure() or in the call() that ran the command.
using Command = std::function<int(int objc, Tcl_Obj* const objv[])>;

/// One Tcl interpreter with Tk started on the display.
class Session {
 public:
  /// Throws std::runtime_error when Tk can't start (no display).
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Tcl_Interp* interp() const { return interp_.get(); }
  /// Whether the main window still exists.
  bool alive() const;

  /// Runs one Tcl command given as words; returns its result as UTF-8.
  /// A Tcl error throws std::runtime_error with Tcl's message, or the held
  /// exception of a program command that failed underneath.
  template <class... A>
  std::string call(const A&... args) {
    Tcl_Obj* words[] = {obj(args)...};
    return eval(static_cast<int>(sizeof...(A)), words);
  }
  std::string eval(int objc, Tcl_Obj* const objv[]);
  /// The last command's result as a list.
  std::vector<std::string> result_list() const;

  /// Adds the Tcl command `name`, alive as long as the session.
  void add_command(const std::string& name, Command command);
  /// Keeps a failure of a program command, or of a Tcl script that ran in
  /// the background (Tk's event bindings), for the program; the first one
  /// is kept until it is rethrown.
  void hold_failure(std::exception_ptr failure) noexcept;
  /// Throws the held failure, if any, and forgets it.
  void rethrow_failure();

 private:
  struct Entry {
    Session* session;
    Command command;
  };
  static int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

  struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const;
  };
  std::unique_ptr<Tcl_Interp, InterpDeleter> interp_;
  std::vector<std::unique_ptr<Entry>> commands_;
  std::exception_ptr failure_;
};

}  // namespace tallyfold::app::tk
