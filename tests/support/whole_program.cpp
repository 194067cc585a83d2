// Test support: the whole program on a TestPc, driven by triggers at the machine's Idle. It
// reaches the program only through its entry points, its state and the screen.
#include "support/whole_program.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "app/main_loop.h"
#include "app/startup.h"
#include "pc/wire.h"

namespace test_support {

// Runs the program inside the test PC and steers it from the machine's idle hook. Run installs the
// hook and hands control to Entry, which goes through start-up into the main loop; each Idle then
// calls OnIdle, which tests the triggers and runs their actions. Those actions mostly queue keys,
// which the program reads once control returns to it. The program is built on t.m, so t has to be
// constructed before p.
WholeProgram::WholeProgram() : p(app::NewProgram(t.m)) {}

WholeProgram::WholeProgram(const std::function<void(pc::Options&)>& configure, TestClock clock)
    : t(configure, clock), p(app::NewProgram(t.m)) {}

void WholeProgram::Attach(pc::Peer& far, int port) {
  pc::AttachPeer(t.m, port, &far);
}

void WholeProgram::When(std::function<bool()> when, std::function<void()> then) {
  triggers_.push_back(Trigger{std::move(when), std::move(then), false});
}

void WholeProgram::OnIdle() {
  // Counted before the triggers run, so their conditions see this Idle included; a single busy
  // Idle starts the count again from 0.
  quiet_idles_ = OffLineNow() ? quiet_idles_ + 1 : 0;
  // Goes by index and rereads the size because an action may call When, which invalidates deque
  // iterators but not the reference held here.
  for (size_t i = 0; i < triggers_.size(); ++i) {
    Trigger& trigger = triggers_[i];
    if (trigger.done) continue;
    if (trigger.when()) {
      // Marked before the action runs, so that an Idle reached from within it cannot start it a
      // second time.
      trigger.done = true;
      trigger.then();
    }
    // Leaves the loop whether or not the step ran, so a script advances by at most one step per
    // Idle.
    if (in_order) break;
  }
  if (each_idle) each_idle();
}

void WholeProgram::Entry(void* context) {
  auto& self = *static_cast<WholeProgram*>(context);
  app::StartUp(*self.p);
  if (self.after_start_up) self.after_start_up();
  // Set last, so OffLineNow stays false and the quiet count stays at 0 for any Idle during
  // start-up.
  self.started = true;
  app::MainLoop(*self.p);
}

int WholeProgram::Run() {
  t.m.idle_hook = [this](pc::Machine&) { OnIdle(); };
  try {
    return pc::Run(t.m, &WholeProgram::Entry, this);
  } catch (const std::exception& e) {
    const std::string where = Where(e.what());
    if (report) {
      report(where);
    } else {
      ADD_FAILURE() << where;
    }
    return -1;
  }
}

std::string WholeProgram::Where(const std::string& what) {
  std::string where = what + "; triggers run:";
  for (const Trigger& trigger : triggers_) where += trigger.done ? " yes" : " no";
  where += "; OnLine " + std::to_string(p->call.OnLine) + " ChatState " +
           std::to_string(p->call.ChatState);
  if (describe) where += describe();
  for (int row = 0; row < 25; ++row) {
    std::string text = ScreenRow(t.m, row);
    for (char& ch : text) ch = (ch >= 0x20 && ch < 0x7F) ? ch : '.';
    where += "\n|" + text + "|";
  }
  return where;
}

bool WholeProgram::Shown(ui::WindowId id) {
  return ui::Window(*p, id).shown();
}

bool WholeProgram::InputEmpty() {
  return t.m.keyboard.pending.empty() &&
         pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyHead) ==
             pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyTail);
}

std::string WholeProgram::Status() {
  // Columns 32 to 39 of the top row, exactly the width of "Off Line", which OffLineNow compares
  // whole.
  return ScreenRow(t.m, 0).substr(32, 8);
}

bool WholeProgram::OffLineNow() {
  using ui::WindowId;
  for (WindowId id : {WindowId::ConfiguringModemWindow, WindowId::ResettingModemWindow,
                      WindowId::ConfigCompletedWindow, WindowId::ModemNotRespondingWindow,
                      WindowId::DirectoryWindow, WindowId::CallNoticeWindow}) {
    if (Shown(id)) return false;
  }
  return started && p->call.OnLine == 0 && p->keyboard.HookInstalled == 0 &&
         Status() == "Off Line" && InputEmpty();
}

bool WholeProgram::DirectoryWaiting() {
  return Shown(ui::WindowId::DirectoryWindow) &&
         ScreenRow(t.m, 22).substr(30, 10) == "Call  Edit" && InputEmpty();
}

void WholeProgram::Press(pc::KeyName name) {
  pc::TypedKey key;
  key.name = name;
  Type(t.m, key);
}

void WholeProgram::CallRow(int row) {
  When([this] { return OffLineWaiting(); }, [this] { Press(pc::KeyName::kF1); });
  When([this] { return DirectoryWaiting(); },
       [this, row] {
         // Row 2 queues Down, Down, Enter in one go; row 0 queues Enter alone.
         for (int i = 0; i < row; ++i) Press(pc::KeyName::kDown);
         Press(pc::KeyName::kEnter);
       });
}

void WholeProgram::ExitWhen(std::function<bool()> ready) {
  // `ready` is asked first and must hold at the same Idle as the quiet desktop; it may be called
  // many times before that.
  When([this, ready = std::move(ready)] { return ready() && OffLineWaiting(); },
       [this] {
         for (int row = 0; row < 25; ++row) at_exit.push_back(ScreenRow(t.m, row));
         Press(pc::KeyName::kF10);
       });
}

}  // namespace test_support
