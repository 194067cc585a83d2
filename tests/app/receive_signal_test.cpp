// SIGTERM in the middle of a receive, on a logged terminal call: the program ends as on any
// quit signal, with the receive ended as a failed one (an X/Ymodem file in progress removed,
// an ASCII file keeping what came) and the end of the call in KVW.LOG.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/main_loop.h"
#include "app/startup.h"
#include "aux/call_log.h"
#include "core/config.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "terminal/terminal_display.h"
#include "terminal/xmodem_fixture.h"
#include "ui/desktop.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using pc::KeyName;
namespace x = xmodem_test;

// A sender that sends SIGTERM to this process once the last step of its script is released by
// an ACK (or when the test says so).
struct SignallingSender : x::ScriptedSender {
  bool raised = false;
  void Receive(pc::Machine& m, uint8_t byte) override {
    ScriptedSender::Receive(m, byte);
    if (!raised && !steps.empty() && next == steps.size() && byte == x::kAck) Raise();
  }
  void Raise() {
    raised = true;
    std::raise(SIGTERM);
  }
};

struct Case {
  const char* what;
  uint8_t protocol;
  const char* typed_name;  // typed at the dialog's prompt (a batch needs none)
  const char* file;        // the file the receive has open when the signal comes
  bool file_stays;
  std::string kept;  // what it then holds
};

TEST(ReceiveSignal, EndsTheReceiveAsAFailureAndLogsTheEndOfTheCall) {
  const std::string block1 = x::Pattern(1024, 90), block2 = x::Pattern(1024, 91);
  std::string text = x::Pattern(3000, 92);
  for (char& c : text) c = c == 0x1A ? 'z' : c;
  const Case cases[] = {
      {"Batch/Ymodem", 4, "", "PART.BIN", false, ""},
      {"ASCII", 0, "PART.TXT", "PART.TXT", true, text},
  };
  for (const Case& c : cases) {
    test_support::TestPc t;
    auto p = app::NewProgram(t.m);
    SignallingSender sender;
    pc::AttachPeer(t.m, 0, &sender);
    app::StartUp(*p);
    ASSERT_EQ(p->call.DirectConnect, 1) << c.what;
    pc::PeerSetStatus(t.m, 0, true, true, true, false);
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    // A terminal call to a directory entry, logged as it connected.
    directory::DialEntry entry;
    std::snprintf(entry.name.data(), entry.name.size(), "%-24s", "BOARD");
    aux::LogConnect(*p, entry);
    ui::HideFrame(*p);
    p->call.OnLine = 0xFF;
    p->call.TerminalMode = 0xFF;
    ui::ClearDesktop(*p);
    ui::ShowFrame(*p, false);
    terminal::TermConnect(*p);
    fs::create_directory(t.dir + "/IN");
    std::memcpy(core::ConfigText(*p, core::config_field::kDownloadDir), "C:\\IN", 6);
    core::ConfigByte(*p, core::config_field::kProtocol) = c.protocol;

    if (c.protocol == 4) {
      sender.steps = {{'C', x::BlockZero(c.file, "4096")},
                      {'C', x::Block(1, block1, true, true)},
                      {x::kAck, x::Block(2, block2, true, true)},
                      {x::kAck, ""}};  // block 2 taken: 2,048 bytes gone to the file
    } else {
      t.m.idle_hook = [&, sent = false](pc::Machine& m) mutable {
        if (!ui::Window(*p, ui::WindowId::ReceiveAsciiWindow).shown() || sender.raised) return;
        if (!sent) {
          pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
          sent = true;
        } else if (m.serial.ports[0].received.empty() && p->serial.rx_count == 0) {
          sender.Raise();
        }
      };
    }
    test_support::Type(t.m, {KeyName::kPageDown});
    test_support::TypeText(t.m, c.typed_name);
    test_support::Type(t.m, {KeyName::kEnter});  // the name
    test_support::Type(t.m, {KeyName::kEnter});  // "Go"
    EXPECT_EQ(pc::Run(
                  t.m, [](void* context) { app::MainLoop(*static_cast<core::Program*>(context)); },
                  p.get()),
              0)
        << c.what;
    ASSERT_TRUE(sender.raised) << c.what;

    EXPECT_EQ(fs::exists(t.dir + "/IN/" + c.file), c.file_stays) << c.what;
    if (c.file_stays) {
      EXPECT_TRUE(x::ReadHostFile(t.dir + "/IN/" + c.file) == c.kept) << c.what;
    }
    const std::string log = x::ReadHostFile(t.dir + "/KVW.LOG");
    EXPECT_EQ(log.size(), size_t(aux::kConnectLineBytes + aux::kDisconnectLineBytes)) << c.what;
    EXPECT_EQ(log.substr(0, 3), "\"C\"") << c.what;
    if (log.size() > aux::kConnectLineBytes) {
      EXPECT_EQ(log.substr(aux::kConnectLineBytes, 3), "\"D\"") << c.what;
      EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << c.what;
    }
    EXPECT_FALSE(fs::exists(t.dir + "/IN/KVW.LOG")) << c.what;
    EXPECT_EQ(fs::file_size(t.dir + "/KVW.CNF"), 280u) << c.what << ": settings written";
    EXPECT_EQ(p->call_log.LogOpenCalls, 0) << c.what;
  }
}

}  // namespace
