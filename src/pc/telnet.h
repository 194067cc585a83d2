// Telnet on a wire's stream: option negotiation (both sides of every option, loop-free as RFC
// 1143 keeps it), IAC doubling, CR NUL and CR LF outside binary mode, and subnegotiations kept
// in a bounded buffer. Plain state and procedures: the state is a record a kind keeps in its
// WireHost (WireHost::telnet), and nothing here allocates per byte, reads a clock or touches a
// descriptor. Bytes go in through TelnetReceive and TelnetSend; what they become and the answers
// to the far end's negotiation come out in the queues they are given.
//
// What we take part in is what the kind's TelnetWants allows: BINARY both ways, SUPPRESS-GO-AHEAD
// both ways, ECHO from the far end, TERMINAL-TYPE (answered "ANSI"), NAWS (answered 80 x 25), and
// one option of the kind's own whose subnegotiations are handed to the kind whole. Everything
// else is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/byte_queue.h"

namespace pc {

struct WireHost;

// Telnet commands.
constexpr uint8_t kTelnetSe = 240;  // end of subnegotiation
constexpr uint8_t kTelnetNop = 241;
constexpr uint8_t kTelnetGa = 249;  // go ahead
constexpr uint8_t kTelnetSb = 250;  // start of subnegotiation
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetIac = 255;

// Options.
constexpr uint8_t kTelnetBinary = 0;
constexpr uint8_t kTelnetEcho = 1;
constexpr uint8_t kTelnetSga = 3;            // suppress go-ahead
constexpr uint8_t kTelnetTerminalType = 24;  // subnegotiation: SEND 1, IS 0
constexpr uint8_t kTelnetNaws = 31;          // window size
constexpr uint8_t kTelnetComPort = 44;       // RFC 2217

// The most bytes of one subnegotiation kept (after its option byte); the rest of a longer one
// is read and thrown away, and the subnegotiation is then ignored.
constexpr size_t kTelnetSubBytes = 64;
// Subnegotiations of the kind's option waiting for the kind, and the bytes each keeps.
constexpr size_t kTelnetKindSubs = 8;
constexpr size_t kTelnetKindSubBytes = 16;
// Answers to negotiation are not queued past this many bytes waiting for the far end: a far end
// that negotiates without reading cannot make us hold more.
constexpr size_t kTelnetAnswerLimitBytes = 16384;

// A set of options, one bit each.
struct TelnetOptionSet {
  std::array<uint64_t, 4> bits{};
  bool Has(uint8_t option) const { return (bits[option >> 6] >> (option & 63)) & 1; }
  void Add(uint8_t option) { bits[option >> 6] |= uint64_t{1} << (option & 63); }
};

// What a kind wants of telnet. "Local" is our side of an option (we WILL), "remote" the far
// end's (we DO).
struct TelnetWants {
  TelnetOptionSet accept_local;   // the far end's DO is agreed to (WILL), any other refused
  TelnetOptionSet accept_remote;  // the far end's WILL is agreed to (DO), any other refused
  TelnetOptionSet offer_local;    // WILL sent by TelnetStart
  TelnetOptionSet offer_remote;   // DO sent by TelnetStart
  // The kind's own option, whose subnegotiations from the far end go to the kind's inbox
  // (TelnetTakeKindSub) instead of being handled here; -1 for none.
  int kind_option = -1;
};

// A call we dialed: offers BINARY both ways and SUPPRESS-GO-AHEAD both ways; agrees to ECHO,
// BINARY and SGA from the far end, and to BINARY, SGA, TERMINAL-TYPE and NAWS on our side.
// ECHO is not asked for: a server that echoes offers it, and asking one that is not a telnet
// server would only put bytes on its line.
TelnetWants TelnetCallerWants();
// A call we answered (the caller began the negotiation): agrees to what TelnetCallerWants does,
// and offers to echo and to suppress go-ahead, so that a telnet client sends each key as it is
// typed and leaves the echo to the program behind the line.
TelnetWants TelnetAnswererWants();

// One side of one option, as RFC 1143 keeps it: the state in the low bits, and whether the
// opposite has been asked for while a request is under way.
enum class TelnetQ : uint8_t {
  kNo = 0,
  kYes = 1,
  kWantNo = 2,
  kWantYes = 3,
};
constexpr uint8_t kTelnetQStateMask = 0x03;
constexpr uint8_t kTelnetQOpposite = 0x04;

// Where the incoming parser stands, between one buffer and the next.
enum class TelnetParse : uint8_t {
  kData,
  kIac,        // IAC seen
  kOption,     // IAC WILL/WONT/DO/DONT seen (the verb in TelnetState::verb)
  kSubOption,  // IAC SB seen: the option byte is next
  kSub,        // in a subnegotiation
  kSubIac,     // IAC seen in a subnegotiation
};

// A subnegotiation of the kind's option: the bytes between the option and IAC SE, undoubled
// (at most kTelnetKindSubBytes of them; `cut` when there were more).
struct TelnetKindSub {
  std::array<uint8_t, kTelnetKindSubBytes> bytes{};
  uint8_t count = 0;
  bool cut = false;
};

struct TelnetState {
  TelnetWants wants;
  // Each option, our side and the far end's: TelnetQ values, ORed with kTelnetQOpposite.
  std::array<uint8_t, 256> local{};
  std::array<uint8_t, 256> remote{};
  // The incoming parser.
  TelnetParse parse = TelnetParse::kData;
  uint8_t verb = 0;        // kOption: the WILL, WONT, DO or DONT seen
  bool cr_seen = false;    // not binary: a CR came in, a NUL after it is dropped
  uint8_t sub_option = 0;  // kSub, kSubIac: the subnegotiation's option
  uint16_t sub_count = 0;  // bytes in `sub`
  bool sub_cut = false;    // more came than `sub` holds
  std::array<uint8_t, kTelnetSubBytes> sub{};
  // The kind's inbox, oldest first from kind_head; when full the oldest goes.
  std::array<TelnetKindSub, kTelnetKindSubs> kind_subs{};
  uint8_t kind_head = 0;
  uint8_t kind_count = 0;
  // Whether anything of telnet has come from the far end (a command after IAC).
  bool far_negotiated = false;
};

// Starts a telnet session on `state`: everything of an earlier one is forgotten, `wants` taken,
// and our offers (WILL for offer_local, DO for offer_remote) appended to `out`.
void TelnetStart(TelnetState& state, const TelnetWants& wants, ByteQueue& out);

// Bytes read from the far end: appends the data among them to `data` and our answers to the far
// end's negotiation to `answers` (bytes for the far end, dropped past kTelnetAnswerLimitBytes in
// `answers`). A sequence cut at the end of `bytes` is finished by the next call. Any byte values
// in any order are taken; what is not telnet is passed or dropped, never an error.
void TelnetReceive(TelnetState& state, const uint8_t* bytes, size_t count, ByteQueue& data,
                   ByteQueue& answers);

// Bytes for the far end: appends them to `out` with IAC doubled and, while our side is not in
// binary mode, a lone CR sent as CR NUL (CR LF stays as it is).
void TelnetSend(TelnetState& state, const uint8_t* bytes, size_t count, ByteQueue& out);

// Appends IAC SB `option` `payload` IAC SE to `out`, IAC in the payload doubled.
void TelnetSendSub(uint8_t option, const uint8_t* payload, size_t count, ByteQueue& out);

// Asks for our side (`local`) or the far end's side of `option` to be on or off; appends the
// request to `out` when one is needed (RFC 1143: nothing while the same is under way or in
// force; the opposite of one under way is queued).
void TelnetAsk(TelnetState& state, uint8_t option, bool local, bool on, ByteQueue& out);

// Whether our side / the far end's side of `option` is on.
bool TelnetLocalOn(const TelnetState& state, uint8_t option);
bool TelnetRemoteOn(const TelnetState& state, uint8_t option);

// Takes the oldest subnegotiation of the kind's option into `sub`; false when there is none.
bool TelnetTakeKindSub(TelnetState& state, TelnetKindSub& sub);

// Whether a caller that has sent `bytes` so far (from the first byte of its call) has begun
// telnet negotiation: kTelnet when it starts IAC WILL/WONT/DO/DONT/SB, kRaw when it starts with
// anything else, kUndecided while it has sent nothing or a lone IAC. An answering side that
// hears nothing for a while takes the caller as raw.
enum class TelnetCaller : uint8_t { kUndecided, kTelnet, kRaw };
TelnetCaller TelnetClassifyCaller(const uint8_t* bytes, size_t count);

// The two as WireFilters over host.telnet (started by the kind with TelnetStart): in, the data
// to `onward` and answers to `back`; out, the UART's bytes to `onward`.
void TelnetFilterIn(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                    ByteQueue& back);
void TelnetFilterOut(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                     ByteQueue& back);

}  // namespace pc
