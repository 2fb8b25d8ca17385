# A drag source for the window's end-to-end test: a small window whose
# label, dragged with the mouse, offers the files named on the command line
# as a file manager does, as percent-encoded file addresses (text/uri-list)
# through tkdnd's XDND support.
# Usage: wish gui_drag_source.tcl FILE...
package require tkdnd

# file:// address of a path: every byte but the unreserved ones encoded.
proc file_uri {path} {
  set uri file://
  foreach char [split [encoding convertto utf-8 $path] ""] {
    if {[string match {[A-Za-z0-9/._~-]} $char]} {
      append uri $char
    } else {
      scan $char %c byte
      append uri [format %%%02X $byte]
    }
  }
  return $uri
}

set uris {}
foreach path $argv { lappend uris [file_uri $path] }

wm title . "tallyfold drag source"
label .files -text "drag me" -width 20 -height 4 -relief raised -background "#ffd080"
pack .files -padx 10 -pady 10
tkdnd::drag_source register .files DND_Files
# tkdnd puts event fields in place of "%A", "%e" and the like in the
# binding's script, so the addresses (full of "%") stay out of it.
proc drag_data {} { list copy DND_Files $::uris }
bind .files <<DragInitCmd>> drag_data
# Reported on standard output when the drag has ended (the drop done).
bind .files <<DragEndCmd>> {puts "drag ended"; flush stdout}
