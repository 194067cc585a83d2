// Fuzz target: telnet both ways. The input is a run of steps, each a chunk of bytes from the far
// end into the incoming filter, or a chunk of the UART's bytes through the outgoing filter and on
// to a second end of ours, cut at a place the input chooses. After every step: no more data out
// than bytes in, the escaped bytes at most twice the UART's, the answers held to their bound,
// every option we agreed to one we support, the parser's buffers within their bounds; and the
// UART's bytes arrive at the second end exactly as they were sent, in binary mode or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/telnet.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckSound(const pc::TelnetState& state) {
  Check(state.sub_count <= pc::kTelnetSubBytes);
  Check(state.kind_count <= pc::kTelnetKindSubs);
  Check(state.kind_head < pc::kTelnetKindSubs);
  Check(uint8_t(state.parse) <= uint8_t(pc::TelnetParse::kSubIac));
  for (int option = 0; option < 256; ++option) {
    for (const uint8_t q : {state.local[size_t(option)], state.remote[size_t(option)]}) {
      Check(q <= (pc::kTelnetQStateMask | pc::kTelnetQOpposite));
      const auto now = pc::TelnetQ(q & pc::kTelnetQStateMask);
      // A queued opposite belongs only to a request under way.
      if (now == pc::TelnetQ::kNo || now == pc::TelnetQ::kYes) {
        Check((q & pc::kTelnetQOpposite) == 0);
      }
    }
    if (pc::TelnetLocalOn(state, uint8_t(option))) {
      Check(state.wants.accept_local.Has(uint8_t(option)));
    }
    if (pc::TelnetRemoteOn(state, uint8_t(option))) {
      Check(state.wants.accept_remote.Has(uint8_t(option)));
    }
  }
}

std::string Text(const pc::ByteQueue& queue) {
  return std::string(reinterpret_cast<const char*>(queue.data()), queue.size());
}

// Two ends of ours for the UART's bytes: the sender and the receiver agree on binary both ways,
// or on nothing.
struct Pair {
  explicit Pair(bool binary) {
    pc::ByteQueue ignored, data;
    const pc::TelnetWants wants = pc::TelnetCallerWants();
    pc::TelnetStart(sender, wants, ignored);
    pc::TelnetStart(receiver, wants, ignored);
    if (binary) {
      const uint8_t agree[] = {0xFF, pc::kTelnetDo, 0, 0xFF, pc::kTelnetWill, 0};
      pc::TelnetReceive(sender, agree, sizeof agree, data, ignored);
      pc::TelnetReceive(receiver, agree, sizeof agree, data, ignored);
    }
  }
  pc::TelnetState sender, receiver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInputBytes) return 0;
  const uint8_t setup = data[0];
  pc::TelnetWants wants = (setup & 1) ? pc::TelnetAnswererWants() : pc::TelnetCallerWants();
  if (setup & 2) wants.kind_option = pc::kTelnetComPort;
  pc::TelnetState state;
  pc::ByteQueue offers, answers, received, sent;
  pc::TelnetStart(state, wants, offers);
  Pair binary_pair(true), plain_pair(false);
  Check(pc::TelnetLocalOn(binary_pair.sender, pc::kTelnetBinary));
  Check(pc::TelnetRemoteOn(binary_pair.receiver, pc::kTelnetBinary));
  bool far_end_reads = true;

  size_t at = 1;
  while (at < size) {
    const uint8_t step = data[at++];
    const size_t count = std::min<size_t>((step & 0x3F) + 1, size - at);
    const uint8_t* chunk = data + at;
    at += count;
    switch (step >> 6) {
      case 0:
      case 1: {  // from the far end
        received.clear();
        pc::TelnetReceive(state, chunk, count, received, answers);
        Check(received.size() <= count);
        Check(answers.size() <= pc::kTelnetAnswerLimitBytes);
        if (far_end_reads) answers.clear();
        pc::TelnetKindSub sub;
        while ((step & 1) && pc::TelnetTakeKindSub(state, sub)) {
          Check(sub.count <= pc::kTelnetKindSubBytes);
        }
        break;
      }
      case 2: {  // the UART's bytes, to our own second end, cut where the next byte says
        Pair& pair = (step & 0x20) ? binary_pair : plain_pair;
        sent.clear();
        pc::TelnetSend(pair.sender, chunk, count, sent);
        Check(sent.size() <= 2 * count);
        const size_t cut = at < size ? data[at] % (sent.size() + 1) : sent.size();
        pc::ByteQueue got, back;
        pc::TelnetReceive(pair.receiver, sent.data(), cut, got, back);
        pc::TelnetReceive(pair.receiver, sent.data() + cut, sent.size() - cut, got, back);
        Check(back.empty());
        Check(Text(got) == std::string(reinterpret_cast<const char*>(chunk), count));
        break;
      }
      default:  // the far end stops or starts reading our answers
        far_end_reads = !far_end_reads;
        at -= count;  // no chunk
        break;
    }
    CheckSound(state);
  }
  return 0;
}
