// The program on a headless PC with COM1 open at 19200 bit/s and the scripted host at the far
// end with carrier up: a remote-control call just connected (LastSeq FFh). Blocks go in on the
// wire and are taken as the main loop takes them; data can also go straight into the decoder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "link/host_block.h"
#include "link/host_decoder.h"
#include "serial/com_port.h"
#include "support/host_stream.h"
#include "support/test_machine.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace host_test {

using test_support::HostBlock;

struct HostFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  test_support::HostPeer host;

  HostFixture() : HostFixture([](pc::Options&) {}) {}
  explicit HostFixture(const std::function<void(pc::Options&)>& configure) : t(configure) {
    ui::ExpandAllTemplates(*p);
    app::InitMenuTables(*p);
    ui::VideoSetup(*p);
    core::InstallTickHandler(*p);
    core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
    serial::OpenPort(*p);
    p->serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(*p);
    host.Attach(t.m);
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    p->call.OnLine = 0xFF;
    p->host.block.LastSeq = 0xFF;
  }

  // Waits, as the main loop does, for the introducer (other bytes are dropped), then receives
  // the block. Fails the test if no introducer comes within `max_ticks`.
  hostlink::BlockResult NextBlock(uint64_t max_ticks = 200) {
    if (!AwaitIntroducer(max_ticks)) return hostlink::BlockResult::kFailed;
    return hostlink::ReceiveHostBlock(*p);
  }
  // The same, decoding an accepted block.
  void NextDecoded(uint64_t max_ticks = 200) {
    if (AwaitIntroducer(max_ticks)) hostlink::DecodeHostBlock(*p);
  }
  // `data` as the next block of the host's count, sent and decoded.
  void Stream(const std::string& data) {
    host.Send(HostBlock(next_sequence++, data));
    NextDecoded();
  }
  // `data` straight into the decoder as one block's data.
  void Feed(const std::string& data) {
    for (char b : data) hostlink::DecodeHostByte(*p, uint8_t(b));
    hostlink::EndOfHostBlock(*p);
  }
  void RunTicks(uint64_t n) {
    const uint64_t target = t.m.ticks_delivered + n;
    while (t.m.ticks_delivered < target) pc::Idle(t.m);
  }
  void Cursor(uint8_t& row, uint8_t& column) { pc::VideoGetCursor(t.m, row, column); }
  std::string Row(int row, uint16_t segment = pc::kColourVideoSegment) {
    return test_support::ScreenRow(t.m, row, segment);
  }
  uint8_t Attr(int row, int column) { return test_support::AttrAt(t.m, row, column); }
  bool Shown(ui::WindowId id) { return ui::Window(*p, id).shown(); }
  uint64_t Ticks() const { return t.m.ticks_delivered; }

  uint8_t next_sequence = 0;

 private:
  bool AwaitIntroducer(uint64_t max_ticks) {
    const uint64_t limit = t.m.ticks_delivered + max_ticks;
    while (t.m.ticks_delivered < limit) {
      uint8_t byte = 0;
      if (serial::GetByte(*p, byte)) {
        if (byte == 0xF6) return true;
        continue;
      }
      pc::Idle(t.m);
    }
    ADD_FAILURE() << "no block introducer arrived";
    return false;
  }
};

}  // namespace host_test
