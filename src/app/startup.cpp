// Start-up, in the order the program depends on: environment and command tail first, the
// interrupt handlers that make Ctrl-C and critical errors harmless, the window images and the
// settings, the memory handed back to DOS, then the screen, the timer and the line.
#include "app/startup.h"

#include <cstring>

#include "app/exit.h"
#include "app/hotkeys.h"
#include "app/link_control.h"
#include "app/main_loop.h"
#include "app/menu_tables.h"
#include "aux/call_log.h"
#include "aux/viewer.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/com_port.h"
#include "serial/driver_file.h"
#include "serial/modem.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace app {

namespace {

// Paragraphs the program keeps when it gives the rest of its memory back to DOS.
constexpr uint16_t kProgramParagraphs = 0x1000 + 0xC4A;

// The value of COMSPEC from the environment block, into ShellPath. The block is a list of
// NAME=value strings ended by an empty one; a block without that end is read no further
// than the 32 KB DOS allows an environment.
void FindComspec(core::Program& p) {
  const uint16_t env = pc::PeekWord(p.pc, p.start.PspSegment, 0x2C);
  constexpr uint32_t kEnvironmentLimit = 0x8000;
  constexpr char kName[] = "COMSPEC=";
  auto at = [&](uint32_t offset) { return char(pc::Peek(p.pc, env, uint16_t(offset))); };
  uint32_t offset = 0;
  while (offset < kEnvironmentLimit && at(offset) != 0) {
    uint32_t end = offset;
    while (end < kEnvironmentLimit && at(end) != 0) ++end;
    uint32_t matched = 0;
    while (matched < 8 && offset + matched < end && at(offset + matched) == kName[matched])
      ++matched;
    if (matched == 8) {
      auto& path = p.start.ShellPath;
      size_t n = 0;
      for (uint32_t i = offset + 8; i < end && n + 1 < path.size(); ++i) path[n++] = at(i);
      path[n] = 0;
      return;
    }
    offset = end + 1;
  }
}

// CommandName from the command tail: blanks and tabs skipped, upper case, at most 44.
void ReadCommandTail(core::Program& p) {
  const uint16_t psp = p.start.PspSegment;
  uint16_t at = 0x81;
  while (at < 0x100 && (pc::Peek(p.pc, psp, at) == ' ' || pc::Peek(p.pc, psp, at) == '\t')) ++at;
  auto& name = p.start.CommandName;
  size_t n = 0;
  while (at < 0x100 && n < name.size() - 1) {
    const uint8_t ch = pc::Peek(p.pc, psp, at++);
    if (ch == '\r') break;
    name[n++] = char(ui::UpperChar(ch));
  }
  name[n] = 0;
}

void QuitOnSignal(void* context) {
  ExitProgramNow(*static_cast<core::Program*>(context));
}

}  // namespace

void IgnoreBreak(void*, pc::Machine&, pc::Regs&) {}

void FailCriticalError(void*, pc::Machine&, pc::Regs& regs) {
  regs.set_al(3);
}

void InstallHooks(core::Program& p) {
  p.hooks.link_reset = LinkReset;
  p.hooks.log_connect = aux::LogConnect;
  p.hooks.log_transfer = aux::LogTransfer;
}

std::unique_ptr<core::Program> NewProgram(pc::Machine& m) {
  // Braces, not make_unique: clang 14 has no parenthesised aggregate initialisation.
  std::unique_ptr<core::Program> p(new core::Program{m});
  InstallHooks(*p);
  return p;
}

void StartUp(core::Program& p) {
  InstallHooks(p);
  p.start.PspSegment = pc::DosGetPsp(p.pc);
  FindComspec(p);
  ReadCommandTail(p);
  p.start.saved_critical_error = pc::DosGetVector(p.pc, 0x24);
  p.start.saved_ctrl_c = pc::DosGetVector(p.pc, 0x23);
  p.start.saved_ctrl_break = pc::DosGetVector(p.pc, 0x1B);
  pc::DosSetVector(p.pc, 0x24, pc::Vector{FailCriticalError, &p});
  pc::DosSetVector(p.pc, 0x23, pc::Vector{IgnoreBreak, &p});
  pc::DosSetVector(p.pc, 0x1B, pc::Vector{IgnoreBreak, &p});
  aux::LoadHelpIndex(p);
  ui::ExpandAllTemplates(p);
  app::InitMenuTables(p);
  if (core::LoadConfig(p)) serial::LoadDriver(p);
  uint16_t largest = 0;
  (void)pc::DosResize(p.pc, p.start.PspSegment, kProgramParagraphs, largest);
  ui::VideoSetup(p);
  InstallTickHandler(p);
  p.pc.quit_hook = QuitOnSignal;
  p.pc.quit_context = &p;
  ui::ClearDesktop(p);
  p.call.HostVideoMode = 3;
  ui::ShowKeyboardMode(p);
  ui::ShowFrame(p, true);
  serial::OpenPort(p);
  serial::SetDefaultLineSettings(p);
  serial::InitModem(p);
  pc::VideoSetCursor(p.pc, 0xFF, 0xFF);
  ui::ShowBellMode(p);
  if (p.start.CommandName[0] != 0) CallFromMenu(p, p.start.CommandName.data());
}

void ProgramEntry(void* context) {
  core::Program& p = *static_cast<core::Program*>(context);
  StartUp(p);
  MainLoop(p);
}

}  // namespace app
