/*
 * Passes calls from the machine's serial port on to the far peer and damages bytes in both
 * directions. A byte from the program is drawn for in Receive before it is handed on. Bytes from
 * the far end are found by comparing the length of the port's queue before and after each
 * forwarded call, and DamageSent alters them there. Both directions draw from one generator, so
 * the order of calls also decides which bytes are hit.
 */
#include "support/faulty_line.h"

#include <vector>

namespace test_support {

FaultyLine::FaultyLine(pc::Peer& far, int com_index, uint64_t seed, LineFaults to_program,
                       LineFaults to_far)
    : far_(far),
      com_index_(com_index),
      random_(seed),
      to_program_faults_(to_program),
      to_far_faults_(to_far) {}

FaultyLine::Fate FaultyLine::Draw(const LineFaults& faults) {
  // One roll decides both faults, so they exclude each other. With rates of 5000 and 5000, rolls 0
  // to 4999 drop, 5000 to 9999 flip and the rest pass.
  const uint64_t roll = random_() % 1000000;
  if (roll < faults.drop_per_million) return Fate::kDrop;
  if (roll < uint64_t(faults.drop_per_million) + faults.flip_per_million) return Fate::kFlip;
  return Fate::kPass;
}

uint8_t FaultyLine::FlipOne(uint8_t byte) {
  return uint8_t(byte ^ (1u << (random_() % 8)));
}

size_t FaultyLine::Queued(pc::Machine& m) const {
  return m.serial.ports[size_t(com_index_)].received.size();
}

void FaultyLine::DamageSent(pc::Machine& m, size_t queued_before) {
  pc::ByteQueue& queue = m.serial.ports[size_t(com_index_)].received;
  const size_t queued_now = queue.size();
  if (queued_now <= queued_before) return;  // nothing new (or the port took bytes meanwhile)
  if (!enabled) {
    to_program_count_.passed += queued_now - queued_before;
    return;
  }
  // The new bytes are the last ones of the queue; the kept ones are packed down in place.
  const size_t first = queue.bytes.size() - (queued_now - queued_before);
  // `kept` never gets ahead of `i`, so no unread byte is overwritten. Of three new bytes with the
  // second dropped, the third moves down one place and the queue shrinks by one.
  size_t kept = first;
  for (size_t i = first; i < queue.bytes.size(); ++i) {
    switch (Draw(to_program_faults_)) {
      case Fate::kDrop:
        ++to_program_count_.dropped;
        continue;
      case Fate::kFlip:
        ++to_program_count_.flipped;
        queue.bytes[kept++] = FlipOne(queue.bytes[i]);
        continue;
      case Fate::kPass:
        ++to_program_count_.passed;
        queue.bytes[kept++] = queue.bytes[i];
        continue;
    }
  }
  queue.bytes.resize(kept);
  if (queue.empty()) queue.clear();
}

void FaultyLine::Receive(pc::Machine& m, uint8_t byte) {
  const size_t before = Queued(m);
  if (!enabled) {
    ++to_far_count_.passed;
    far_.Receive(m, byte);
  } else {
    switch (Draw(to_far_faults_)) {
      case Fate::kDrop:
        ++to_far_count_.dropped;
        break;
      case Fate::kFlip:
        ++to_far_count_.flipped;
        far_.Receive(m, FlipOne(byte));
        break;
      case Fate::kPass:
        ++to_far_count_.passed;
        far_.Receive(m, byte);
        break;
    }
  }
  DamageSent(m, before);
}

void FaultyLine::ControlLines(pc::Machine& m, bool dtr, bool rts) {
  const size_t before = Queued(m);
  far_.ControlLines(m, dtr, rts);
  DamageSent(m, before);
}

void FaultyLine::Poll(pc::Machine& m) {
  const size_t before = Queued(m);
  far_.Poll(m);
  DamageSent(m, before);
}

}  // namespace test_support
