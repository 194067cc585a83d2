// Test support for the remote-control link: host blocks as they travel on the wire, and a
// scripted host at the far end of COM1 that sends what it is given and records every byte the
// remote sends back. It knows nothing of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/machine.h"

namespace test_support {

// One host block on the wire: F6h, length (low byte first), the sequence byte, the data and
// the CRC-16/KERMIT over length, sequence byte and data (low byte first). The sequence number
// goes into bits 3-5; `flags` supplies the other bits (6 and 7 mark file-manager codings).
// With `damage_crc` the CRC is sent wrong.
std::string HostBlock(uint8_t sequence, const std::string& data, uint8_t flags = 0,
                      bool damage_crc = false);

// The host's side of the cable: carrier, DSR and CTS up once attached. Bytes queued with Send
// enter the line at most `chunk_bytes` at a time (only when the line has taken the previous
// ones), so that the remote's receive ring is never overrun by the script.
class HostPeer : public pc::Peer {
 public:
  explicit HostPeer(int com_index = 0) : com_index_(com_index) {}

  // Attaches to the machine and raises carrier, DSR and CTS.
  void Attach(pc::Machine& m);
  void Send(const std::string& bytes) { pending_ += bytes; }
  void DropCarrier(pc::Machine& m);
  // Nothing queued here and nothing still waiting on the line.
  bool Idle(const pc::Machine& m) const;

  std::string received;  // every byte the remote sent, in order
  // Called with each byte the remote sends (after it is recorded); the script's reply goes in
  // through Send.
  std::function<void(uint8_t)> on_receive;
  size_t chunk_bytes = 512;

  void Receive(pc::Machine& m, uint8_t byte) override;
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override;

 private:
  int com_index_;
  std::string pending_;
};

}  // namespace test_support
