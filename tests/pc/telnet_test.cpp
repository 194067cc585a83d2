// Telnet on a wire: what bytes from the far end become (data for the UART, answers for the far
// end), what the UART's bytes become on the way out, every byte value through in binary mode at
// any cut of the stream, negotiation that always comes to rest, and a far end that floods us with
// negotiation or an endless subnegotiation held to a bound.
#include "pc/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::ByteQueue;
using pc::TelnetState;

const std::string IAC = "\xff", DONT = "\xfe", DO = "\xfd", WONT = "\xfc", WILL = "\xfb",
                  SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string BINARY(1, '\0'), ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f",
                                   COMPORT = ",";
const std::string NUL(1, '\0');

std::string Text(const ByteQueue& queue) {
  return std::string(reinterpret_cast<const char*>(queue.data()), queue.size());
}

// One end: a state started with `wants`, and what came out of it.
struct End {
  explicit End(const pc::TelnetWants& wants = pc::TelnetCallerWants()) {
    pc::TelnetStart(state, wants, offers);
  }
  // Feeds `bytes` as read from the far end; returns the data that came out of this call.
  std::string Receive(const std::string& bytes) {
    ByteQueue got;
    pc::TelnetReceive(state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), got,
                      answers);
    return Text(got);
  }
  std::string Send(const std::string& bytes) {
    ByteQueue out;
    pc::TelnetSend(state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return Text(out);
  }
  std::string TakeAnswers() {
    std::string text = Text(answers);
    answers.clear();
    return text;
  }
  TelnetState state;
  ByteQueue offers;
  ByteQueue answers;
};

// The far end has agreed to binary both ways (answering our opening offers).
void AgreeBinary(End& end) {
  EXPECT_EQ(end.Receive(IAC + DO + BINARY + IAC + WILL + BINARY), "");
  EXPECT_EQ(end.TakeAnswers(), "") << "the far end's agreement is not answered again";
  ASSERT_TRUE(pc::TelnetLocalOn(end.state, pc::kTelnetBinary));
  ASSERT_TRUE(pc::TelnetRemoteOn(end.state, pc::kTelnetBinary));
}

TEST(Telnet, CallerOpensWithBinaryAndSuppressGoAhead) {
  End end;
  EXPECT_EQ(Text(end.offers),
            IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + DO + SGA);
  // Nothing is on until the far end agrees.
  EXPECT_FALSE(pc::TelnetLocalOn(end.state, pc::kTelnetBinary));
  EXPECT_FALSE(pc::TelnetRemoteOn(end.state, pc::kTelnetBinary));
}

// Each row: what a far end sends after our opening offers (nothing agreed yet, so not binary),
// what reaches the UART, and what we answer.
TEST(Telnet, FarEndBytesBecomeDataAndAnswers) {
  struct Row {
    const char* what;
    std::string in, data, answers;
  };
  const Row rows[] = {
      {"plain text", "hello", "hello", ""},
      {"IAC IAC is one 0FFh", "a" + IAC + IAC + "b",
       "a\xff"
       "b",
       ""},
      {"commands that mean nothing here", "a" + IAC + NOP + IAC + GA + IAC + AYT + "b", "ab", ""},
      {"a byte below SE after IAC is dropped with it", "a" + IAC + "xb", "ab", ""},
      {"echo from the far end is taken", IAC + WILL + ECHO, "", IAC + DO + ECHO},
      {"taken once: the same again is not answered", IAC + WILL + ECHO + IAC + WILL + ECHO, "",
       IAC + DO + ECHO},
      {"echo that stops", IAC + WILL + ECHO + IAC + WONT + ECHO, "",
       IAC + DO + ECHO + IAC + DONT + ECHO},
      {"we do not echo", IAC + DO + ECHO, "", IAC + WONT + ECHO},
      {"an option we do not know, either side", IAC + DO + "c" + IAC + WILL + "c", "",
       IAC + WONT + "c" + IAC + DONT + "c"},
      {"refusing what was never on is not answered", IAC + WONT + "c" + IAC + DONT + "c", "", ""},
      {"our offer agreed: not answered", IAC + WILL + BINARY + IAC + DO + SGA, "", ""},
      {"our offer refused: not answered", IAC + DONT + BINARY + IAC + WONT + SGA, "", ""},
      {"terminal type", IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE, "",
       IAC + WILL + TTYPE + IAC + SB + TTYPE + NUL + "ANSI" + IAC + SE},
      {"terminal type asked before it was agreed", IAC + SB + TTYPE + "\x01" + IAC + SE, "", ""},
      {"window size", IAC + DO + NAWS, "",
       IAC + WILL + NAWS + IAC + SB + NAWS + NUL + "P" + NUL + "\x19" + IAC + SE},
      {"a subnegotiation of no interest, data after it", IAC + SB + "c" + "xyz" + IAC + SE + "ok",
       "ok", ""},
      {"IAC IAC inside a subnegotiation does not end it",
       IAC + SB + "c" + IAC + IAC + SE + IAC + SE + "ok", "ok", ""},
      {"a command inside a subnegotiation ends it and is taken",
       IAC + SB + "c" + "xyz" + IAC + WILL + ECHO + "ok", "ok", IAC + DO + ECHO},
      {"not binary: CR NUL is a CR", "a\r" + NUL + "b", "a\rb", ""},
      {"not binary: CR LF stays", "a\r\nb", "a\r\nb", ""},
      {"not binary: CR before anything else stays", "a\rb\r\r" + NUL, "a\rb\r\r", ""},
      {"not binary: CR then IAC IAC", "\r" + IAC + IAC, "\r\xff", ""},
  };
  for (const Row& row : rows) {
    End end;
    EXPECT_EQ(end.Receive(row.in), row.data) << row.what;
    EXPECT_EQ(end.TakeAnswers(), row.answers) << row.what;
  }
}

TEST(Telnet, BinaryModeTakesCrNulAsItIs) {
  End end;
  AgreeBinary(end);
  EXPECT_EQ(end.Receive("a\r" + NUL + "b\r\n"), "a\r" + NUL + "b\r\n");
  // The far end leaves binary mode: CR NUL is a CR again.
  EXPECT_EQ(end.Receive(IAC + WONT + BINARY + "\r" + NUL), "\r");
  EXPECT_EQ(end.TakeAnswers(), IAC + DONT + BINARY);
}

TEST(Telnet, OutgoingBytesAreEscaped) {
  struct Row {
    const char* what;
    bool binary;
    std::string in, out;
  };
  const Row rows[] = {
      {"plain", false, "abc", "abc"},
      {"0FFh doubled", false,
       "a\xff\xff"
       "b",
       "a" + IAC + IAC + IAC + IAC + "b"},
      {"a lone CR as CR NUL", false, "a\rb", "a\r" + NUL + "b"},
      {"CR LF as it is", false, "a\r\n", "a\r\n"},
      {"CR at the end of what there is", false, "\r", "\r" + NUL},
      {"CR CR LF", false, "\r\r\n", "\r" + NUL + "\r\n"},
      {"CR then 0FFh", false, "\r\xff", "\r" + NUL + IAC + IAC},
      {"binary: CR as it is", true, "a\rb\r", "a\rb\r"},
      {"binary: 0FFh still doubled", true, "\xff", IAC + IAC},
  };
  for (const Row& row : rows) {
    End end;
    if (row.binary) AgreeBinary(end);
    EXPECT_EQ(end.Send(row.in), row.out) << row.what;
  }
}

// Every byte value, and the runs that are telnet's own (IAC pairs, CR NUL, CR LF, a CR at the
// end), from one binary end to another, the stream cut at every place and also byte by byte.
TEST(Telnet, EveryByteValuePassesInBinaryModeAtEveryCut) {
  std::string payload;
  for (int i = 0; i < 256; ++i) payload.push_back(char(i));
  payload += "\r" + NUL + "\r\n" + IAC + IAC + IAC + "\r" + IAC + SE + IAC + SB + "\r";
  End sender;
  AgreeBinary(sender);
  const std::string wire = sender.Send(payload);
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    End receiver;
    AgreeBinary(receiver);
    std::string got = receiver.Receive(wire.substr(0, cut));
    got += receiver.Receive(wire.substr(cut));
    ASSERT_EQ(got, payload) << "cut at " << cut;
    EXPECT_EQ(receiver.TakeAnswers(), "") << "cut at " << cut;
  }
  End receiver;
  AgreeBinary(receiver);
  std::string got;
  for (const char byte : wire) got += receiver.Receive(std::string(1, byte));
  EXPECT_EQ(got, payload) << "byte by byte";
}

// Negotiation cut at every place answers the same as in one piece.
TEST(Telnet, NegotiationCutAnywhereAnswersTheSame) {
  const std::string in = IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE + IAC + DO + NAWS +
                         "x" + IAC + WILL + ECHO + IAC + SB + COMPORT + "\x07" + IAC + IAC + IAC +
                         SE + "y";
  End whole;
  const std::string data = whole.Receive(in);
  const std::string answers = whole.TakeAnswers();
  EXPECT_EQ(data, "xy");
  for (size_t cut = 1; cut < in.size(); ++cut) {
    End end;
    std::string got = end.Receive(in.substr(0, cut));
    got += end.Receive(in.substr(cut));
    EXPECT_EQ(got, data) << "cut at " << cut;
    EXPECT_EQ(end.TakeAnswers(), answers) << "cut at " << cut;
  }
}

// Two of our own ends, a caller and an answerer, each passing what it says to the other: they
// agree binary both ways and go quiet.
TEST(Telnet, TwoEndsComeToRest) {
  End caller(pc::TelnetCallerWants());
  End answerer(pc::TelnetAnswererWants());
  std::string to_answerer = Text(caller.offers), to_caller = Text(answerer.offers);
  int rounds = 0;
  while ((!to_answerer.empty() || !to_caller.empty()) && rounds < 10) {
    EXPECT_EQ(answerer.Receive(to_answerer), "");
    EXPECT_EQ(caller.Receive(to_caller), "");
    to_answerer = caller.TakeAnswers();
    to_caller = answerer.TakeAnswers();
    ++rounds;
  }
  EXPECT_LT(rounds, 10) << "the ends kept answering each other";
  for (const End* end : {&caller, &answerer}) {
    EXPECT_TRUE(pc::TelnetLocalOn(end->state, pc::kTelnetBinary));
    EXPECT_TRUE(pc::TelnetRemoteOn(end->state, pc::kTelnetBinary));
    EXPECT_TRUE(pc::TelnetLocalOn(end->state, pc::kTelnetSga));
  }
  EXPECT_TRUE(pc::TelnetRemoteOn(caller.state, pc::kTelnetEcho)) << "the answerer echoes";
  EXPECT_FALSE(pc::TelnetLocalOn(caller.state, pc::kTelnetEcho));
}

// RFC 1143's queue: changing our mind while a request is under way sends nothing more until the
// far end answers, then the one request that makes the states agree.
TEST(Telnet, AskingAgainWhileARequestIsUnderWay) {
  End end;
  ByteQueue out;
  pc::TelnetAsk(end.state, pc::kTelnetEcho, false, true, out);
  EXPECT_EQ(Text(out), IAC + DO + ECHO);
  out.clear();
  pc::TelnetAsk(end.state, pc::kTelnetEcho, false, true, out);
  pc::TelnetAsk(end.state, pc::kTelnetEcho, false, false, out);
  EXPECT_EQ(Text(out), "") << "queued behind the DO under way";
  end.Receive(IAC + WILL + ECHO);
  EXPECT_EQ(end.TakeAnswers(), IAC + DONT + ECHO) << "the queued change, once the DO is answered";
  EXPECT_FALSE(pc::TelnetRemoteOn(end.state, pc::kTelnetEcho));
  end.Receive(IAC + WONT + ECHO);
  EXPECT_EQ(end.TakeAnswers(), "");
  EXPECT_FALSE(pc::TelnetRemoteOn(end.state, pc::kTelnetEcho));
}

TEST(Telnet, AStormOfNegotiationIsBounded) {
  End end;
  // The same request over and over is answered once.
  std::string same;
  for (int i = 0; i < 1000; ++i) same += IAC + WILL + ECHO + IAC + DO + SGA;
  EXPECT_EQ(end.Receive(same), "");
  EXPECT_EQ(end.TakeAnswers(), IAC + DO + ECHO);
  // Requests that keep changing are answered each, but a far end that never reads what we answer
  // cannot make us hold more than the bound; data among them still flows.
  std::string flip;
  for (int i = 0; i < 1000; ++i) flip += IAC + WILL + ECHO + IAC + WONT + ECHO + IAC + DO + "c";
  std::string data;
  for (int i = 0; i < 100; ++i) data += end.Receive(flip + "d");
  EXPECT_EQ(data, std::string(100, 'd'));
  EXPECT_LE(end.answers.size(), pc::kTelnetAnswerLimitBytes);
  EXPECT_GT(end.answers.size(), pc::kTelnetAnswerLimitBytes - 16);
}

TEST(Telnet, AnEndlessSubnegotiationIsBounded) {
  End end;
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(end.Receive(IAC + SB + TTYPE + "\x01"), "");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(end.Receive(megabyte), "");
  EXPECT_LE(end.state.sub_count, pc::kTelnetSubBytes);
  EXPECT_TRUE(end.state.sub_cut);
  // Once it ends the call goes on; the cut subnegotiation itself is not acted on.
  EXPECT_EQ(end.Receive(IAC + SE + "after"), "after");
  EXPECT_EQ(end.TakeAnswers(), "");
  EXPECT_EQ(end.Receive(IAC + WILL + ECHO), "");
  EXPECT_EQ(end.TakeAnswers(), IAC + DO + ECHO);
}

// The kind's own option: its subnegotiations are handed over whole, undoubled, oldest first;
// long ones are cut and marked, and when the kind does not take them the newest are kept.
TEST(Telnet, TheKindsOptionGoesToItsInbox) {
  pc::TelnetWants wants = pc::TelnetCallerWants();
  wants.kind_option = pc::kTelnetComPort;
  End end(wants);
  EXPECT_EQ(end.Receive(IAC + SB + COMPORT + "\x6b\x80" + IAC + SE + "a" + IAC + SB + COMPORT +
                        "\x65" + NUL + IAC + IAC + IAC + SE),
            "a");
  pc::TelnetKindSub sub;
  ASSERT_TRUE(pc::TelnetTakeKindSub(end.state, sub));
  EXPECT_EQ(std::string(sub.bytes.begin(), sub.bytes.begin() + sub.count), "\x6b\x80");
  ASSERT_TRUE(pc::TelnetTakeKindSub(end.state, sub));
  EXPECT_EQ(std::string(sub.bytes.begin(), sub.bytes.begin() + sub.count), "\x65" + NUL + IAC);
  EXPECT_FALSE(sub.cut);
  EXPECT_FALSE(pc::TelnetTakeKindSub(end.state, sub));

  end.Receive(IAC + SB + COMPORT + std::string(100, 'z') + IAC + SE);
  ASSERT_TRUE(pc::TelnetTakeKindSub(end.state, sub));
  EXPECT_TRUE(sub.cut);
  EXPECT_EQ(sub.count, pc::kTelnetKindSubBytes);

  for (int i = 0; i < 20; ++i) end.Receive(IAC + SB + COMPORT + char('A' + i) + IAC + SE);
  std::string kept;
  while (pc::TelnetTakeKindSub(end.state, sub)) kept += char(sub.bytes[0]);
  EXPECT_EQ(kept, "MNOPQRST");
}

TEST(Telnet, AnAnsweringSideTellsATelnetCallerFromARawOne) {
  struct Row {
    std::string first;
    pc::TelnetCaller kind;
  };
  const Row rows[] = {
      {"", pc::TelnetCaller::kUndecided},
      {IAC, pc::TelnetCaller::kUndecided},
      {IAC + DO + ECHO, pc::TelnetCaller::kTelnet},
      {IAC + WILL, pc::TelnetCaller::kTelnet},
      {IAC + WONT + "c", pc::TelnetCaller::kTelnet},
      {IAC + DONT + "c", pc::TelnetCaller::kTelnet},
      {IAC + SB, pc::TelnetCaller::kTelnet},
      {"ATZ\r", pc::TelnetCaller::kRaw},
      {IAC + IAC, pc::TelnetCaller::kRaw},
      {"\r" + IAC + DO + ECHO, pc::TelnetCaller::kRaw},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pc::TelnetClassifyCaller(reinterpret_cast<const uint8_t*>(row.first.data()),
                                       row.first.size()),
              row.kind)
        << testing::PrintToString(row.first);
  }
}

}  // namespace
