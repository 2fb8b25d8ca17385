// Windows implementation of engine/end_signals.hpp: Windows has no such
// signals.
#include "engine/end_signals.hpp"

namespace tallyfold::engine {

void start_threads_without_end_signals(const std::function<void()>& start) { start(); }

}  // namespace tallyfold::engine
