// Calls end to end: the whole program on the headless PC and the virtual clock, its settings
// and modem driver read from drive C:, F1 and Enter in the dialing directory, and the Hayes
// modem model (with a scripted host behind it) answering; a cable on a real socket; every end
// of a call through the one link reset; and a disk that cannot take the log or the directory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "dialing_fixture.h"
#include "directory/bad_disk.h"
#include "directory/call_dat_bytes.h"
#include "support/host_stream.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

namespace dt = directory_test;
using dialing_test::Char;
using dialing_test::ModemAndHost;
using dialing_test::Named;
using test_support::ModemStep;
using test_support::ScreenRow;

constexpr uint16_t kCom1 = 0x3F8;

// The whole program (test_support::WholeProgram) and what these calls look at besides: the
// UART's divisor, the Phone pull-down and the call log.
struct CallingPc : test_support::WholeProgram {
  using test_support::WholeProgram::WholeProgram;

  uint16_t Divisor() {
    const uint8_t lcr = pc::In(t.m, kCom1 + 3);
    pc::Out(t.m, kCom1 + 3, uint8_t(lcr | 0x80));
    const uint16_t divisor = uint16_t(pc::In(t.m, kCom1) | (pc::In(t.m, kCom1 + 1) << 8));
    pc::Out(t.m, kCom1 + 3, lcr);
    return divisor;
  }
  // The Phone pull-down names F1 beside "Hangup": the connect step has run.
  bool F1HangsUp() { return *ui::Window(*p, ui::WindowId::PhoneMenuWindow).cell(2, 18) == 'F'; }
  std::string Log() { return ReadText(t.dir + "/KVW.LOG"); }
  static std::string ReadText(const std::string& path) {
    const dt::Bytes bytes = dt::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

// The settings the user made: own area code 312, prefix "9,", carrier 1 MCI with access code
// 10222, a redial delay of 3 seconds, and the driver HAYES.MDM, written to drive C: as the
// program keeps them.
void InstallHayes(CallingPc& w) {
  std::unique_ptr<core::Program> settings_owner = app::NewProgram(w.t.m);
  core::Program& settings = *settings_owner;
  std::strcpy(settings.start.StartDir.data(), "C:\\");
  namespace cf = core::config_field;
  std::strcpy(core::ConfigText(settings, cf::kAreaCode), "312");
  std::memcpy(core::ConfigText(settings, cf::kPrefix), "9,\0\0\0\0\0\0\0\0", 10);
  std::strcpy(core::ConfigText(settings, cf::kCarrierName), "MCI");
  std::strcpy(core::ConfigText(settings, cf::kCarrierNumber), "10222");
  core::ConfigByte(settings, cf::kRedialDelay) = 3;
  std::strcpy(core::ConfigText(settings, cf::kDriverName), "HAYES.MDM");
  core::SaveConfig(settings);
  const auto image =
      serial_test::HayesDriver().Command(serial::driver_field::kNameOffset, "Test Hayes").Build();
  dt::WriteFile(w.t.dir + "/HAYES.MDM", dt::Bytes(image.begin(), image.end()));
}

const dt::EntryBytes kLocalBoard{"LOCAL BOARD", 0, "312", "5551234", 3, 0, 1, 0, 'T'};
const dt::EntryBytes kFarBoard{"FAR BOARD", 1, "212", "5551234", 3, 0, 1, 0, 'T'};
const dt::EntryBytes kHostPc{"HOST PC", 0, "312", "5550000", 3, 0, 1, 0, 'R'};
// What the modem is given to dial for each list row: prefix, then access code and area code
// when the call is long distance, then the number.
const char* const kDialed[] = {"9,5551234", "9,102222125551234", "9,5550000"};
const char* const kNames[] = {"LOCAL BOARD              ", "FAR BOARD                ",
                              "HOST PC                  "};

void WriteDirectory(CallingPc& w) {
  dt::WriteFile(w.t.dir + "/CALL.DAT",
                dt::Cat({dt::Live(2, 4, 2, 0, 2), dt::Dead(1, 1), dt::Entry(3, 0, kLocalBoard),
                         dt::Entry(4, 2, kFarBoard), dt::Entry(0, 3, kHostPc)}));
}

// The PC with the Hayes driver and the directory on drive C:, and the modem model (a scripted
// host behind it) on COM1.
struct OverTheHayes : CallingPc {
  ModemAndHost far;
  test_support::HayesModem& hayes = far.modem;

  OverTheHayes() {
    Attach(far);
    InstallHayes(*this);
    WriteDirectory(*this);
  }
};

constexpr const char* kBusyQuestion = "   Busy, Redial (Y/n)? _   ";
constexpr const char* kNoCarrierQuestion = "No Carrier, Redial (Y/n)? _";
constexpr const char* kDialingStatus = "       Dialing Phone       ";
constexpr const char* kCountdownStatus = "   Seconds to Redia";  // the seconds follow

enum class Outcome { kFailed, kTerminal, kRemoteControl };
enum class Ending { kFarEndHangsUp, kUserF1, kHostD };

struct CallRow {
  const char* name;
  int entry;                                                  // the list row called
  std::vector<std::vector<ModemStep>> attempts;               // what the modem answers to each dial
  std::vector<std::pair<std::string, pc::TypedKey>> answers;  // a key for a Call Status text
  Outcome outcome;
  uint16_t divisor = 12;  // the UART's divisor when the host's first data arrives
  // Ticks from carrier to the connect step's end: a terminal call's ends as the host's first data
  // comes (5 ticks after carrier), a remote-control call's after its settling wait.
  uint64_t min_settle = 5, max_settle = 8;
  Ending ending = Ending::kFarEndHangsUp;
};

// What was seen once the call was in its pass.
struct InPass {
  bool reached = false;
  uint8_t on_line = 0, terminal_mode = 0, chat_state = 0, copy_only = 0;
  std::string status_row;
  std::string log;
  size_t commands = 0;  // modem commands so far
  int dtr_drops = 0;
};

// Status columns 43, 45 and 47 of the menu bar: connected (or copy only), speed, reliable.
std::string CallColumns(const std::string& bar) {
  return {bar[43], bar[45], bar[47]};
}

// Whether the modem was given its first set-up command ("ATZ") after command `from`.
bool SetUpAgainAfter(const test_support::HayesModem& hayes, size_t from) {
  for (size_t i = from; i < hayes.commands.size(); ++i) {
    if (hayes.commands[i] == "Z") return true;
  }
  return false;
}

TEST(CallMatrix, EachAnswerOfTheModemEndsWhereItShould) {
  const std::string greeting("\x00\x00\xCD\x0B\x00\xCD\x0B\x00\x66", 9);  // false start first
  const std::vector<CallRow> rows = {
      {"local call", 0, {{{20, "RINGING"}, {20, "CONNECT 9600", true}}}, {}, Outcome::kTerminal},
      {"long distance: carrier access code, area code; error-correcting connect",
       1,
       {{{20, "CONNECT 9600/ARQ", true}}},
       {},
       Outcome::kTerminal},
      {"busy, then a connect after the redial countdown",
       0,
       {{{10, "BUSY"}}, {{10, "RINGING"}, {10, "CONNECT 9600", true}}},
       {{kBusyQuestion, Char('y')}},
       Outcome::kTerminal},
      {"no carrier answered N",
       0,
       {{{10, "NO CARRIER"}}},
       {{kNoCarrierQuestion, Char('n')}},
       Outcome::kFailed},
      {"no dial tone",
       0,
       {{{10, "NO DIALTONE"}}},
       {{"       No Dial Tone        ", Named(pc::KeyName::kEnter)}},
       Outcome::kFailed},
      {"voice",
       0,
       {{{10, "VOICE"}}},
       {{"      Voice Detected       ", Named(pc::KeyName::kEscape)}},
       Outcome::kFailed},
      {"ESC during the dial",
       0,
       {{{400, "CONNECT 9600", true}}},
       {{kDialingStatus, Named(pc::KeyName::kEscape)}},
       Outcome::kFailed},
      {"a connect at 2400 reprograms the port before data comes",
       0,
       {{{10, "CONNECT 2400", true}}},
       {},
       Outcome::kTerminal,
       48},
      {"a terminal call ended by F1",
       0,
       {{{10, "CONNECT 9600", true}}},
       {},
       Outcome::kTerminal,
       12,
       5,
       8,
       Ending::kUserF1},
      {"remote control: the log-in, a copy-only host",
       2,
       {{{10, "CONNECT 9600/ARQ", true}}},
       {},
       Outcome::kRemoteControl,
       12,
       9,
       12},
      {"remote control ended by the host's D",
       2,
       {{{10, "CONNECT 9600/ARQ", true}}},
       {},
       Outcome::kRemoteControl,
       12,
       9,
       12,
       Ending::kHostD},
  };
  for (const CallRow& row : rows) {
    SCOPED_TRACE(row.name);
    OverTheHayes w;
    ModemAndHost& far = w.far;
    test_support::HayesModem& hayes = w.hayes;
    const std::string number = kDialed[row.entry];
    hayes.OnDial(number, row.attempts[0]);
    far.host_answers = row.outcome == Outcome::kRemoteControl;
    far.greeting = greeting;

    auto dials = [&] {
      size_t n = 0;
      for (const std::string& c : hayes.commands) n += !c.empty() && c[0] == 'D';
      return n;
    };
    w.CallRow(row.entry);
    for (const auto& [status, key] : row.answers) {
      w.When([&w, status = status] { return ScreenRow(w.t.m, 17).substr(38, 27) == status; },
             [&w, key = key] { test_support::Type(w.t.m, key); });
    }
    w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
           [&] { test_support::TypeText(w.t.m, "pw\r"); });

    // The host's first data, 5 ticks after carrier: the terminal shows it.
    uint64_t connected_at = 0, settled_at = 0;
    uint16_t divisor_at_data = 0;
    bool countdown_seen = false;
    std::string redial_column;
    w.each_idle = [&] {
      if (dials() > 0 && dials() < row.attempts.size() && !hayes.connected()) {
        hayes.OnDial(number, row.attempts[dials()]);
      }
      if (connected_at == 0 && hayes.connected()) connected_at = w.Ticks();
      if (settled_at == 0 && connected_at != 0 && w.F1HangsUp()) settled_at = w.Ticks();
      const std::string table = ScreenRow(w.t.m, 17);
      countdown_seen = countdown_seen || table.substr(38, 19) == kCountdownStatus;
      if (w.Shown(ui::WindowId::DialingWindow)) redial_column = table.substr(32, 2);
      if (far.greeted && divisor_at_data == 0) divisor_at_data = w.Divisor();
    };
    if (row.outcome == Outcome::kTerminal) {
      w.When([&] { return connected_at != 0 && w.Ticks() >= connected_at + 5; },
             [&] {
               divisor_at_data = w.Divisor();
               hayes.SendRaw(w.t.m, "WELCOME\r\n");
             });
    }

    InPass seen;
    auto in_pass = [&] {
      if (row.outcome == Outcome::kTerminal) return ScreenRow(w.t.m, 1).substr(0, 7) == "WELCOME";
      return row.outcome == Outcome::kRemoteControl && w.p->call.OnLine != 0 &&
             w.p->call.ChatState == 0 && !w.Shown(ui::WindowId::PasswordWindow);
    };
    w.When(in_pass, [&] {
      seen.reached = true;
      seen.on_line = w.p->call.OnLine;
      seen.terminal_mode = w.p->call.TerminalMode;
      seen.chat_state = w.p->call.ChatState;
      seen.copy_only = w.p->call.HostCopyOnly;
      seen.status_row = ScreenRow(w.t.m, 0);
      seen.log = w.Log();
      seen.commands = hayes.commands.size();
      seen.dtr_drops = hayes.dtr_drops;
      switch (row.ending) {
        case Ending::kFarEndHangsUp:
          hayes.RemoteHangUp(w.t.m);
          break;
        case Ending::kUserF1:
          test_support::Type(w.t.m, Named(pc::KeyName::kF1));
          break;
        case Ending::kHostD:
          hayes.SendRaw(w.t.m, test_support::HostBlock(0,
                                                       "\x05"
                                                       "D"));
          break;
      }
    });
    uint64_t confirmed_at = 0, dtr_dropped_at = 0;
    w.When([&] { return row.ending == Ending::kUserF1 && w.Shown(ui::WindowId::ConfirmWindow); },
           [&] {
             confirmed_at = w.Ticks();
             test_support::Type(w.t.m, Char('y'));
           });
    w.When([&] { return confirmed_at != 0 && !hayes.dtr(); }, [&] { dtr_dropped_at = w.Ticks(); });
    // Dialed once at least and back off line, or the pass was reached and has ended.
    w.ExitWhen([&] { return row.outcome == Outcome::kFailed ? dials() > 0 : seen.reached; });

    ASSERT_EQ(w.Run(), 0);

    std::vector<std::string> want_dials(row.attempts.size(), "T" + number);
    std::vector<std::string> got_dials;
    for (const std::string& c : hayes.commands) {
      if (!c.empty() && c[0] == 'D') got_dials.push_back(c.substr(1));
    }
    EXPECT_EQ(got_dials, want_dials) << "the dial string as the modem got it";
    if (row.attempts.size() > 1) {
      EXPECT_TRUE(countdown_seen);
      EXPECT_EQ(redial_column, " 1");
    }
    // Back off line in every case, with a freshly initialised modem.
    ASSERT_EQ(w.at_exit.size(), 25u);
    EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line");
    EXPECT_EQ(w.p->call.OnLine, 0);
    EXPECT_EQ(w.p->call.TerminalMode, 0);
    EXPECT_EQ(w.p->keyboard.HookInstalled, 0);
    EXPECT_FALSE(hayes.connected());
    size_t last_dial = 0;
    for (size_t i = 0; i < hayes.commands.size(); ++i) {
      if (hayes.commands[i][0] == 'D') last_dial = i;
    }
    EXPECT_TRUE(SetUpAgainAfter(hayes, last_dial + 1)) << "the modem initialised again";

    if (row.outcome == Outcome::kFailed) {
      EXPECT_FALSE(seen.reached);
      EXPECT_EQ(connected_at, 0u);
      EXPECT_EQ(w.Log(), "") << "a call that did not connect is not logged";
      EXPECT_GE(hayes.dtr_drops, 1);
      continue;
    }
    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(seen.on_line, 0xFF);
    EXPECT_EQ(seen.chat_state, 0);
    EXPECT_EQ(divisor_at_data, row.divisor);
    EXPECT_GE(settled_at - connected_at, row.min_settle);
    EXPECT_LE(settled_at - connected_at, row.max_settle);
    ASSERT_EQ(seen.log.size(), 55u);
    EXPECT_EQ(seen.log.substr(27, 26), std::string(kNames[row.entry]) + "\"");
    if (row.outcome == Outcome::kTerminal) {
      EXPECT_EQ(seen.terminal_mode, 0xFF);
    } else {
      EXPECT_EQ(seen.terminal_mode, 0);
      EXPECT_EQ(seen.copy_only, 1);
      EXPECT_EQ(CallColumns(seen.status_row), "23E") << "copy only, 9600, error-correcting";
      EXPECT_EQ(hayes.data.substr(0, 5), "\r\rpw\r") << "the password goes out raw";
      EXPECT_NE(hayes.data.find(std::string(2, '\0')), std::string::npos);
    }
    // The end of the call: the disconnect line, the desktop, the F1 hint back on "Call".
    const std::string log = w.Log();
    ASSERT_EQ(log.size(), 55u + 27u);
    EXPECT_EQ(log.substr(55, 4), "\"D\",");
    EXPECT_GT(hayes.dtr_drops, seen.dtr_drops) << "the link reset dropped DTR";
    EXPECT_TRUE(SetUpAgainAfter(hayes, seen.commands)) << "the modem initialised again";
    EXPECT_EQ(w.at_exit[2].substr(2, 4), "Call") << "the Phone menu pulled down";
    EXPECT_EQ(w.at_exit[2].substr(18, 2), "F1");
    EXPECT_EQ(CallColumns(w.at_exit[0]), "   ");
    EXPECT_EQ(uint8_t(w.at_exit[15][40]), 0xB0) << "the shaded desktop";
    if (row.ending == Ending::kUserF1) {
      EXPECT_EQ(hayes.data.find('\x05'), std::string::npos) << "no 05h 'D' on a terminal call";
      EXPECT_LE(dtr_dropped_at - confirmed_at, 3u) << "no wait before the hang-up";
    }
  }
}

// The far end of a cable on a real socket on 127.0.0.1, served from the machine's Idle: a
// listener the tcp: wire calls, or a client of the listen: wire.
struct SocketEnd {
  int listener = -1, peer = -1;
  std::string received;  // every byte the program sent

  ~SocketEnd() {
    Close();
    if (listener >= 0) close(listener);
  }
  // A listening socket on a port the kernel picks; false when none can be made.
  bool Listen(uint16_t& port) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
      return false;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return true;
  }
  bool Connect(uint16_t port) {
    peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Takes a waiting call and whatever has arrived; never blocks.
  void Poll() {
    if (peer < 0 && listener >= 0) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    for (;;) {
      pollfd entry{peer, POLLIN, 0};
      if (poll(&entry, 1, 0) != 1 || !(entry.revents & POLLIN)) return;
      char bytes[256];
      const ssize_t n = read(peer, bytes, sizeof bytes);
      if (n <= 0) return;
      received.append(bytes, size_t(n));
    }
  }
  void Send(const std::string& bytes) {
    if (peer < 0) return;
    EXPECT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void Close() {
    if (peer >= 0) close(peer);
    peer = -1;
  }
};

// A port that was free a moment ago.
uint16_t FreePort() {
  SocketEnd probe;
  uint16_t port = 0;
  return probe.Listen(port) ? port : 0;
}

TEST(CallOverACable, TheNewDirectorysEntriesConnectWhenDsrComesUp) {
  struct Row {
    const char* name;
    int entry;  // 0 the support board (terminal), 1 the demo host (remote control)
    Outcome outcome;
  };
  for (const Row& row :
       {Row{"the support board: terminal", 0, Outcome::kTerminal},
        Row{"the demo host: the log-in, then remote control", 1, Outcome::kRemoteControl}}) {
    SCOPED_TRACE(row.name);
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    CallingPc w(
        [port](pc::Options& o) { o.com_wires[0] = "tcp:127.0.0.1:" + std::to_string(port); });
    SocketEnd host;
    // No driver installed: the built-in image, a cable. No Call.Dat: the program makes one.
    w.CallRow(row.entry);
    uint64_t called_at = 0, dsr_at = 0, settled_at = 0;
    w.When([&] { return w.p->keyboard.HookInstalled != 0; }, [&] { called_at = w.Ticks(); });
    // Nobody answers the first two looks for DSR; then the host is there.
    w.When([&] { return called_at != 0 && w.Ticks() >= called_at + 40; },
           [&] {
             uint16_t at = port;
             ASSERT_TRUE(host.Listen(at));
           });
    w.each_idle = [&] {
      host.Poll();
      if (dsr_at == 0 && (pc::In(w.t.m, kCom1 + 6) & 0x20)) dsr_at = w.Ticks();
      if (settled_at == 0 && dsr_at != 0 && w.F1HangsUp()) settled_at = w.Ticks();
    };
    w.When([&] { return host.received.find("\r\rpw\r") != std::string::npos; },
           [&] { host.Send(std::string("\x00\xCD\x0B\x00x", 5)); });
    w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
           [&] { test_support::TypeText(w.t.m, "pw\r"); });
    w.When([&] { return row.outcome == Outcome::kTerminal && settled_at != 0; },
           [&] { host.Send("WELCOME\r\n"); });
    InPass seen;
    w.When(
        [&] {
          return row.outcome == Outcome::kTerminal
                     ? ScreenRow(w.t.m, 1).substr(0, 7) == "WELCOME"
                     : w.p->call.OnLine != 0 && w.p->call.ChatState == 0 &&
                           !w.Shown(ui::WindowId::PasswordWindow);
        },
        [&] {
          seen.reached = true;
          seen.on_line = w.p->call.OnLine;
          seen.terminal_mode = w.p->call.TerminalMode;
          seen.status_row = ScreenRow(w.t.m, 0);
          seen.log = w.Log();
          host.Close();  // the host goes away: carrier drops
        });
    w.ExitWhen([&] { return seen.reached; });
    ASSERT_EQ(w.Run(), 0);

    ASSERT_TRUE(seen.reached);
    EXPECT_EQ(w.p->call.DirectConnect, 1);
    EXPECT_EQ(seen.on_line, 0xFF);
    EXPECT_EQ(seen.terminal_mode, row.outcome == Outcome::kTerminal ? 0xFF : 0);
    ASSERT_NE(dsr_at, 0u);
    EXPECT_GE(dsr_at, called_at + 40);
    // The look that found DSR, then the settling wait of a plain link.
    EXPECT_GE(settled_at - dsr_at, 90u);
    EXPECT_LE(settled_at - dsr_at, 91u + 19u + 2u);
    ASSERT_EQ(seen.log.size(), 55u);
    EXPECT_EQ(seen.log.substr(27, 25),
              row.entry == 0 ? "Brindlewickson Support   " : "KVW Demo Host            ");
    if (row.outcome == Outcome::kRemoteControl) {
      EXPECT_EQ(host.received.substr(0, 5), "\r\rpw\r");
      EXPECT_EQ(CallColumns(seen.status_row), "C4 ") << "connected at the entry's 19200 bit/s";
    }
    ASSERT_EQ(w.at_exit.size(), 25u);
    EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line");
    EXPECT_EQ(w.Log().size(), 55u + 27u) << "lost carrier wrote the disconnect line";
  }
}

TEST(CallOverACable, AutoAnswerTakesACallerOnTheListeningWire) {
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  CallingPc w([port](pc::Options& o) { o.com_wires[0] = "listen:" + std::to_string(port); });
  w.after_start_up = [&] { w.p->menus.AutoAnswerFlag = 0xFF; };
  SocketEnd caller;
  uint64_t rang_at = 0;
  w.When([&] { return w.OffLineWaiting(); },
         [&] {
           rang_at = w.Ticks();
           ASSERT_TRUE(caller.Connect(port));
         });
  InPass seen;
  uint64_t answered_at = 0, dsr_at = 0;
  w.each_idle = [&] {
    caller.Poll();
    if (dsr_at == 0 && (pc::In(w.t.m, kCom1 + 6) & 0x20)) dsr_at = w.Ticks();
    if (answered_at == 0 && w.p->call.AnsweredCall != 0) answered_at = w.Ticks();
  };
  w.When([&] { return w.p->call.OnLine != 0 && w.Status() != "Off Line"; },
         [&] {
           seen.reached = true;
           seen.terminal_mode = w.p->call.TerminalMode;
           seen.status_row = ScreenRow(w.t.m, 0);
         });
  w.When([&] { return seen.reached && w.Ticks() > answered_at + 30; }, [&] { caller.Close(); });
  w.ExitWhen([&] { return seen.reached; });
  ASSERT_EQ(w.Run(), 0);

  ASSERT_TRUE(seen.reached);
  EXPECT_EQ(seen.terminal_mode, 0) << "an answered call is remote control";
  EXPECT_EQ(seen.status_row[43], 'C');
  // DSR that holds through 36 one-tick waits is a call (each wait ends at the second tick
  // boundary when it starts on one, as every wait here does).
  ASSERT_GE(dsr_at, rang_at);
  EXPECT_LE(dsr_at - rang_at, 5u) << "the caller is taken while DTR is still down";
  EXPECT_GE(answered_at - dsr_at, 36u);
  EXPECT_LE(answered_at - dsr_at, 2u * 36u + 2u);
  ASSERT_EQ(w.at_exit.size(), 25u);
  EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line") << "the caller left: the link reset";
  EXPECT_EQ(w.Log(), "") << "answered calls are not logged";
}

TEST(CallsOnABadDisk, TheLogAndTheDirectoryFailQuietlyAndTheProgramGoesOn) {
  enum class Disk { kWriteProtected, kProtectedButFilesWritable, kFull };
  struct Row {
    const char* name;
    Disk disk;
    bool calls;  // the directory opens and the call is made
  };
  const Row rows[] = {
      {"a write-protected disk: the directory cannot open", Disk::kWriteProtected, false},
      {"a write-protected directory, its files writable: no log can be made",
       Disk::kProtectedButFilesWritable, true},
      {"a full disk: no line fits in the log", Disk::kFull, true},
  };
  // Earlier calls' ends, 378 bytes: more than any other file here but Call.Dat.
  std::string earlier;
  for (int i = 0; i < 14; ++i) earlier += "\"D\",\"00:00:00\",\"01/01/89\"\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OverTheHayes w;
    test_support::HayesModem& hayes = w.hayes;
    hayes.OnDial(kDialed[0], {{10, "CONNECT 9600", true}});
    const std::string log_path = w.t.dir + "/KVW.LOG";
    if (row.disk == Disk::kFull) std::ofstream(log_path, std::ios::binary) << earlier;
    std::vector<std::pair<std::string, dt::Bytes>> before;
    for (const auto& entry : std::filesystem::directory_iterator(w.t.dir)) {
      before.emplace_back(entry.path().filename().string(), dt::ReadFile(entry.path().string()));
    }
    std::unique_ptr<dt::WriteProtected> protect;
    std::unique_ptr<dt::FullDisk> full;
    if (row.disk == Disk::kFull) {
      // Call.Dat (400 bytes) can be rewritten in place; the log cannot grow by a line.
      full = std::make_unique<dt::FullDisk>(400);
      ASSERT_TRUE(full->active());
    } else {
      // A write-protected KVW.CNF or driver file is passed over at start-up (each is opened
      // for writing too), so the directory that still lets the call be made keeps its files
      // writable: it only takes no new file.
      std::vector<std::string> writable;
      if (row.disk == Disk::kProtectedButFilesWritable) {
        writable = {"CALL.DAT", "KVW.CNF", "HAYES.MDM"};
      }
      protect = std::make_unique<dt::WriteProtected>(w.t.dir, writable);
      if (!protect->active()) GTEST_SKIP() << "drive C: cannot be write-protected here";
    }

    w.CallRow(0);
    bool in_pass = false;
    w.When([&] { return ScreenRow(w.t.m, 1).substr(0, 7) == "WELCOME"; },
           [&] {
             in_pass = true;
             hayes.RemoteHangUp(w.t.m);
           });
    w.When([&] { return hayes.connected(); }, [&] { hayes.SendRaw(w.t.m, "WELCOME\r\n"); });
    bool f1_typed = false;
    w.When([&] { return w.OffLineWaiting(); }, [&] { f1_typed = true; });
    w.ExitWhen([&] { return row.calls ? in_pass : f1_typed && w.Ticks() > 100; });
    const int exit_code = w.Run();
    protect.reset();
    full.reset();

    EXPECT_EQ(exit_code, 0) << "the program went on to its normal end";
    EXPECT_EQ(in_pass, row.calls);
    ASSERT_EQ(w.at_exit.size(), 25u);
    EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line");
    EXPECT_EQ(w.p->call_log.LogOpenCalls, 0);
    // Nothing that was there is changed: the view words Call.Dat is given at closing are the
    // ones it had, and the settings written at the end are the ones read at the start.
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(dt::ReadFile(w.t.dir + "/" + name), bytes) << name;
    }
    std::vector<std::string> now;
    for (const auto& entry : std::filesystem::directory_iterator(w.t.dir)) {
      now.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(now.size(), before.size()) << "no file was made";
    EXPECT_EQ(CallingPc::ReadText(log_path), row.disk == Disk::kFull ? earlier : "");
  }
}

}  // namespace
