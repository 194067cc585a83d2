// Test support: a faulty line between the program's serial port and an in-process far end
// (the demo host, a scripted host, a modem model). Each byte, in each direction, may have one
// bit flipped or may be lost, at rates given per direction, drawn from a seeded generator so
// that a run goes the same way every time. Knows only the machine's peer interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "pc/machine.h"

namespace test_support {

// Per million bytes: how many have one bit flipped, how many are lost. A byte that is lost is
// not flipped as well.
struct LineFaults {
  uint32_t flip_per_million = 0;
  uint32_t drop_per_million = 0;
};

// 1 % of the bytes damaged: half of them flipped, half lost.
constexpr LineFaults kOnePercentDamaged{5000, 5000};

class FaultyLine : public pc::Peer {
 public:
  // Stands between COM`com_index + 1` and `far`, which must outlive it; attach this, not
  // `far` (WholeProgram::Attach, pc::AttachPeer). `to_program`: the far end's bytes on their
  // way to the UART; `to_far`: the program's bytes on their way to the far end.
  FaultyLine(pc::Peer& far, int com_index, uint64_t seed, LineFaults to_program, LineFaults to_far);

  // Off: every byte passes as it was (a line mended, or not yet broken). On at the start.
  bool enabled = true;

  // What was done so far, for the test's own checks and report.
  struct Counts {
    uint64_t passed = 0, flipped = 0, dropped = 0;
  };
  const Counts& to_program() const { return to_program_count_; }
  const Counts& to_far() const { return to_far_count_; }

  void Receive(pc::Machine& m, uint8_t byte) override;
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override;
  void Poll(pc::Machine& m) override;

 private:
  enum class Fate : uint8_t { kPass, kFlip, kDrop };
  Fate Draw(const LineFaults& faults);
  uint8_t FlipOne(uint8_t byte);
  // The far end may put bytes on the line from any of its calls: what it added to the port's
  // queue after `queued_before` is damaged there, in place.
  void DamageSent(pc::Machine& m, size_t queued_before);
  size_t Queued(pc::Machine& m) const;

  pc::Peer& far_;
  int com_index_;
  std::mt19937_64 random_;
  LineFaults to_program_faults_, to_far_faults_;
  Counts to_program_count_, to_far_count_;
};

}  // namespace test_support
