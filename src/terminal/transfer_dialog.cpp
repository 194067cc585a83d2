// The "File Receive" dialog: file name (found on the screen or typed), download directory and
// protocol, then the transfer in the download directory (made when it is missing; a directory
// that cannot be entered receives nothing); afterwards the start-up drive and directory are
// current again. The "File Send" dialog ("Transmit") in the same window: the names of the files
// to send, relative to the current directory, and the protocol, then the sender.
#include "terminal/transfer_dialog.h"

#include <array>
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "terminal/capture.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_receive.h"
#include "terminal/xmodem_send.h"
#include "terminal/zmodem.h"
#include "ui/bell.h"
#include "ui/choice_bar.h"
#include "ui/editor.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace terminal {

namespace {

constexpr uint8_t kDialogAttr = 0x07, kEnter = 0x0D;
constexpr int kNameRow = 9, kDirectoryRow = 10, kProtocolRow = 11, kValueColumn = 29;
constexpr int kValueCells = 33, kProtocolCells = 30;
constexpr int kPromptRow = 14, kPromptColumn = 23, kPromptCells = 40;
constexpr int kNameLength = kTransferNameBytes - 1;
constexpr int kDownloadDirBytes = 33;  // the setting; unterminated when full
constexpr int kTitleWordColumn = 10;
constexpr uint8_t kTitleEnd = 0xC6;  // ╞
constexpr int kSendNamesLength = kSendNamesBytes - 1;  // to column 65, inside the window

// DownloadDir as a terminated text.
using DirectoryText = std::array<char, kDownloadDirBytes + 1>;
DirectoryText DownloadDir(core::Program& p) {
  DirectoryText text{};
  std::memcpy(text.data(), core::ConfigText(p, core::config_field::kDownloadDir),
              kDownloadDirBytes);
  return text;
}

void PutAt(core::Program& p, int row, int column, const char* text, int cells) {
  p.screen.OutputOffset = uint16_t(row * 160 + column * 2);
  ui::PutPadded(p, text, cells);
}

void ShowName(core::Program& p) {
  PutAt(p, kNameRow, kValueColumn, p.terminal.transfer.TransferName.data(), kValueCells);
}
void ShowDirectory(core::Program& p) {
  PutAt(p, kDirectoryRow, kValueColumn, DownloadDir(p).data(), kValueCells);
}
void ShowProtocol(core::Program& p) {
  PutAt(p, kProtocolRow, kValueColumn, ChosenProtocolName(p), kProtocolCells);
}

// The word after "File " in the title of a hidden window, then its end mark.
void SetTitleWord(core::Program& p, ui::WindowId id, const char* word) {
  ui::PopupWindow w = ui::Window(p, id);
  // Where the word now shown ends, and the frame's line after it: a shorter word leaves the
  // rest of the longer one to the frame.
  int old_end = kTitleWordColumn;
  while (old_end + 1 < w.width() && *w.cell(0, old_end) != kTitleEnd) ++old_end;
  const uint8_t frame = old_end + 1 < w.width() ? *w.cell(0, old_end + 1) : kTitleEnd;
  int column = kTitleWordColumn;
  for (; *word != 0 && column + 2 < w.width(); ++word) *w.cell(0, column++) = uint8_t(*word);
  *w.cell(0, column++) = ' ';
  *w.cell(0, column) = kTitleEnd;
  while (++column <= old_end && column + 1 < w.width()) *w.cell(0, column) = frame;
}

// The field editor on an empty field; the setting changes only on Enter.
bool EditEmpty(core::Program& p, int row, char* edited, int max_length) {
  edited[0] = 0;
  return !ui::EditFieldAt(p, row, kValueColumn, edited, max_length, kDialogAttr);
}

bool GoItem(core::Program&, const char*, int) {
  return true;
}

bool ProtocolItem(core::Program& p, const char* text, int argument) {
  (void)RunProtocolBar(p, text, argument);
  ShowProtocol(p);
  p.terminal.dialog.options_bar.selected = 0;
  return false;
}

bool FilenameItem(core::Program& p, const char*, int) {
  std::array<char, kTransferNameBytes> edited{};
  if (EditEmpty(p, kNameRow, edited.data(), kNameLength)) p.terminal.transfer.TransferName = edited;
  ShowName(p);
  p.terminal.dialog.options_bar.selected = 0;
  return false;
}

bool DirectoryItem(core::Program& p, const char*, int) {
  DirectoryText edited{};
  if (EditEmpty(p, kDirectoryRow, edited.data(), kDownloadDirBytes)) {
    std::memcpy(core::ConfigText(p, core::config_field::kDownloadDir), edited.data(),
                kDownloadDirBytes);
  }
  ShowDirectory(p);
  p.terminal.dialog.options_bar.selected = 0;
  return false;
}

constexpr std::array<ui::ChoiceBarItem, 4> kOptionsItems = {{{"Go", GoItem, 0},
                                                             {"Protocol", ProtocolItem, 0},
                                                             {"Filename", FilenameItem, 0},
                                                             {"Directory", DirectoryItem, 0}}};

// Steps to the end of the options bar; false when the user cancelled.
bool ChooseTransfer(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  std::array<char, kTransferNameBytes> found{};
  if (FindNameOnScreen(p, found.data())) {
    x.TransferName = found;
  } else {
    x.TransferName.fill(0);
    p.screen.OutputAttr = kDialogAttr;
    ui::FillBlank(p, uint16_t(kDirectoryRow * 160 + kValueColumn * 2), kValueCells);
    ui::FillBlank(p, uint16_t(kProtocolRow * 160 + kValueColumn * 2), kValueCells);
    PutAt(p, kPromptRow, kPromptColumn, "Enter Filename, Press ESC to Abort", kPromptCells);
    if (ui::EditFieldAt(p, kNameRow, kValueColumn, x.TransferName.data(), kNameLength,
                        kDialogAttr)) {
      return false;
    }
  }
  ShowName(p);
  ShowDirectory(p);
  PrepareProtocolBars(p);
  ShowProtocol(p);
  p.terminal.dialog.options_bar = {&ui::kReceiveOptionsBar, 0, kOptionsItems};
  return ui::ChoiceBar(p, p.terminal.dialog.options_bar).key == kEnter;
}

void SelectDriveOf(core::Program& p, const char* path) {
  if (path[1] != ':') return;
  const uint8_t letter = ui::UpperChar(uint8_t(path[0]));
  if (letter >= 'A' && letter <= 'Z') (void)pc::DosSelectDrive(p.pc, uint8_t(letter - 'A'));
}

void EnterStartDir(core::Program& p) {
  const char* start = p.start.StartDir.data();
  SelectDriveOf(p, start);
  (void)pc::DosChangeDirectory(p.pc, start);
}

// The transfer itself, in the download directory: nothing is received anywhere else, so a
// directory that cannot be entered ends it before the sender is answered.
void ReceiveInDownloadDir(core::Program& p) {
  const DownloadDirEntry entry = EnterDownloadDir(p);
  if (entry == DownloadDirEntry::kCannotEnter) {
    SendCancel(p);
    ShowNotice(p, "Cannot enter download directory");
    return;
  }
  TransferState& x = p.terminal.transfer;
  x.receiving = true;
  if (entry == DownloadDirEntry::kCreated) ShowNotice(p, "Download directory created");
  SetTransferProtocol(p, core::ConfigByte(p, core::config_field::kProtocol));
  if (ZmodemChosen(p)) {
    (void)ZmodemReceiveWithProgress(p);
  } else if (x.AsciiMode) {
    if (!ReceiveAscii(p)) ShowNotice(p, FailureText(x.failure));
  } else {
    (void)ReceiveWithProgress(p);
  }
  x.receiving = false;
}

// --- File Send ------------------------------------------------------------------------------

char* SendNames(core::Program& p) {
  return p.terminal.dialog.send_names.data();
}

void ShowSendNames(core::Program& p) {
  PutAt(p, kNameRow, kValueColumn, SendNames(p), kSendNamesLength);
}

// The names are resolved against the current directory: the Directory line shows it.
void ShowCurrentDirectory(core::Program& p) {
  std::array<char, 67> dir{};
  (void)ui::CurrentDirectory(p, 0, dir.data());
  PutAt(p, kDirectoryRow, kValueColumn, dir.data(), kSendNamesLength);
}

// The names offered as they were last; the setting changes only on Enter.
bool SendNamesItem(core::Program& p, const char*, int) {
  std::array<char, kSendNamesBytes> edited = p.terminal.dialog.send_names;
  if (!ui::EditFieldAt(p, kNameRow, kValueColumn, edited.data(), kSendNamesLength, kDialogAttr)) {
    p.terminal.dialog.send_names = edited;
  }
  ShowSendNames(p);
  p.terminal.dialog.options_bar.selected = 0;
  return false;
}

constexpr std::array<ui::ChoiceBarItem, 3> kSendOptionsItems = {
    {{"Go", GoItem, 0}, {"Protocol", ProtocolItem, 0}, {"Filename", SendNamesItem, 0}}};

// The names (typed first, starting from the last ones), then the options bar; false when the
// user cancelled.
bool ChooseSend(core::Program& p) {
  p.screen.OutputAttr = kDialogAttr;
  p.terminal.dialog.send_names.back() = 0;
  ShowCurrentDirectory(p);
  ui::FillBlank(p, uint16_t(kProtocolRow * 160 + kValueColumn * 2), kValueCells);
  PutAt(p, kPromptRow, kPromptColumn, "Enter Filename(s), Press ESC to Abort", kPromptCells);
  std::array<char, kSendNamesBytes> edited = p.terminal.dialog.send_names;
  if (ui::EditFieldAt(p, kNameRow, kValueColumn, edited.data(), kSendNamesLength, kDialogAttr)) {
    return false;
  }
  p.terminal.dialog.send_names = edited;
  ShowSendNames(p);
  PrepareProtocolBars(p);
  ShowProtocol(p);
  p.terminal.dialog.options_bar = {&ui::kReceiveOptionsBar, 0, kSendOptionsItems};
  return ui::ChoiceBar(p, p.terminal.dialog.options_bar).key == kEnter;
}

// The sender of the protocol chosen, on the names as typed.
void SendChosen(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  const uint8_t protocol = core::ConfigByte(p, core::config_field::kProtocol);
  const char* names = SendNames(p);
  x.sending = true;
  if (ZmodemChosen(p)) {
    (void)ZmodemSendWithProgress(p, names);
  } else if (protocol == 0) {
    if (!SendAscii(p, names)) ShowNotice(p, FailureText(x.failure));
  } else {
    (void)SendWithProgress(p, protocol, names);
  }
  x.sending = false;
}

void RunSendDialog(core::Program& p) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  FlushCapture(p);  // the senders read the files through the capture's buffer
  SetTitleWord(p, ui::WindowId::ReceiveWindow, "Send");
  SetTitleWord(p, ui::WindowId::BlockProgressWindow, "Send");
  ui::OpenWindow(p, ui::WindowId::ReceiveWindow);
  const bool go = ChooseSend(p);
  ui::CloseWindow(p, ui::WindowId::ReceiveWindow);
  if (go) {
    SendChosen(p);
  } else {
    SendCancel(p);  // a receiver already asking gives up
  }
  pc::Cli(p.pc);
  p.ticks.TransferTimerOn = 0;
  pc::Sti(p.pc);
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

void RunReceiveDialog(core::Program& p) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  FlushCapture(p);
  SetTitleWord(p, ui::WindowId::ReceiveWindow, "Receive");
  SetTitleWord(p, ui::WindowId::BlockProgressWindow, "Receive");
  ui::OpenWindow(p, ui::WindowId::ReceiveWindow);
  p.screen.OutputAttr = kDialogAttr;
  const bool go = ChooseTransfer(p);
  ui::CloseWindow(p, ui::WindowId::ReceiveWindow);
  if (!go) {
    SendCancel(p);
  } else {
    ReceiveInDownloadDir(p);
  }
  EnterStartDir(p);
  pc::Cli(p.pc);
  p.ticks.TransferTimerOn = 0;
  pc::Sti(p.pc);
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

}  // namespace

DownloadDirEntry EnterDownloadDir(core::Program& p) {
  const DirectoryText dir = DownloadDir(p);
  if (dir[0] == 0) return DownloadDirEntry::kCannotEnter;  // names no directory at all
  SelectDriveOf(p, dir.data());
  if (pc::DosChangeDirectory(p.pc, dir.data()) == 0) return DownloadDirEntry::kEntered;
  if (pc::DosMakeDirectory(p.pc, dir.data()) != 0) return DownloadDirEntry::kCannotEnter;
  return pc::DosChangeDirectory(p.pc, dir.data()) == 0 ? DownloadDirEntry::kCreated
                                                       : DownloadDirEntry::kCannotEnter;
}

bool EndReceiveForExit(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  if (!x.receiving && !x.sending) return false;
  if (x.open_file == OpenReceive::kAscii && x.BufferFill != 0) {
    uint16_t done = 0;
    (void)pc::DosWrite(p.pc, x.TransferHandle, x.TransferBuffer.data(), x.BufferFill, done);
  }
  if (x.open_file != OpenReceive::kNone) (void)pc::DosClose(p.pc, x.TransferHandle);
  if (x.open_file == OpenReceive::kXmodem) (void)pc::DosDelete(p.pc, x.TransferName.data());
  x.open_file = OpenReceive::kNone;
  x.BufferFill = 0;
  x.receiving = false;
  x.sending = false;
  EnterStartDir(p);
  return true;
}

bool ReceiveFileDialog(core::Program& p) {
  RunReceiveDialog(p);
  return true;
}

bool TransmitFileDialog(core::Program& p) {
  RunSendDialog(p);
  return true;
}

}  // namespace terminal

namespace terminal {

void SetTransferTitles(core::Program& p, const char* word) {
  SetTitleWord(p, ui::WindowId::ReceiveWindow, word);
  SetTitleWord(p, ui::WindowId::BlockProgressWindow, word);
}

void ReturnToStartDir(core::Program& p) {
  EnterStartDir(p);
}

}  // namespace terminal
