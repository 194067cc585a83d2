// The signals of a program a test starts (lrzsz, socat, ser2net, kvw-host, ...). A test binary
// that has booted a PC ignores SIGINT, SIGQUIT and SIGPIPE as kvw does, and an ignored signal
// stays ignored across exec: a peer started from it would not die of a broken pipe and could
// not be stopped with Ctrl-C. So every peer gets what a program started from a shell has:
// every signal at its default disposition and none blocked.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace test_support {

// Between fork and exec, in the child: every signal back to its default disposition, the mask
// emptied. Only async-signal-safe calls; a signal that cannot be reset is left as it is.
inline void DefaultSignalsBeforeExec() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) {
      (void)sigaction(signal_number, &fallback, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The same for posix_spawn: attributes that reset every signal and empty the mask. `ok` is
// false when the attributes could not be made; `get()` is then null, the spawn's default.
class DefaultSignalsSpawnAttr {
 public:
  DefaultSignalsSpawnAttr() {
    if (posix_spawnattr_init(&attr_) != 0) return;
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    ok = posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
         posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
         posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    made_ = true;
  }
  ~DefaultSignalsSpawnAttr() {
    if (made_) posix_spawnattr_destroy(&attr_);
  }
  DefaultSignalsSpawnAttr(const DefaultSignalsSpawnAttr&) = delete;
  DefaultSignalsSpawnAttr& operator=(const DefaultSignalsSpawnAttr&) = delete;

  const posix_spawnattr_t* get() const { return ok ? &attr_ : nullptr; }
  bool ok = false;

 private:
  posix_spawnattr_t attr_{};
  bool made_ = false;
};

}  // namespace test_support
