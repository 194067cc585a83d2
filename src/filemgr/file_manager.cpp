// The file manager's frame: the conversation with the host opened and closed around the
// window, the footer and the command bar. The commands do the rest.
#include "filemgr/file_manager.h"

#include "core/program.h"
#include "filemgr/commands.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_lines.h"
#include "filemgr/fm_output.h"
#include "ui/choice_bar.h"
#include "ui/screen.h"

namespace filemgr {

namespace {

constexpr uint8_t kEscKey = 0x1B;

constexpr ui::ChoiceBarItem kCommandItems[] = {
    {"Copy", CopyCommand, 0},   {"Dir", DirCommand, 0},    {"driVe", DriveCommand, 0},
    {"cHdir", ChdirCommand, 0}, {"Type", TypeCommand, 0},  {"Mkdir", MkdirCommand, 0},
    {"deL", DeleteCommand, 0},  {"Ren", RenameCommand, 0},
};
constexpr ui::ChoiceBarItem kCopyOnlyItems[] = {{"Copy", CopyCommand, 0}};

}  // namespace

bool OpenFileManager(core::Program& p) {
  FileManagerState& fm = p.fm;
  fm.commands_bar.items = kCommandItems;
  fm.copy_only_bar.items = kCopyOnlyItems;

  OpenConversation(p);
  p.bars.FileManagerOpen = 0xFF;
  p.screen.OutputAttr = kFmAttr;
  ui::OpenWindow(p, ui::WindowId::SelectFooterWindow);
  ui::OpenWindow(p, ui::WindowId::FileTransferWindow);
  fm.ReplyLost = 0;
  fm.ReplyOwed = 0;  // a new conversation owes nothing
  RefreshLocalLine(p);
  RefreshHostLine(p);

  for (;;) {
    ui::ChoiceBarRecord& bar = p.call.HostCopyOnly != 0 ? fm.copy_only_bar : fm.commands_bar;
    const ui::ChoiceBarResult result = ui::ChoiceBar(p, bar);
    if (result.key == kEscKey && !result.left_up_down) break;
  }

  CloseConversation(p);
  ui::CloseWindow(p, ui::WindowId::FileTransferWindow);
  ui::CloseWindow(p, ui::WindowId::SelectFooterWindow);
  p.bars.FileManagerOpen = 0;
  return true;
}

}  // namespace filemgr
