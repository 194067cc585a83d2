// Telnet: the incoming parser (data, commands, negotiation, subnegotiations), the outgoing
// escaping, and option negotiation on both sides of every option as RFC 1143 keeps it: a request
// is answered only when it changes the option's state, so two ends can never answer each other
// forever.
#include "pc/telnet.h"

#include <cstring>
#include <initializer_list>

#include "pc/wire.h"

namespace pc {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

// First payload byte of a TERMINAL-TYPE subnegotiation: SEND asks for the name, IS carries it.
constexpr uint8_t kTerminalTypeIs = 0;
constexpr uint8_t kTerminalTypeSend = 1;
constexpr char kTerminalType[] = "ANSI";
constexpr uint8_t kWindowColumns = 80;
constexpr uint8_t kWindowRows = 25;

// One byte per option holds the state together with the "opposite" flag, so it must be masked
// before it is compared with a TelnetQ.
TelnetQ StateOf(uint8_t q) {
  return TelnetQ(q & kTelnetQStateMask);
}
bool Opposite(uint8_t q) {
  return (q & kTelnetQOpposite) != 0;
}
// Builds the whole byte anew: storing Q(state) also clears an "opposite" flag left from before.
uint8_t Q(TelnetQ state, bool opposite = false) {
  return uint8_t(uint8_t(state) | (opposite ? kTelnetQOpposite : 0));
}

// One side of the options: ours (answered WILL/WONT, asked for with WILL/WONT) or the far end's
// (DO/DONT).
struct Side {
  // A reference into the TelnetState, so writing through even a const Side changes the state, and
  // a Side must not outlive it.
  std::array<uint8_t, 256>& q;
  const TelnetOptionSet& accept;
  bool local;
  uint8_t yes;  // WILL or DO
  uint8_t no;   // WONT or DONT
};

Side LocalSide(TelnetState& state) {
  return {state.local, state.wants.accept_local, true, kTelnetWill, kTelnetWont};
}
Side RemoteSide(TelnetState& state) {
  return {state.remote, state.wants.accept_remote, false, kTelnetDo, kTelnetDont};
}

// An answer for the far end, unless so many wait already that the far end is plainly not
// reading them.
void Answer(ByteQueue& answers, const uint8_t* bytes, size_t count) {
  // An answer goes in whole or not at all; half a command would make the far end take the bytes
  // after it as part of it.
  if (answers.size() + count > kTelnetAnswerLimitBytes) return;
  answers.Append(bytes, count);
}
void AnswerVerb(ByteQueue& answers, uint8_t verb, uint8_t option) {
  const uint8_t bytes[3] = {kTelnetIac, verb, option};
  Answer(answers, bytes, sizeof bytes);
}

// An option has just come on: what it needs from us at once.
void CameOn(TelnetState& state, const Side& side, uint8_t option, ByteQueue& answers) {
  if (side.local && option == kTelnetNaws) {
    // Width and height, two bytes each with the high byte first: 0, 80, 0, 25.
    const uint8_t size[4] = {0, kWindowColumns, 0, kWindowRows};
    // TelnetSendSub has no limit of its own, so the room is checked here. The sequence takes 3 + 4
    // + 2 = 9 bytes; 16 would cover it even with every size byte doubled.
    if (answers.size() + 16 <= kTelnetAnswerLimitBytes) {
      TelnetSendSub(kTelnetNaws, size, sizeof size, answers);
    }
  }
  if (!side.local && option == kTelnetBinary) state.cr_seen = false;
}

// The far end's WILL (remote side) or DO (local side).
void Affirmed(TelnetState& state, const Side& side, uint8_t option, ByteQueue& answers) {
  uint8_t& q = side.q[option];
  switch (StateOf(q)) {
    case TelnetQ::kNo:
      // The accept set is asked only here, where the far end makes the first move. A refusal
      // leaves the state at kNo, and the WONT or DONT that may come back then draws no answer.
      if (side.accept.Has(option)) {
        q = Q(TelnetQ::kYes);
        AnswerVerb(answers, side.yes, option);
        CameOn(state, side, option, answers);
      } else {
        AnswerVerb(answers, side.no, option);
      }
      break;
    case TelnetQ::kYes:
      // Already on: silence here is what keeps two ends from confirming each other forever.
      break;
    case TelnetQ::kWantNo:  // our "off" answered with "on": the far end is wrong; take its word
      if (Opposite(q)) {
        q = Q(TelnetQ::kYes);
        CameOn(state, side, option, answers);
      } else {
        q = Q(TelnetQ::kNo);
      }
      break;
    case TelnetQ::kWantYes:
      if (Opposite(q)) {  // we changed our mind meanwhile: off again
        // The far end has just agreed to our old request, so the "off" kept back until now can go
        // out. Its WONT or DONT then brings the state to kNo.
        q = Q(TelnetQ::kWantNo);
        AnswerVerb(answers, side.no, option);
      } else {
        // This is the reply to our own request, so nothing is sent back.
        q = Q(TelnetQ::kYes);
        CameOn(state, side, option, answers);
      }
      break;
  }
}

// The far end's WONT (remote side) or DONT (local side).
void Negated(const Side& side, uint8_t option, ByteQueue& answers) {
  uint8_t& q = side.q[option];
  switch (StateOf(q)) {
    case TelnetQ::kNo:
      break;
    case TelnetQ::kYes:
      // Turning an option off is never refused: it is confirmed once, whatever the accept set
      // says.
      q = Q(TelnetQ::kNo);
      AnswerVerb(answers, side.no, option);
      break;
    case TelnetQ::kWantNo:
      if (Opposite(q)) {
        // Our "off" is confirmed, and an "on" was asked for meanwhile: it goes out now as a fresh
        // request.
        q = Q(TelnetQ::kWantYes);
        AnswerVerb(answers, side.yes, option);
      } else {
        q = Q(TelnetQ::kNo);
      }
      break;
    case TelnetQ::kWantYes:
      // Refused. An "off" queued behind the request is dropped with it, since the option is off
      // already.
      q = Q(TelnetQ::kNo);
      break;
  }
}

void Verb(TelnetState& state, uint8_t verb, uint8_t option, ByteQueue& answers) {
  switch (verb) {
    case kTelnetWill:
      Affirmed(state, RemoteSide(state), option, answers);
      break;
    case kTelnetWont:
      Negated(RemoteSide(state), option, answers);
      break;
    case kTelnetDo:
      Affirmed(state, LocalSide(state), option, answers);
      break;
    // Only DONT is left: TelnetReceive stores a verb only from WILL upward, with IAC taken out
    // first.
    default:
      Negated(LocalSide(state), option, answers);
      break;
  }
}

// Copies the finished subnegotiation into a ring read by TelnetTakeKindSub. The next free slot is
// kind_count places past kind_head; when the ring is full, moving the head on frees the oldest
// slot, and the new entry lands there.
void KeepKindSub(TelnetState& state) {
  if (state.kind_count == kTelnetKindSubs) {  // full: the oldest goes
    state.kind_head = uint8_t((state.kind_head + 1) % kTelnetKindSubs);
    --state.kind_count;
  }
  TelnetKindSub& sub = state.kind_subs[(state.kind_head + state.kind_count) % kTelnetKindSubs];
  ++state.kind_count;
  const size_t kept = state.sub_count < kTelnetKindSubBytes ? state.sub_count : kTelnetKindSubBytes;
  std::memcpy(sub.bytes.data(), state.sub.data(), kept);
  sub.count = uint8_t(kept);
  // Cut if bytes were lost in either place: while parsing into state.sub, or now in the shorter
  // copy.
  sub.cut = state.sub_cut || state.sub_count > kTelnetKindSubBytes;
}

// IAC SE has ended a subnegotiation.
void SubDone(TelnetState& state, ByteQueue& answers) {
  // A negative kind_option means none is wanted. The wanted one is kept even when cut, with the
  // flag to say so, while any other that was cut is dropped below.
  if (state.wants.kind_option >= 0 && state.sub_option == uint8_t(state.wants.kind_option)) {
    KeepKindSub(state);
    return;
  }
  // The count is checked before sub[0] is read; an empty subnegotiation has no first byte.
  if (state.sub_cut || state.sub_count < 1) return;
  if (state.sub_option == kTelnetTerminalType && state.sub[0] == kTerminalTypeSend &&
      TelnetLocalOn(state, kTelnetTerminalType)) {
    // sizeof counts the string's closing NUL, which is not sent: 1 + 5 - 1 = 5 bytes, IS and the
    // four letters of "ANSI".
    uint8_t is[1 + sizeof kTerminalType - 1];
    is[0] = kTerminalTypeIs;
    std::memcpy(is + 1, kTerminalType, sizeof kTerminalType - 1);
    if (answers.size() + sizeof is + 6 <= kTelnetAnswerLimitBytes) {
      TelnetSendSub(kTelnetTerminalType, is, sizeof is, answers);
    }
  }
}

void SubByte(TelnetState& state, uint8_t byte) {
  if (state.sub_count < kTelnetSubBytes) {
    state.sub[state.sub_count++] = byte;
  } else {
    state.sub_cut = true;
  }
}

// A run of bytes that need no escaping in `bytes`[from..count): up to the first IAC, or the
// first CR as well when `cr_too`.
size_t PlainRun(const uint8_t* bytes, size_t from, size_t count, bool cr_too) {
  // Returns `count` when nothing needs escaping, so callers must compare the result with `count`
  // before they look at bytes[end].
  if (!cr_too) {
    const void* iac = std::memchr(bytes + from, kTelnetIac, count - from);
    return iac == nullptr ? count : size_t(static_cast<const uint8_t*>(iac) - bytes);
  }
  size_t end = from;
  while (end < count && bytes[end] != kTelnetIac && bytes[end] != kCr) ++end;
  return end;
}

void AddAll(TelnetOptionSet& set, std::initializer_list<uint8_t> options) {
  for (const uint8_t option : options) set.Add(option);
}

}  // namespace

// For the end that placed the call. Terminal type and window size are accepted but not offered:
// they come on only when the far end sends DO.
TelnetWants TelnetCallerWants() {
  TelnetWants wants;
  AddAll(wants.accept_local, {kTelnetBinary, kTelnetSga, kTelnetTerminalType, kTelnetNaws});
  AddAll(wants.accept_remote, {kTelnetBinary, kTelnetSga, kTelnetEcho});
  AddAll(wants.offer_local, {kTelnetBinary, kTelnetSga});
  AddAll(wants.offer_remote, {kTelnetBinary, kTelnetSga});
  return wants;
}

// For the end that was called: it offers to echo, and refuses an offer of echo from the caller.
TelnetWants TelnetAnswererWants() {
  TelnetWants wants;
  AddAll(wants.accept_local, {kTelnetBinary, kTelnetSga, kTelnetEcho});
  AddAll(wants.accept_remote, {kTelnetBinary, kTelnetSga});
  AddAll(wants.offer_local, {kTelnetBinary, kTelnetSga, kTelnetEcho});
  AddAll(wants.offer_remote, {kTelnetBinary, kTelnetSga});
  return wants;
}

void TelnetStart(TelnetState& state, const TelnetWants& wants, ByteQueue& out) {
  // Wipes the parser, the options and the kept subnegotiations too, so `wants` must not refer to
  // state.wants itself.
  state = TelnetState{};
  state.wants = wants;
  // An int, because a uint8_t would wrap from 255 to 0 and the loop would never end. The caller's
  // wants produce four requests, twelve bytes: WILL and DO for BINARY, then WILL and DO for SGA.
  for (int option = 0; option < 256; ++option) {
    if (wants.offer_local.Has(uint8_t(option))) TelnetAsk(state, uint8_t(option), true, true, out);
    if (wants.offer_remote.Has(uint8_t(option))) {
      TelnetAsk(state, uint8_t(option), false, true, out);
    }
  }
}

// Sends only from a settled state. While a request is unanswered, a change of mind merely sets or
// clears the "opposite" flag, and Affirmed or Negated acts on it when the reply comes. For
// example, "on" sends WILL (kWantYes), "off" before the reply sets the flag, the far end's DO then
// makes us send WONT (kWantNo), and its DONT ends at kNo.
void TelnetAsk(TelnetState& state, uint8_t option, bool local, bool on, ByteQueue& out) {
  const Side side = local ? LocalSide(state) : RemoteSide(state);
  uint8_t& q = side.q[option];
  const TelnetQ now = StateOf(q);
  if (on) {
    if (now == TelnetQ::kNo) {
      q = Q(TelnetQ::kWantYes);
      AnswerVerb(out, side.yes, option);
    } else if (now == TelnetQ::kWantNo) {
      q = Q(TelnetQ::kWantNo, true);
    } else if (now == TelnetQ::kWantYes) {
      q = Q(TelnetQ::kWantYes);
    }
  } else {
    if (now == TelnetQ::kYes) {
      q = Q(TelnetQ::kWantNo);
      AnswerVerb(out, side.no, option);
    } else if (now == TelnetQ::kWantNo) {
      q = Q(TelnetQ::kWantNo);
    } else if (now == TelnetQ::kWantYes) {
      q = Q(TelnetQ::kWantYes, true);
    }
  }
}

// An option still being asked for, or already being turned off, does not count as on.
bool TelnetLocalOn(const TelnetState& state, uint8_t option) {
  return StateOf(state.local[option]) == TelnetQ::kYes;
}

bool TelnetRemoteOn(const TelnetState& state, uint8_t option) {
  return StateOf(state.remote[option]) == TelnetQ::kYes;
}

// All parsing state lives in `state`, so a command may be split between calls at any byte. Data
// goes to `data` and replies to `answers`, each appended.
void TelnetReceive(TelnetState& state, const uint8_t* bytes, size_t count, ByteQueue& data,
                   ByteQueue& answers) {
  size_t i = 0;
  while (i < count) {
    switch (state.parse) {
      case TelnetParse::kData: {
        // Read afresh on every return to data, since a verb earlier in the same buffer may have
        // switched it.
        const bool binary = TelnetRemoteOn(state, kTelnetBinary);
        // Only a NUL right after the CR is dropped; an LF passes through as data. So A CR NUL B
        // gives A CR B, and CR LF stays CR LF, even when the pair is split between two calls.
        if (state.cr_seen) {
          state.cr_seen = false;
          if (bytes[i] == kNul) {  // CR NUL is a CR alone
            ++i;
            continue;
          }
        }
        const size_t end = PlainRun(bytes, i, count, !binary);
        if (end > i) data.Append(bytes + i, end - i);
        if (end == count) return;
        i = end + 1;
        if (bytes[end] == kCr) {
          data.push_back(kCr);
          state.cr_seen = true;
        } else {
          state.parse = TelnetParse::kIac;
        }
        break;
      }
      case TelnetParse::kIac: {
        const uint8_t byte = bytes[i++];
        // The command is over after this byte unless a branch below says otherwise.
        state.parse = TelnetParse::kData;
        if (byte >= kTelnetSe) state.far_negotiated = true;
        // Must come before the test for WILL and above, which IAC, the highest byte value, would
        // also pass.
        if (byte == kTelnetIac) {
          data.push_back(kTelnetIac);
        } else if (byte >= kTelnetWill) {
          state.verb = byte;
          state.parse = TelnetParse::kOption;
        } else if (byte == kTelnetSb) {
          state.parse = TelnetParse::kSubOption;
        }
        // Any other command (NOP, GA, DM, AYT, ...) means nothing on a line like ours, and a byte
        // below SE after IAC is no command at all: both are dropped.
        break;
      }
      case TelnetParse::kOption:
        Verb(state, state.verb, bytes[i++], answers);
        state.parse = TelnetParse::kData;
        break;
      case TelnetParse::kSubOption:
        state.sub_option = bytes[i++];
        state.sub_count = 0;
        state.sub_cut = false;
        state.parse = TelnetParse::kSub;
        break;
      case TelnetParse::kSub: {
        // A CR has no special meaning inside a subnegotiation; only IAC ends the run.
        const size_t end = PlainRun(bytes, i, count, false);
        const size_t run = end - i;
        // sub_count never passes kTelnetSubBytes, so this cannot wrap. Bytes beyond the room are
        // skipped but still parsed, so the end is found all the same.
        const size_t room = kTelnetSubBytes - state.sub_count;
        const size_t kept = run < room ? run : room;
        std::memcpy(state.sub.data() + state.sub_count, bytes + i, kept);
        state.sub_count = uint16_t(state.sub_count + kept);
        if (run > kept) state.sub_cut = true;
        if (end == count) return;
        i = end + 1;
        state.parse = TelnetParse::kSubIac;
        break;
      }
      case TelnetParse::kSubIac: {
        // Not yet consumed: the last branch leaves `i` where it is, so that kIac reads the same
        // byte as a command.
        const uint8_t byte = bytes[i];
        if (byte == kTelnetIac) {
          SubByte(state, kTelnetIac);
          state.parse = TelnetParse::kSub;
          ++i;
        } else if (byte == kTelnetSe) {
          SubDone(state, answers);
          state.parse = TelnetParse::kData;
          ++i;
        } else {
          // A command inside a subnegotiation: the far end forgot to end it. It is dropped and
          // the command taken as it stands.
          state.parse = TelnetParse::kIac;
        }
        break;
      }
    }
  }
}

// Outside binary mode a CR must be followed by LF or NUL. No CR is remembered between calls: one
// that ends the buffer goes out as CR NUL, and an LF opening the next call follows as plain data.
void TelnetSend(TelnetState& state, const uint8_t* bytes, size_t count, ByteQueue& out) {
  const bool binary = TelnetLocalOn(state, kTelnetBinary);
  size_t i = 0;
  while (i < count) {
    const size_t end = PlainRun(bytes, i, count, !binary);
    if (end > i) out.Append(bytes + i, end - i);
    if (end == count) return;
    if (bytes[end] == kTelnetIac) {
      const uint8_t doubled[2] = {kTelnetIac, kTelnetIac};
      out.Append(doubled, 2);
      i = end + 1;
    } else if (end + 1 < count && bytes[end + 1] == kLf) {
      const uint8_t newline[2] = {kCr, kLf};
      out.Append(newline, 2);
      i = end + 2;
    } else {
      const uint8_t lone[2] = {kCr, kNul};
      out.Append(lone, 2);
      i = end + 1;
    }
  }
}

// Doubles each IAC in the payload so that it cannot be taken for the closing IAC SE. Adds count +
// 5 bytes, and one more for each IAC; the caller checks any limit.
void TelnetSendSub(uint8_t option, const uint8_t* payload, size_t count, ByteQueue& out) {
  const uint8_t start[3] = {kTelnetIac, kTelnetSb, option};
  out.Append(start, sizeof start);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(payload[i]);
    if (payload[i] == kTelnetIac) out.push_back(kTelnetIac);
  }
  const uint8_t end[2] = {kTelnetIac, kTelnetSe};
  out.Append(end, sizeof end);
}

// Hands out the oldest first; `sub` is left untouched when there is none.
bool TelnetTakeKindSub(TelnetState& state, TelnetKindSub& sub) {
  if (state.kind_count == 0) return false;
  sub = state.kind_subs[state.kind_head];
  state.kind_head = uint8_t((state.kind_head + 1) % kTelnetKindSubs);
  --state.kind_count;
  return true;
}

// Judges by the first two bytes and consumes nothing. Undecided means more bytes are needed: none
// yet, or a lone IAC.
TelnetCaller TelnetClassifyCaller(const uint8_t* bytes, size_t count) {
  if (count == 0) return TelnetCaller::kUndecided;
  if (bytes[0] != kTelnetIac) return TelnetCaller::kRaw;
  if (count == 1) return TelnetCaller::kUndecided;
  const uint8_t command = bytes[1];
  // Only a command that opens a negotiation counts; IAC followed by anything else, even a second
  // IAC, is taken as raw data.
  return command == kTelnetSb || (command >= kTelnetWill && command <= kTelnetDont)
             ? TelnetCaller::kTelnet
             : TelnetCaller::kRaw;
}

// `onward` receives the data with Telnet taken out, `back` the negotiation replies that must
// return to the sender.
void TelnetFilterIn(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                    ByteQueue& back) {
  TelnetReceive(host.telnet, bytes, count, onward, back);
}

// Escaping never produces a reply, so the second queue goes unused.
void TelnetFilterOut(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                     ByteQueue&) {
  TelnetSend(host.telnet, bytes, count, onward);
}

}  // namespace pc
