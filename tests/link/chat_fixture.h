// A remote-control call on a cable for the chat and pass tests: the program started over a
// headless PC, the scripted host on COM1 with carrier up, and helpers that put the call into
// the chat or the remote-control mode and let the machine run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/program.h"
#include "link/chat_window.h"
#include "support/host_stream.h"
#include "support/test_machine.h"
#include "ui/desktop.h"
#include "ui/keyboard_hook.h"
#include "ui/screen.h"

namespace link_test {

constexpr uint16_t kKeyUp = 0x4800, kKeyPgUp = 0x4900, kKeyPgDn = 0x5100;

struct CallFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  test_support::HostPeer host;

  CallFixture() {
    pc::AttachPeer(t.m, 0, &host);
    app::StartUp(*p);
    host.Attach(t.m);  // carrier and DSR come up once the port is open
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    p->call.OnLine = 0xFF;
    p->call.TerminalMode = 0;
    p->call.ChatState = 0;
    ui::HideFrame(*p);
    ui::InstallKeyboardHook(*p);
    host.received.clear();
  }

  // What the host's 'T' leaves: the menu bar and the chat window, each pane's block cursor.
  void OpenChat() {
    p->call.ChatState = 1;
    ui::ShowFrame(*p, false);
    hostlink::PaneOutput(*p, 0x0B, hostlink::Pane::kLocal);
    hostlink::PaneOutput(*p, 0x0B, hostlink::Pane::kRemote);
  }

  // Text columns 1-78 of pane row `row` (0-3) as the screen shows them.
  std::string PaneRow(hostlink::Pane pane, int row) {
    const int screen_row = p->host.panes.PaneTop + row + (pane == hostlink::Pane::kLocal ? 0 : 5);
    return test_support::ScreenRow(t.m, screen_row).substr(1, 78);
  }
  uint8_t PaneAttr(hostlink::Pane pane, int row, int column) {
    const int screen_row = p->host.panes.PaneTop + row + (pane == hostlink::Pane::kLocal ? 0 : 5);
    return test_support::AttrAt(t.m, screen_row, column);
  }
  std::string Screen() {
    std::string all;
    for (int row = 0; row < 25; ++row) all += test_support::ScreenRow(t.m, row);
    return all;
  }
  int WindowTop() { return ui::Window(*p, ui::WindowId::LocalRemoteWindow).screen_offset() / 160; }

  // Runs turns of the chat pass (idling when a turn finds nothing) until the keyboard has
  // delivered everything and a turn found nothing to do, or the chat ended.
  void RunChat(app::ChatPassState& s) {
    for (int guard = 0; guard < 10000; ++guard) {
      if (p->call.OnLine == 0 || p->call.ChatState == 0) return;
      if (!app::ChatTurn(*p, s)) {
        if (t.m.keyboard.pending.empty()) return;
        pc::Idle(t.m);
      }
    }
    ADD_FAILURE() << "the chat pass never ran out of work";
  }
  // The same for the remote-control pass.
  void RunRemoteControl() {
    for (int guard = 0; guard < 10000; ++guard) {
      if (p->call.OnLine == 0 || p->call.ChatState != 0) return;
      if (!app::RemoteControlTurn(*p)) {
        if (t.m.keyboard.pending.empty()) return;
        pc::Idle(t.m);
      }
    }
    ADD_FAILURE() << "the remote-control pass never ran out of work";
  }
  // Lets `n` ticks pass with the chat pass running.
  void ChatTicks(app::ChatPassState& s, uint64_t n) {
    const uint64_t target = t.m.ticks_delivered + n;
    for (int busy_turns = 0; t.m.ticks_delivered < target;) {
      if (p->call.ChatState == 0 || !app::ChatTurn(*p, s)) {
        pc::Idle(t.m);
      } else if (++busy_turns > 100000) {
        ADD_FAILURE() << "the chat pass never ran out of work";
        return;
      }
    }
  }
};

}  // namespace link_test
