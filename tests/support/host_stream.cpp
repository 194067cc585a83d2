// Test support: host blocks on the wire and the scripted host.
#include "support/host_stream.h"

#include <algorithm>

#include "link/crc16.h"

namespace test_support {

// Frames data as host blocks and plays the host that sends them. Queued bytes wait in pending_
// until Poll, finding the port's received queue empty, moves the next chunk onto the line. Receive
// records each byte coming back and passes it to on_receive, which may queue a reply for a later
// Poll.
std::string HostBlock(uint8_t sequence, const std::string& data, uint8_t flags, bool damage_crc) {
  const size_t length = data.size() + 1;
  std::string body;
  body += char(length & 0xFF);
  body += char((length >> 8) & 0xFF);
  // Bits 3-5 are cleared from the flags before the sequence goes in modulo 8: sequence 9 with
  // flags C0h gives C8h.
  body += char((flags & 0xC7) | ((sequence & 7) << 3));
  body += data;
  uint16_t crc = hostlink::Crc16Kermit(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  if (damage_crc) crc = uint16_t(crc ^ 0x5A5A);
  return std::string(1, char(0xF6)) + body + char(crc & 0xFF) + char(crc >> 8);
}

void HostPeer::Attach(pc::Machine& m) {
  pc::AttachPeer(m, com_index_, this);
  pc::PeerSetStatus(m, com_index_, true, true, true, false);
}

void HostPeer::DropCarrier(pc::Machine& m) {
  pc::PeerSetStatus(m, com_index_, false, true, true, false);
}

bool HostPeer::Idle(const pc::Machine& m) const {
  return pending_.empty() && m.serial.ports[size_t(com_index_)].received.empty();
}

void HostPeer::Receive(pc::Machine&, uint8_t byte) {
  received.push_back(char(byte));
  if (on_receive) on_receive(byte);
}

void HostPeer::Poll(pc::Machine& m) {
  if (pending_.empty() || !m.serial.ports[size_t(com_index_)].received.empty()) return;
  const size_t count = std::min(pending_.size(), chunk_bytes);
  pc::PeerSend(m, com_index_, reinterpret_cast<const uint8_t*>(pending_.data()), count);
  pending_.erase(0, count);
}

}  // namespace test_support
