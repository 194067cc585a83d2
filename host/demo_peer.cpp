#include "host/demo_peer.h"

namespace demohost {
namespace {

uint64_t NowMs(const pc::Machine& m) {
  return pc::NowClocks(m.clock) * 1000 / pc::kPitHz;
}

}  // namespace

DemoPeer::DemoPeer(int com_index, HostSettings settings, bool driven)
    : com_index_(com_index),
      session_(std::move(settings), driven, [this](const uint8_t* bytes, size_t count) {
        outgoing_.insert(outgoing_.end(), bytes, bytes + count);
      }) {}

void DemoPeer::Flush(pc::Machine& m) {
  if (session_.hang_up()) {
    HangUp(m);
    return;
  }
  Send(m);
}

void DemoPeer::Send(pc::Machine& m) {
  if (outgoing_.empty()) return;
  if (line_to_remote) line_to_remote(outgoing_);
  if (lines_up_) pc::PeerSend(m, com_index_, outgoing_.data(), outgoing_.size());
  outgoing_.clear();
}

void DemoPeer::HangUp(pc::Machine& m) {
  Send(m);
  answer_at_ms_ = 0;  // after the host's own hang-up, only a new DTR raise answers again
  session_.Disconnect();
  lines_up_ = false;
  pc::PeerSetStatus(m, com_index_, false, false, false, false);
}

void DemoPeer::Receive(pc::Machine& m, uint8_t byte) {
  if (!lines_up_) return;
  session_.Receive(byte, NowMs(m));
  Flush(m);
}

void DemoPeer::ControlLines(pc::Machine& m, bool dtr, bool) {
  if (dtr == dtr_) return;
  dtr_ = dtr;
  if (dtr) {
    answer_at_ms_ = NowMs(m) + kAnswerDelayMs;
  } else {
    HangUp(m);
  }
}

void DemoPeer::Poll(pc::Machine& m) {
  if (dtr_ && !lines_up_ && answer_at_ms_ != 0 && NowMs(m) >= answer_at_ms_) {
    answer_at_ms_ = 0;
    lines_up_ = true;
    pc::PeerSetStatus(m, com_index_, true, true, true, false);
    session_.Connect(NowMs(m));
  }
  // Off line the session has nothing to say, but a shell hung up with the line is collected.
  session_.Poll(NowMs(m));
  if (lines_up_) Flush(m);
}

}  // namespace demohost
