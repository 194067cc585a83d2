// The protocol bars of the transfer dialogs: the normal line offers the protocols that
// acknowledge every block; a reliable (error-correcting) link adds the streaming ones. The
// batch protocols, Zmodem among them, are behind "Batch" on either line.
#include <array>

#include "core/config.h"
#include "core/program.h"
#include "terminal/transfer_parts.h"
#include "ui/choice_bar.h"

namespace terminal {

namespace {

constexpr ui::ChoiceBarHeader kProtocolBar{14, 54, 28, 4, 0x07};          // row 14 from 16
constexpr ui::ChoiceBarHeader kReliableProtocolBar{14, 54, 26, 2, 0x07};  // row 14 from 15
constexpr ui::ChoiceBarHeader kBatchBar{14, 54, 48, 22, 0x07};            // row 14 from 26

constexpr std::array<const char*, 7> kProtocolNames = {
    "ASCII", "Xmodem", "Crc/Xmodem", "Ymodem", "Batch/Ymodem", "Ymodem/G", "Batch/Ymodem/G"};

constexpr uint8_t kFlagOn = 0xFF;
constexpr int kZmodemItem = -1;

// A protocol of the seven goes into ProtocolIndex; Zmodem into its own byte, which leaves
// ProtocolIndex as it was.
bool ChooseProtocol(core::Program& p, const char*, int argument) {
  uint8_t& zmodem = core::ConfigByte(p, core::config_field::kZmodemChosen);
  zmodem = argument == kZmodemItem ? kFlagOn : 0;
  if (argument != kZmodemItem) core::ConfigByte(p, core::config_field::kProtocol) = uint8_t(argument);
  return true;
}

bool RunBatchBar(core::Program& p, const char*, int) {
  TransferDialogState& d = p.terminal.dialog;
  return ui::ChoiceBar(p, p.call.ReliableLink != 0 ? d.batch_bar : d.normal_batch_bar).key == 0x0D;
}

constexpr std::array<ui::ChoiceBarItem, 5> kProtocolItems = {{{"ASCII", ChooseProtocol, 0},
                                                              {"Xmodem", ChooseProtocol, 1},
                                                              {"Crc/Xmodem", ChooseProtocol, 2},
                                                              {"Ymodem", ChooseProtocol, 3},
                                                              {"Batch", RunBatchBar, 0}}};
constexpr std::array<ui::ChoiceBarItem, 6> kReliableItems = {{{"Ymodem/G", ChooseProtocol, 5},
                                                              {"ASCII", ChooseProtocol, 0},
                                                              {"Xmodem", ChooseProtocol, 1},
                                                              {"Crc/Xmodem", ChooseProtocol, 2},
                                                              {"Ymodem", ChooseProtocol, 3},
                                                              {"Batch", RunBatchBar, 0}}};
constexpr std::array<ui::ChoiceBarItem, 2> kNormalBatchItems = {
    {{"Batch/Ymodem", ChooseProtocol, 4}, {"Zmodem", ChooseProtocol, kZmodemItem}}};
constexpr std::array<ui::ChoiceBarItem, 3> kBatchItems = {{{"Batch/Ymodem", ChooseProtocol, 4},
                                                           {"Batch/Ymodem/G", ChooseProtocol, 6},
                                                           {"Zmodem", ChooseProtocol, kZmodemItem}}};
constexpr uint8_t kBatchItem = 4, kReliableBatchItem = 5;

}  // namespace

bool ZmodemChosen(core::Program& p) {
  return core::ConfigByte(p, core::config_field::kZmodemChosen) == kFlagOn;
}

const char* ChosenProtocolName(core::Program& p) {
  return ZmodemChosen(p) ? "Zmodem" : ProtocolName(core::ConfigByte(p, core::config_field::kProtocol));
}

const char* ProtocolName(uint8_t protocol_index) {
  return kProtocolNames[protocol_index < kProtocolNames.size() ? protocol_index : 6];
}

void PrepareProtocolBars(core::Program& p) {
  TransferDialogState& d = p.terminal.dialog;
  d.protocol_bar = {&kProtocolBar, 0, kProtocolItems};
  d.reliable_protocol_bar = {&kReliableProtocolBar, 0, kReliableItems};
  d.batch_bar = {&kBatchBar, 0, kBatchItems};
  d.normal_batch_bar = {&kBatchBar, 0, kNormalBatchItems};
  uint8_t& index = core::ConfigByte(p, core::config_field::kProtocol);
  if (index > 6) index = 2;
  if (ZmodemChosen(p)) {
    // Zmodem streams on either line: "Batch", then its item, whatever the line.
    d.protocol_bar.selected = kBatchItem;
    d.normal_batch_bar.selected = 1;
    d.reliable_protocol_bar.selected = kReliableBatchItem;
    d.batch_bar.selected = 2;
    return;
  }
  if (p.call.ReliableLink != 0) {
    if (index <= 4) index = 5;
    // "Ymodem/G" is the first item; "Batch/Ymodem/G" is behind "Batch".
    d.reliable_protocol_bar.selected = index == 6 ? kReliableBatchItem : 0;
    d.batch_bar.selected = index == 6 ? 1 : 0;
  } else {
    if (index == 5 || index == 6) index = uint8_t(index - 2);
    d.protocol_bar.selected = index;  // Batch/Ymodem (4) is behind "Batch", item 4
    d.normal_batch_bar.selected = 0;
  }
}

bool RunProtocolBar(core::Program& p, const char*, int) {
  TransferDialogState& d = p.terminal.dialog;
  (void)ui::ChoiceBar(p, p.call.ReliableLink != 0 ? d.reliable_protocol_bar : d.protocol_bar);
  return false;
}

}  // namespace terminal
