// Test support: a Hayes-compatible modem at the far end of a serial port, as an in-process peer.
// It runs only inside the machine's Idle (through Poll) and knows nothing of the program.
//
//   mode      input from the PC                          leaves it
//   command   echoed (E1); "AT..." lines run at CR       ATD/ATA -> busy; ATO while connected ->
//   data busy      ignored (dialing or answering)             a connecting step -> data; a last
//   step -> command data      passed through to `data`; +++ watched      guarded +++ -> command;
//   carrier lost -> command
//
// DTR dropped hangs up whatever the mode; while DTR is low commands are ignored. DCD follows
// the connection, DSR and CTS are always on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace test_support {

// One thing the modem reports after a dial or answer, `after_ticks` after the step before it.
struct ModemStep {
  uint32_t after_ticks = 0;
  std::string text;       // the verbal result, "CONNECT 2400", "BUSY", ...
  bool connects = false;  // carrier comes up with it
};

class HayesModem : public pc::Peer {
 public:
  explicit HayesModem(int com_index = 0) : com_index_(com_index) {}

  // What dialing `number` (the text after ATD, with a leading T or P left off) gives. A number
  // without a script gives NO CARRIER.
  void OnDial(const std::string& number, std::vector<ModemStep> steps);
  // An incoming call: RING now and every six seconds, until the modem answers (ATA, or S0
  // rings with S0 set) with `answer`, or until `max_rings` rings went unanswered.
  void IncomingCall(pc::Machine& m, std::vector<ModemStep> answer, int max_rings = 10);
  // A result line reported now, unasked; with `connects` carrier comes up with it.
  void Report(pc::Machine& m, const std::string& text, bool connects = false);
  // Raw bytes to the PC, whatever the mode (host data once connected).
  void SendRaw(pc::Machine& m, const std::string& bytes);
  // The far end hangs up: NO CARRIER, carrier drops.
  void RemoteHangUp(pc::Machine& m);

  void Receive(pc::Machine& m, uint8_t byte) override;
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override;
  void Poll(pc::Machine& m) override;

  enum class Mode { kCommand, kBusy, kData };
  Mode mode() const { return mode_; }
  bool connected() const { return connected_; }
  bool dtr() const { return dtr_; }

  // What the test reads.
  std::string received;                      // every byte from the PC, in order
  std::vector<uint64_t> received_at_clocks;  // the machine clock when each arrived
  std::vector<std::string> commands;         // each command line, the text after AT
  std::string data;                          // bytes passed through in data mode
  int dtr_drops = 0;
  int hang_ups = 0;  // calls ended, by ATH, DTR or the far end

  // Settings, as ATZ leaves them; a test may change them directly.
  bool echo = true, verbal = true, quiet = false;
  std::array<uint8_t, 32> s_registers = DefaultRegisters();
  static std::array<uint8_t, 32> DefaultRegisters();

 private:
  enum class Effect { kNone, kConnect, kHangUp, kCommandMode };
  struct Event {
    uint64_t due_clocks;
    std::string bytes;
    Effect effect;
  };

  void Schedule(uint64_t due_clocks, std::string bytes, Effect effect);
  void ScheduleResult(uint64_t due_clocks, const std::string& text, Effect effect);
  void ScheduleSteps(pc::Machine& m, const std::vector<ModemStep>& steps);
  void CommandByte(pc::Machine& m, uint8_t byte);
  void DataByte(pc::Machine& m, uint8_t byte);
  void RunLine(pc::Machine& m, const std::string& line);
  void Reset();
  void HangUp(pc::Machine& m);
  void SetCarrier(pc::Machine& m, bool on);
  uint64_t GuardClocks() const;

  int com_index_;
  Mode mode_ = Mode::kCommand;
  bool connected_ = false;
  bool dtr_ = false;
  std::deque<Event> events_;
  std::map<std::string, std::vector<ModemStep>> dial_scripts_;
  // Command-line collection: `seen_a_` after an 'A', `in_line_` after "AT".
  bool seen_a_ = false, in_line_ = false;
  std::string line_;
  // An incoming call.
  bool ringing_ = false;
  int rings_ = 0, max_rings_ = 0;
  uint64_t next_ring_clocks_ = 0;
  std::vector<ModemStep> answer_;
  // The escape: pluses counted after a guard time of silence.
  int pluses_ = 0;
  uint64_t last_data_clocks_ = 0, last_plus_clocks_ = 0;
};

}  // namespace test_support
