// The demo host inside the program: a far end of a serial port that behaves as a null-modem
// cable to a host PC. When the remote raises DTR it presents DSR, DCD and CTS (a moment later,
// at its next look, as a host program that watches the line does) and a log-in starts; when
// DTR drops (or the host hangs up) the lines drop and the session ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/host_session.h"
#include "pc/machine.h"

namespace demohost {

constexpr uint64_t kAnswerDelayMs = 100;  // from DTR up to DSR and DCD up

class DemoPeer : public pc::Peer {
 public:
  // `driven`: no shell (tests write the host's screen themselves).
  DemoPeer(int com_index, HostSettings settings, bool driven = false);

  void Receive(pc::Machine& m, uint8_t byte) override;
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override;
  void Poll(pc::Machine& m) override;

  HostSession& session() { return session_; }
  // Tests only: sees (and may change or drop) every byte the host puts on the line.
  std::function<void(std::vector<uint8_t>& bytes)> line_to_remote;

 private:
  void Flush(pc::Machine& m);
  void Send(pc::Machine& m);
  void HangUp(pc::Machine& m);

  int com_index_;
  std::vector<uint8_t> outgoing_;
  HostSession session_;
  bool dtr_ = false;
  bool lines_up_ = false;
  uint64_t answer_at_ms_ = 0;
};

}  // namespace demohost
