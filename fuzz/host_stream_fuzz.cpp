// Fuzz target: bytes from the host's side of the line through the block layer and the
// screen-stream decoder on a freshly booted PC, taken as the main loop takes them (F6h starts a
// block, anything else between blocks is dropped). The first byte picks the setting: bit 0 a
// monochrome adapter, bit 1 an error-correcting link, bit 2 host text on, bit 3 an answered
// call, bit 4 the file manager open. Invariants: the block length fits its buffer, the decoder
// state is one of its states, a command is left open at the end of a block only after 02h,
// no byte outside the screen buffer and the BIOS data
// area changes, and the remote sends only acknowledgements and identifications (nothing at all
// on an error-correcting link). The virtual clock has a bound, so a wait that never ends is a
// finding rather than a hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "link/host_block.h"
#include "link/host_commands.h"
#include "link/host_decoder.h"
#include "link/host_screen.h"
#include "pc/headless_console.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

constexpr size_t kMaxInputBytes = 8192;
constexpr size_t kChunkBytes = 256;
constexpr uint64_t kMaxTicks = 6 * 3600 * 18;  // far beyond what the waits of one input add up to

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "host_stream_fuzz: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The host: sends the input a chunk at a time as the line takes it; once all of it is on the
// line it hangs up, so that every wait for more comes to its end.
struct FuzzHost : pc::Peer {
  const uint8_t* data = nullptr;
  size_t size = 0, sent = 0;
  bool hung_up = false;
  std::string received;
  void Receive(pc::Machine&, uint8_t byte) override { received.push_back(char(byte)); }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    if (!m.serial.ports[0].received.empty()) return;
    if (sent < size) {
      const size_t count = std::min(kChunkBytes, size - sent);
      pc::PeerSend(m, 0, data + sent, count);
      sent += count;
    } else if (!hung_up) {
      hung_up = true;
      pc::PeerSetStatus(m, 0, false, true, true, false);
    }
  }
};

bool Allowed(uint8_t byte) {
  if (byte == 0x00 || byte == 0x06 || byte == 0x07 || byte == 0x15) return true;
  if (byte == 0x0B || byte == 0x40 || byte == '\r' || byte == 'K' || byte == 'V' || byte == 'W') {
    return true;
  }
  for (uint8_t b : hostlink::kIdentification) {
    if (b == byte) return true;
  }
  return false;
}

void CheckDecoder(const core::Program& p) {
  const hostlink::DecoderState& d = p.host.decoder;
  Check(d.EscState == 0 || d.EscState == 0xFF || (d.EscState >= 1 && d.EscState <= 3),
        "EscState is one of its states");
  Check(d.CmdArgCount <= 3, "at most three arguments stored");
  Check(p.host.block.BlockLength <= hostlink::kBlockBufferBytes, "BlockLength fits BlockBuffer");
  Check(p.serial.rx_count <= serial::kRxRingBytes, "the ring holds no more than it can");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInputBytes) return 0;
  const uint8_t setting = data[0];
  auto m = std::make_unique<pc::Machine>();
  m->options.mono = (setting & 1) != 0;
  m->clock.is_virtual = true;
  m->console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(*m, error)) return 0;
  std::unique_ptr<core::Program> p(new core::Program{*m});
  core::Program& prog = *p;
  ui::ExpandAllTemplates(prog);
  app::InitMenuTables(prog);
  ui::VideoSetup(prog);
  core::InstallTickHandler(prog);
  core::ConfigByte(prog, core::config_field::kPortIndex) = 0;
  FuzzHost host;
  host.data = data + 1;
  host.size = size - 1;
  serial::OpenPort(prog);
  prog.serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(prog);
  pc::AttachPeer(*m, 0, &host);
  pc::PeerSetStatus(*m, 0, true, true, true, false);
  for (int i = 0; i < 3; ++i) pc::Idle(*m);
  prog.call.OnLine = 0xFF;
  prog.call.ReliableLink = (setting & 2) ? 0xFF : 0;
  prog.host.decoder.HostTextOn = (setting & 4) ? 0xFF : 0;
  prog.call.AnsweredCall = (setting & 8) ? 0xFF : 0;
  prog.fmlink.FileManagerOpen = (setting & 0x10) ? 0xFF : 0;
  prog.host.block.LastSeq = 0xFF;
  m->virtual_limit_clocks = pc::NowClocks(m->clock) + kMaxTicks * pc::kClocksPerTick;

  const uint32_t screen_start = uint32_t(prog.screen.ScreenSegment) * 16;
  const uint32_t screen_end = screen_start + hostlink::ScreenBufferBytes(prog);
  const std::vector<uint8_t> before = m->memory;

  size_t sent_during_call = 0;
  try {
    // As the remote-control pass takes the line, until the input is used up or the host's
    // 'D' ends the call.
    while (prog.call.OnLine != 0) {
      uint8_t byte = 0;
      if (serial::GetByte(prog, byte)) {
        if (byte == 0xF6) {
          hostlink::DecodeHostBlock(prog);
          CheckDecoder(prog);
          Check(prog.host.decoder.EscState == 0 || prog.host.decoder.EscByte == 0x02,
                "only a 02h command continues past its block");
        }
        continue;
      }
      if (host.hung_up && m->serial.ports[0].received.empty()) break;
      pc::Idle(*m);
    }
    sent_during_call = host.received.size();
    if (prog.call.OnLine == 0) sent_during_call = 0;  // the link reset talks to the modem
  } catch (const pc::VirtualTimeExhausted&) {
    Fail("a wait did not end: the virtual clock ran out");
  }

  // The bytes that may change: the BIOS data area, the screen buffer (a colour adapter's
  // whole 32 KB, which its text modes use), and after the link reset the desktop it draws.
  uint32_t video_start = screen_start, video_end = screen_end;
  if (!m->options.mono) video_start = 0xB8000, video_end = 0xC0000;
  if (prog.call.OnLine == 0) video_start = 0xB0000, video_end = 0xC0000;
  const uint32_t same[][2] = {
      {0, 0x400}, {0x500, video_start}, {video_end, uint32_t(before.size())}};
  for (const auto& range : same) {
    if (std::memcmp(m->memory.data() + range[0], before.data() + range[0], range[1] - range[0]) !=
        0) {
      Fail("a byte outside the screen buffer changed");
    }
  }
  for (size_t i = 0; i < sent_during_call; ++i) {
    const uint8_t byte = uint8_t(host.received[i]);
    Check(Allowed(byte), "the remote sends only acknowledgements and identifications");
    if (prog.call.ReliableLink) {
      Check(byte != 0x06 && byte != 0x07 && byte != 0x15 && byte != 0x00,
            "nothing is acknowledged on an error-correcting link");
    }
  }
  return 0;
}
