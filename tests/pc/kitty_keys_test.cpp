// True keys: kitty keyboard protocol reports into make and break codes, and the terminal
// console that asks a terminal for the protocol, switches it on and off, and reads keys with it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/kitty_keys.h"
#include "pc/machine.h"
#include "pc/terminal_console.h"

namespace {

std::vector<uint8_t> Codes(const std::string& bytes, size_t piece = 0) {
  pc::KittyReader reader;
  std::vector<uint8_t> codes;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (piece == 0) piece = bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pc::ReadKittyBytes(reader, data + at, std::min(piece, bytes.size() - at), codes);
  }
  return codes;
}

TEST(KittyKeys, ReportsBecomeTheMakeAndBreakCodesOfThePcKey) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<uint8_t> codes;
  };
  const Row rows[] = {
      {"a pressed, then released", "\x1b[97u\x1b[97;1:3u", {0x1E, 0x9E}},
      {"Shift alone, then a capital's key with Shift held", "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u"
                                                            "\x1b[57441;1:3u",
       {0x2A, 0x1E, 0x9E, 0xAA}},
      {"Right Shift is not Left Shift", "\x1b[57447u\x1b[57447;1:3u", {0x36, 0xB6}},
      {"Alt and Right Shift (the chat's key)", "\x1b[57443u\x1b[57447;3u", {0x38, 0x36}},
      {"Right Ctrl and Right Alt are grey", "\x1b[57448u\x1b[57449;5:3u",
       {0xE0, 0x1D, 0xE0, 0xB8}},
      {"held a while: repeats are makes again", "\x1b[106u\x1b[106;1:2u\x1b[106;1:2u\x1b[106;1:3u",
       {0x24, 0x24, 0x24, 0xA4}},
      {"Esc, Enter, Tab, Backspace", "\x1b[27u\x1b[13u\x1b[9u\x1b[127u",
       {0x01, 0x1C, 0x0F, 0x0E}},
      {"arrows with and without a modifier field", "\x1b[A\x1b[1;1:3A\x1b[1;5D",
       {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x4B}},
      {"Home, End, F1, F4", "\x1b[H\x1b[F\x1b[P\x1b[1;1:3S", {0xE0, 0x47, 0xE0, 0x4F, 0x3B, 0xBE}},
      {"the ~ keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6;1:3~\x1b[13~\x1b[24~",
       {0xE0, 0x52, 0xE0, 0x53, 0xE0, 0x49, 0xE0, 0xD1, 0x3D, 0x58}},
      {"the keypad is not the grey keys", "\x1b[57399u\x1b[57417u\x1b[57414u\x1b[57410u",
       {0x52, 0x4B, 0xE0, 0x1C, 0xE0, 0x35}},
      {"the locks", "\x1b[57358u\x1b[57360u\x1b[57359u", {0x3A, 0x45, 0x46}},
      {"keys the PC lacks and other reports are dropped",
       "\x1b[57444u\x1b[57376u\x1b[5;9R\x1b[2;3A\x1b[99999999999u\x1b]0;x\x07", {}},
      {"plain text from a terminal that sends it as it is", "aB\r",
       {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0x1C, 0x9C}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Codes(row.bytes), row.codes) << row.what;
    // The same, a byte at a time: a report cut at any edge is completed by the next read.
    EXPECT_EQ(Codes(row.bytes, 1), row.codes) << row.what << ", byte by byte";
  }
}

TEST(KittyKeys, AnswersToTheQueryAndOverlongSequences) {
  pc::KittyReader reader;
  std::vector<uint8_t> codes;
  const std::string answers = "\x1b[?1u\x1b[?62;22c";
  pc::ReadKittyBytes(reader, reinterpret_cast<const uint8_t*>(answers.data()), answers.size(),
                     codes);
  EXPECT_TRUE(reader.flags_answered);
  EXPECT_TRUE(reader.attributes_seen);
  EXPECT_TRUE(codes.empty());

  // A sequence longer than any report is dropped to its end; what follows is read.
  const std::string flood = "\x1b[" + std::string(5000, '1') + "u\x1b[97u";
  EXPECT_EQ(Codes(flood), (std::vector<uint8_t>{0x1E}));
}

// The terminal side of a pty: everything the console wrote, and a way to wait for a text in it.
struct FakeTerminal {
  int master = -1;
  std::string seen;

  bool WaitFor(const std::string& text, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd entry{master, POLLIN, 0};
      if (poll(&entry, 1, int(left.count())) <= 0) continue;
      char bytes[4096];
      const ssize_t got = read(master, bytes, sizeof bytes);
      if (got <= 0) return false;
      seen.append(bytes, size_t(got));
    }
    return true;
  }
  void Send(const std::string& text) const {
    ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
  }
};

// Runs the terminal console in a child on a pty whose other side `terminal` plays; the child
// opens the console, reads keys until `want` scan codes came (or 5 s), closes it and writes the
// codes to a pipe. Returns the codes.
std::vector<uint8_t> RunConsole(FakeTerminal& terminal, size_t want,
                                const std::function<void()>& play) {
  int slave = -1;
  EXPECT_EQ(openpty(&terminal.master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(terminal.master);
    close(pipe_fds[0]);
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    setenv("TERM", "xterm", 1);
    std::vector<uint8_t> codes;
    {
      pc::Machine m;
      pc::TerminalConsole console;
      std::string error;
      if (console.Open(m, error)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m.keyboard.pending.size() < want && std::chrono::steady_clock::now() < end) {
          pollfd entry{0, POLLIN, 0};
          (void)poll(&entry, 1, 50);
          console.ReadInput(m);
        }
        codes.assign(m.keyboard.pending.begin(), m.keyboard.pending.end());
        console.Close(m);
      }
    }
    (void)!write(pipe_fds[1], codes.data(), codes.size());
    _exit(0);
  }
  close(slave);
  close(pipe_fds[1]);
  play();
  terminal.WaitFor("\x1b[?1049l", 5000);  // curses leaving: the console has closed
  std::vector<uint8_t> codes;
  uint8_t bytes[256];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], bytes, sizeof bytes)) > 0) codes.insert(codes.end(), bytes, bytes + got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal.master);
  return codes;
}

TEST(TerminalConsoleTrueKeys, ATerminalThatSpeaksTheProtocolGivesPressesAndReleases) {
  FakeTerminal terminal;
  const std::vector<uint8_t> codes = RunConsole(terminal, 4, [&] {
    ASSERT_TRUE(terminal.WaitFor("\x1b[?u\x1b[c")) << terminal.seen;
    terminal.Send("\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(terminal.WaitFor("\x1b[>11u")) << "the protocol is switched on";
    terminal.Send("\x1b[57447u\x1b[57443u\x1b[57443;1:3u\x1b[57447;1:3u");
    ASSERT_TRUE(terminal.WaitFor("\x1b[<u")) << "and off again when the console closes";
  });
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x36, 0x38, 0xB8, 0xB6}));
  // Switched off before curses gives the terminal back.
  EXPECT_LT(terminal.seen.find("\x1b[<u"), terminal.seen.rfind("\x1b[?1049l"));
}

TEST(TerminalConsoleTrueKeys, ATerminalThatDoesNotAnswerKeepsTodaysKeys) {
  FakeTerminal terminal;
  const std::vector<uint8_t> codes = RunConsole(terminal, 2, [&] {
    ASSERT_TRUE(terminal.WaitFor("\x1b[?u\x1b[c"));
    terminal.Send("\x1b[?62;22c");  // device attributes only
    usleep(100000);
    terminal.Send("a");
  });
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E}));
  EXPECT_EQ(terminal.seen.find("\x1b[>11u"), std::string::npos);
}

}  // namespace
