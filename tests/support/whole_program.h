// Test support: the whole program from its start (StartUp, then the main loop) on a TestPc,
// driven from the machine's Idle by triggers: when a condition holds, do something once. The
// caller attaches the far end of COM1 (the demo host, the Hayes modem model, a socket wire)
// and keeps what is its own; this knows only the program's state and the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "support/test_machine.h"
#include "ui/screen.h"

namespace test_support {

class WholeProgram {
 public:
  WholeProgram();
  explicit WholeProgram(const std::function<void(pc::Options&)>& configure,
                        TestClock clock = TestClock::kVirtual);
  WholeProgram(const WholeProgram&) = delete;
  WholeProgram& operator=(const WholeProgram&) = delete;

  TestPc t;
  std::unique_ptr<core::Program> p;
  bool started = false;  // StartUp has run: the program's state means something now

  // False: at each Idle every trigger not yet run whose condition holds runs, in the order
  // given. True: only the first trigger not yet run is looked at (a script of steps, where
  // several may wait for the same condition one after another).
  bool in_order = false;
  std::function<void()> after_start_up;  // runs once, between StartUp and the main loop
  std::function<void()> each_idle;       // runs at every Idle, after the triggers
  // The caller's own state for the failure report (the far end's phase, ...), appended as is.
  std::function<std::string()> describe;
  // Where the failure report goes; a test failure (ADD_FAILURE) unless set.
  std::function<void(const std::string&)> report;

  // Makes `far` the far end of COM`port + 1`. It must outlive Run.
  void Attach(pc::Peer& far, int port = 0);
  // Runs `then` once, at the first Idle at which `when` holds.
  void When(std::function<bool()> when, std::function<void()> then);

  // Runs the program from its start until it exits; returns its exit code. When the machine
  // passes its virtual time limit (the program waited for something that never came), or
  // anything else is thrown as a standard exception, reports where it was and returns -1.
  // Anything else thrown (a caller's own "done" signal from a trigger) passes through.
  int Run();

  bool Shown(ui::WindowId id);
  // No key waits: neither a scan code for the keyboard nor a key in the BIOS buffer.
  bool InputEmpty();
  std::string Status();  // "Off Line" or the call's status, from the menu bar
  // Off line and quiet: the desktop waits for a key, no modem or call notice or directory up.
  bool OffLineNow();
  // OffLineNow has held for `idles` Idles in a row (the modem layer reads keys of its own, so
  // a key typed while it runs would be lost).
  bool OffLineWaiting(int idles = 20) const { return quiet_idles_ >= idles; }
  // The dialing directory's command bar waits for a key.
  bool DirectoryWaiting();
  uint64_t Ticks() const { return t.m.ticks_delivered; }

  void Press(pc::KeyName name);
  // F1 once the desktop waits, then Down `row` times and Enter on the directory's list.
  void CallRow(int row);
  // F10 off line once `ready` holds: the program exits. The screen as it was just before is
  // kept in `at_exit`.
  void ExitWhen(std::function<bool()> ready);
  std::vector<std::string> at_exit;

  // What Run reports: the exception's text, which triggers ran, the call's state, the
  // caller's own, and the screen's rows.
  std::string Where(const std::string& what);

 private:
  struct Trigger {
    std::function<bool()> when;
    std::function<void()> then;
    bool done = false;
  };
  void OnIdle();
  static void Entry(void* context);

  std::deque<Trigger> triggers_;  // a deque: a trigger may add another while it runs
  int quiet_idles_ = 0;
};

}  // namespace test_support
