// The file services of the program, gathered for the callers that use
// several: whole-file reading (file_read.hpp), the safe write that replaces
// a file in one step and the names of its temporary files
// (file_replace.hpp), the file-system questions (file_status.hpp) and the
// end signals kept from the helper threads and from a write's temporary
// file (end_signals.hpp). Each service has a -posix and a -win32 file; on
// POSIX the safe write flushes along the way on a thread of its own
// (flusher.hpp). Paths are UTF-8 text. Every failure is a FileError that
// carries the path and the system's reason.
#pragma once

#include "engine/end_signals.hpp"
#include "engine/file_read.hpp"
#include "engine/file_replace.hpp"
#include "engine/file_status.hpp"
