// The two ways into the viewer: a help topic from the Help pull-down, and "View a File" with
// its name prompt and its "File Not Found" window. Each shows HelpWindow over the screen and
// puts everything back as it was when ESC ends the view.
#include "aux/viewer.h"

#include "core/program.h"
#include "terminal/capture.h"
#include "ui/bell.h"
#include "ui/editor.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace aux {

namespace {

constexpr int kNameRow = 9, kNameColumn = 24;
constexpr uint8_t kNameAttr = 0x07;

// The window, its two tones, any key.
void FileNotFound(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::FileNotFoundWindow);
  ui::Tone(p, 1000, 200);
  ui::Tone(p, 300, 300);
  (void)pc::KeyRead(p.pc);
  ui::CloseWindow(p, ui::WindowId::FileNotFoundWindow);
}

// Shows HelpWindow under `title` around the paging loop. The transfer buffer is the viewer's
// until the loop ends.
void ShowInHelpWindow(core::Program& p, const char* title) {
  ui::SetWindowTitle(p, ui::WindowId::HelpWindow, title);
  ui::OpenWindow(p, ui::WindowId::HelpWindow);
  terminal::FlushCapture(p);
  ViewText(p);
  ui::CloseWindow(p, ui::WindowId::HelpWindow);
}

}  // namespace

bool ShowHelpTopic(core::Program& p, int index) {
  ViewerState& v = p.viewer;
  if (!v.help_open || index < 0 || index >= v.topic_count) return true;
  v.TextStart = v.help_text_start;
  v.ReadPos = v.HelpTopicOffsets[size_t(index)];
  v.ViewHandle = v.HelpHandle;
  ShowInHelpWindow(p, "Help");
  return true;
}

bool ViewFile(core::Program& p) {
  ViewerState& v = p.viewer;
  v.ViewFileName.fill(0);
  ui::OpenWindow(p, ui::WindowId::ViewFileWindow);
  const bool cancelled = ui::EditFieldAt(p, kNameRow, kNameColumn, v.ViewFileName.data(),
                                         kViewFileNameChars, kNameAttr);
  ui::CloseWindow(p, ui::WindowId::ViewFileWindow);
  if (cancelled) return true;
  ui::TrimLeading(v.ViewFileName.data());
  v.TextStart = 0;
  v.ReadPos = 0;
  if (pc::DosOpen(p.pc, v.ViewFileName.data(), 0, v.ViewHandle) != 0) {
    FileNotFound(p);
    return true;
  }
  ShowInHelpWindow(p, "View");
  (void)pc::DosClose(p.pc, v.ViewHandle);
  return true;
}

}  // namespace aux
