// The protocol bars of the File Receive dialog: the normal line offers the protocols that
// acknowledge every block; a reliable (error-correcting) link adds the streaming ones.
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

bool ChooseProtocol(core::Program& p, const char*, int argument) {
  core::ConfigByte(p, core::config_field::kProtocol) = uint8_t(argument);
  return true;
}

bool RunBatchBar(core::Program& p, const char*, int) {
  return ui::ChoiceBar(p, p.terminal.dialog.batch_bar).key == 0x0D;
}

constexpr std::array<ui::ChoiceBarItem, 5> kProtocolItems = {{{"ASCII", ChooseProtocol, 0},
                                                              {"Xmodem", ChooseProtocol, 1},
                                                              {"Crc/Xmodem", ChooseProtocol, 2},
                                                              {"Ymodem", ChooseProtocol, 3},
                                                              {"Batch/Ymodem", ChooseProtocol, 4}}};
constexpr std::array<ui::ChoiceBarItem, 6> kReliableItems = {{{"Ymodem/G", ChooseProtocol, 5},
                                                              {"ASCII", ChooseProtocol, 0},
                                                              {"Xmodem", ChooseProtocol, 1},
                                                              {"Crc/Xmodem", ChooseProtocol, 2},
                                                              {"Ymodem", ChooseProtocol, 3},
                                                              {"Batch", RunBatchBar, 0}}};
constexpr std::array<ui::ChoiceBarItem, 2> kBatchItems = {
    {{"Batch/Ymodem", ChooseProtocol, 4}, {"Batch/Ymodem/G", ChooseProtocol, 6}}};

}  // namespace

const char* ProtocolName(uint8_t protocol_index) {
  return kProtocolNames[protocol_index < kProtocolNames.size() ? protocol_index : 6];
}

void PrepareProtocolBars(core::Program& p) {
  TransferDialogState& d = p.terminal.dialog;
  d.protocol_bar = {&kProtocolBar, 0, kProtocolItems};
  d.reliable_protocol_bar = {&kReliableProtocolBar, 0, kReliableItems};
  d.batch_bar = {&kBatchBar, 0, kBatchItems};
  uint8_t& index = core::ConfigByte(p, core::config_field::kProtocol);
  if (index > 6) index = 2;
  if (p.call.ReliableLink != 0) {
    if (index <= 4) index = 5;
    // "Ymodem/G" is the first item; "Batch/Ymodem/G" is behind "Batch".
    d.reliable_protocol_bar.selected = index == 6 ? 5 : 0;
    d.batch_bar.selected = index == 6 ? 1 : 0;
  } else {
    if (index == 5 || index == 6) index = uint8_t(index - 2);
    d.protocol_bar.selected = index;
  }
}

bool RunProtocolBar(core::Program& p, const char*, int) {
  TransferDialogState& d = p.terminal.dialog;
  (void)ui::ChoiceBar(p, p.call.ReliableLink != 0 ? d.reliable_protocol_bar : d.protocol_bar);
  return false;
}

}  // namespace terminal
