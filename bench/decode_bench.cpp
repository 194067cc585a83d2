// Benchmark: a recorded host stream of full-screen text updates (80x25, every row placed with
// '=', its attribute runs set with 'G', then its text), in blocks as a host sends them, through
// the whole receive path: the far end, the UART and its interrupt, the receive ring,
// ReceiveHostBlock and the decoder. Prints the bytes per second decoded (the line's fastest
// speed, 19200 bit/s, is 1920 bytes per second; the figure must beat it a thousand times over)
// and the time from a block's last byte arriving to its ACK leaving.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreens = 400;
constexpr int kRuns = 5;
constexpr size_t kBlockDataBytes = 1000;
constexpr double kRequiredBytesPerSecond = 19200.0 * 1000 / 8;  // 2.4 MB/s

// The screen number `n` as a host would send it: each row placed, then runs of text in a few
// attributes.
std::string ScreenUpdate(int n) {
  std::string s;
  for (int row = 0; row < 25; ++row) {
    s += "\x02=";
    s += char(row + 32);
    s += char(32);
    for (int column = 0; column < 80;) {
      const int run = std::min(80 - column, 8 + (row * 7 + column + n) % 23);
      s += "\x02G";
      s += char(0x10 + ((row + column + n) % 0x6F));
      for (int i = 0; i < run; ++i) s += char('A' + (row * 3 + column + i + n) % 58);
      column += run;
    }
  }
  return s;
}

struct Line {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  test_support::HostPeer host;
  Line() {
    ui::ExpandAllTemplates(*p);
    app::InitMenuTables(*p);
    ui::VideoSetup(*p);
    core::InstallTickHandler(*p);
    core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
    serial::OpenPort(*p);
    p->serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(*p);
    host.chunk_bytes = 1024;
    host.Attach(t.m);
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    p->call.OnLine = 0xFF;
    p->host.block.LastSeq = 0xFF;
    p->host.decoder.HostTextOn = 0xFF;
    t.m.virtual_limit_clocks = 0;
  }
  // As the remote-control pass: bytes between blocks are dropped, F6h starts a block.
  void TakeLine() {
    uint8_t byte = 0;
    if (serial::GetByte(*p, byte)) {
      if (byte == 0xF6) hostlink::DecodeHostBlock(*p);
    } else {
      pc::Idle(t.m);
    }
  }
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  std::vector<std::string> blocks;
  size_t stream_bytes = 0;
  uint8_t sequence = 0;
  for (int n = 0; n < kScreens; ++n) {
    const std::string update = ScreenUpdate(n);
    for (size_t at = 0; at < update.size(); at += kBlockDataBytes) {
      blocks.push_back(test_support::HostBlock(sequence++, update.substr(at, kBlockDataBytes)));
      stream_bytes += blocks.back().size();
    }
  }

  // Throughput: the whole stream queued at the far end, fed as fast as the ring takes it. The
  // machine is shared with other work, so the processor time of this one-thread program is the
  // measure (wall time is printed beside it); the best of five runs counts.
  std::vector<double> cpu_rates, wall_rates;
  for (int run = 0; run < kRuns; ++run) {
    Line line;
    size_t acks = 0;
    line.host.on_receive = [&](uint8_t byte) { acks += byte == 0x06 || byte == 0x07; };
    for (const std::string& b : blocks) line.host.Send(b);
    const auto wall_start = Clock::now();
    const double cpu_start = CpuSeconds();
    while (acks < blocks.size()) line.TakeLine();
    const double cpu_seconds = CpuSeconds() - cpu_start;
    const double wall_seconds = std::chrono::duration<double>(Clock::now() - wall_start).count();
    cpu_rates.push_back(double(stream_bytes) / cpu_seconds);
    wall_rates.push_back(double(stream_bytes) / wall_seconds);
    if (run == 0) {
      const std::string last_row = test_support::ScreenRow(line.t.m, 24);
      std::printf("stream: %zu blocks, %zu bytes, %d full screens; last screen, row 24: %.20s...\n",
                  blocks.size(), stream_bytes, kScreens, last_row.c_str());
    }
  }
  std::sort(cpu_rates.begin(), cpu_rates.end());
  std::sort(wall_rates.begin(), wall_rates.end());
  const double bytes_per_second = cpu_rates.back();
  std::printf(
      "throughput (processor time), best of %d: %.2f MB/s (%.0f bytes/s); median %.2f MB/s\n",
      kRuns, bytes_per_second / 1e6, bytes_per_second, cpu_rates[cpu_rates.size() / 2] / 1e6);
  std::printf("throughput (wall time), best of %d: %.2f MB/s; median %.2f MB/s\n", kRuns,
              wall_rates.back() / 1e6, wall_rates[wall_rates.size() / 2] / 1e6);

  // Latency: each block's last byte held back until the remote waits for it; then the time
  // until the ACK byte leaves the UART.
  std::vector<double> latencies_us;
  {
    Line line;
    Clock::time_point last_byte_at{};
    bool awaiting_ack = false;
    line.host.on_receive = [&](uint8_t byte) {
      if (awaiting_ack && (byte == 0x06 || byte == 0x07)) {
        latencies_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - last_byte_at).count());
        awaiting_ack = false;
      }
    };
    const size_t measured = std::min<size_t>(blocks.size(), 500);
    for (size_t i = 0; i < measured; ++i) {
      const std::string& b = blocks[i];
      line.host.Send(b.substr(0, b.size() - 1));
      bool sent_last = false;
      line.t.m.idle_hook = [&](pc::Machine&) {
        // The remote is waiting in its read and the ring is empty: the last byte goes now.
        if (!sent_last && line.host.Idle(line.t.m) && line.p->serial.rx_count == 0 &&
            line.p->host.block.LastSeq != uint8_t(i & 7)) {
          sent_last = true;
          line.host.Send(b.substr(b.size() - 1));
          awaiting_ack = true;
          last_byte_at = Clock::now();
        }
      };
      while (line.p->host.block.LastSeq != uint8_t(i & 7) || awaiting_ack) line.TakeLine();
    }
    line.t.m.idle_hook = nullptr;
  }
  std::sort(latencies_us.begin(), latencies_us.end());
  double sum = 0;
  for (double v : latencies_us) sum += v;
  const double max_us = latencies_us.empty() ? 0 : latencies_us.back();
  std::printf("last byte to ACK over %zu blocks: mean %.1f us, median %.1f us, max %.1f us\n",
              latencies_us.size(), latencies_us.empty() ? 0 : sum / double(latencies_us.size()),
              latencies_us.empty() ? 0 : latencies_us[latencies_us.size() / 2], max_us);

  const bool fast = bytes_per_second > kRequiredBytesPerSecond;
  const bool prompt = !latencies_us.empty() && max_us < 1000.0;
  std::printf("throughput %s 2.4 MB/s; ACK latency %s 1 ms\n", fast ? "above" : "NOT above",
              prompt ? "below" : "NOT below");
  return fast && prompt ? 0 : 1;
}
