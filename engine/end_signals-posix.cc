// POSIX implementation of engine/end_signals.hpp.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/end_signals.hpp"

namespace tallyfold::engine {

namespace {

// While a write's temporary file exists, every signal left at a default
// action that ends the program removes it before the signal takes its
// course, so no temporary file is left behind. A signal the program handles
// itself, and SIGKILL, which can't be caught, may leave it: the name of the
// file tells a later write that its writer is gone. A file-size limit
// (SIGXFSZ) is ignored while writing, so that the write fails with EFBIG
// through the usual error path.
//
// The handler may run on any thread, at any moment. It reads only what was
// settled before it was installed (the signals and their earlier
// dispositions) and the registry of temporary files, a fixed array of
// atomic pointers. A name is registered before its file is created and
// forgotten only after the file is renamed or removed, so at every moment
// the handler knows every file there is; the file a handler takes is freed
// by nobody.
constexpr std::size_t kMaxEndSignals = 128;
int g_end_signals[kMaxEndSignals];  // settled once, before any handler
std::size_t g_end_signal_count = 0;
struct sigaction g_previous[kMaxEndSignals];
std::atomic<bool> g_installed[kMaxEndSignals];

constexpr std::size_t kRegistrySlots = Registered::kRegistrySlots;
std::atomic<char*> g_registry[kRegistrySlots];
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs atomics without locks");

std::mutex g_writes_mutex;  // guards the two below and the installing
int g_writes = 0;
struct sigaction g_previous_xfsz;

// A fault the handler must not raise again: returning runs the faulting
// instruction once more, now under the earlier disposition.
bool is_fault(int sig, const siginfo_t* info) noexcept {
  return info != nullptr && info->si_code > 0 &&
         (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP);
}

extern "C" void remove_temp_files_and_end(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  for (std::atomic<char*>& slot : g_registry) {
    if (char* temp = slot.exchange(nullptr)) ::unlink(temp);
  }
  std::size_t i = 0;
  while (i < g_end_signal_count && g_end_signals[i] != sig) ++i;
  if (i < g_end_signal_count && g_installed[i].exchange(false)) {
    // The default action: taken when the handler returns, for a raised
    // signal (blocked until then) and for a fault alike.
    ::sigaction(sig, &g_previous[i], nullptr);
    if (!is_fault(sig, info)) ::raise(sig);
  }
  errno = saved_errno;
}

// Every signal whose default action ends the program, but SIGKILL and
// SIGSTOP (which can't be caught) and SIGXFSZ (ignored while writing).
void list_end_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGSYS,  SIGPROF, SIGVTALRM,
#ifdef SIGSTKFLT
                                SIGSTKFLT,
#endif
#if defined(SIGPOLL) && SIGPOLL != SIGIO
                                SIGPOLL,
#elif defined(SIGIO) && defined(__linux__)
                                SIGIO,
#endif
#ifdef SIGPWR
                                SIGPWR,
#endif
#ifdef SIGEMT
                                SIGEMT,
#endif
    };
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
    for (int sig : signals) {
      if (g_end_signal_count < kMaxEndSignals) g_end_signals[g_end_signal_count++] = sig;
    }
  });
}

// While the first write runs: the handler for every end signal still at its
// default action, and SIGXFSZ ignored. A signal the program ignores (nohup
// ignores SIGHUP) or handles itself is left alone: its handler may well
// return (a timer's SIGALRM), and the write must then go on with its file. The earlier dispositions come back when the last write ends.
void install_for_writes() {
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    const int sig = g_end_signals[i];
    struct sigaction previous;
    if (::sigaction(sig, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) continue;
    g_previous[i] = previous;
    g_installed[i].store(true);
    struct sigaction ours {};
    ours.sa_sigaction = remove_temp_files_and_end;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | (previous.sa_flags & SA_RESTART);
    sigfillset(&ours.sa_mask);
    if (::sigaction(sig, &ours, nullptr) != 0) g_installed[i].store(false);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &g_previous_xfsz);
}

void restore_after_writes() noexcept {
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    if (g_installed[i].exchange(false)) ::sigaction(g_end_signals[i], &g_previous[i], nullptr);
  }
  ::sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
}

// The end signals that come from outside the program, not from what one
// thread does (a fault, a broken pipe, a file-size limit).
bool comes_from_outside(int sig) noexcept {
  return sig != SIGSEGV && sig != SIGBUS && sig != SIGILL && sig != SIGFPE && sig != SIGTRAP && sig != SIGSYS &&
         sig != SIGPIPE && sig != SIGABRT;
}

}  // namespace

Registered::Registered(const std::string& path) {
  list_end_signals();
  {
    std::lock_guard<std::mutex> lock(g_writes_mutex);
    if (g_writes++ == 0) install_for_writes();
  }
  name_ = new char[path.size() + 1];
  std::memcpy(name_, path.c_str(), path.size() + 1);
  for (std::size_t i = 0; i < kRegistrySlots; ++i) {
    char* expected = nullptr;
    if (g_registry[i].compare_exchange_strong(expected, name_)) {
      slot_ = i;
      return;
    }
  }
  // Every slot taken: this file goes without; a later write finds it.
}

Registered::~Registered() {
  char* expected = name_;
  if (slot_ == kRegistrySlots || g_registry[slot_].compare_exchange_strong(expected, nullptr)) delete[] name_;
  // Otherwise a handler took the name and the program is ending: it stays.
  std::lock_guard<std::mutex> lock(g_writes_mutex);
  if (--g_writes == 0) restore_after_writes();
}

void start_threads_without_end_signals(const std::function<void()>& start) {
  list_end_signals();
  sigset_t outside;
  sigemptyset(&outside);
  for (std::size_t i = 0; i < g_end_signal_count; ++i) {
    if (comes_from_outside(g_end_signals[i])) sigaddset(&outside, g_end_signals[i]);
  }
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &outside, &old);
  try {
    start();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace tallyfold::engine
