// kvw: chooses drive C:, builds the PC and the program over the user's terminal and runs it. A
// port whose wire is "demo" gets the demo host, read from kvw-host.conf on drive C:, as its
// far end.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/program.h"
#include "host/demo_peer.h"
#include "pc/home_dir.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/terminal_console.h"
#include "pc/window_console.h"

int main(int argc, char** argv) {
  pc::Machine m;
  const pc::ParseResult parsed = pc::ParseCommandLine(argc, argv, m.options);
  if (parsed.show_help) {
    std::fputs(pc::UsageText(), stdout);
    return 0;
  }
  if (!parsed.ok) {
    std::fprintf(stderr, "kvw: %s\n", parsed.error.c_str());
    return 2;
  }
  std::string error;
  // Drive C: is the directory the user names, else the current one when it already holds the
  // program's settings or help file (build/home, or wherever kvw was run before), else the
  // per-user home, made from the shipped files on the first run.
  const pc::HomeRule home_rule{"kvw",
                               {"KVW.CNF", "KVW.hlp"},
                               {"kvw-host.conf", "Modem.Pbk"},
                               {"KVW.CNF", "KVW.hlp", "Call.Dat", "KVW.LOG", "Modem.Pbk", "*.MDM"}};
  pc::StartDirectory start;
  if (!pc::ChooseStartDirectory(m.options, home_rule, pc::FindShippedFiles(home_rule.name), start,
                                error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& note : start.notes) std::fprintf(stderr, "kvw: %s\n", note.c_str());
  // A start directory that cannot be written would keep the dialing directory from opening:
  // C: is then a copy of its program files for this run, and nothing of the run is kept.
  struct Scratch {
    std::string dir;
    ~Scratch() { pc::RemoveScratchCopy(dir); }
  } scratch;
  std::string drive_c = start.dir;
  std::error_code ec;
  if (std::filesystem::is_directory(start.dir, ec) && !pc::DirectoryWritable(start.dir)) {
    scratch.dir = pc::MakeScratchCopy(start.dir, home_rule);
    if (!scratch.dir.empty()) drive_c = scratch.dir;
    const char* copy = " (drive C: is a copy of its program files for this run)";
    std::fprintf(stderr,
                 "kvw: %s cannot be written, so the settings, the dialing directory and the call "
                 "log will not be kept%s.\n",
                 start.dir.c_str(), scratch.dir.empty() ? "" : copy);
  }
  auto named_c = std::find_if(m.options.drives.begin(), m.options.drives.end(),
                              [](const auto& drive) { return (drive.first & ~0x20) == 'C'; });
  if (named_c != m.options.drives.end()) {
    named_c->second = drive_c;
  } else {
    m.options.drives.emplace_back('C', drive_c);
  }
  demohost::HostSettings host_settings;
  bool any_demo = false;
  for (const std::string& wire : m.options.com_wires) any_demo = any_demo || wire == "demo";
  if (any_demo &&
      !demohost::ReadHostSettings(start.dir + "/kvw-host.conf", host_settings, error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 2;
  }
  if (m.options.window) {
    m.console = std::make_unique<pc::WindowConsole>();
  } else {
    m.console = std::make_unique<pc::TerminalConsole>();
  }
  if (!pc::Boot(m, error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<demohost::DemoPeer>> demo_hosts;
  for (int i = 0; i < int(m.options.com_wires.size()); ++i) {
    if (m.options.com_wires[size_t(i)] != "demo") continue;
    demo_hosts.push_back(std::make_unique<demohost::DemoPeer>(i, host_settings));
    pc::AttachPeer(m, i, demo_hosts.back().get());
  }
  bool console_open = m.console->Open(m, error);
  if (!console_open && m.options.window) {
    // No display, or no usable font: the PC is shown in the terminal instead.
    if (!error.empty() && error.back() == '.') error.pop_back();
    std::fprintf(stderr, "kvw: %s; the PC is shown in this terminal instead.\n", error.c_str());
    m.console = std::make_unique<pc::TerminalConsole>();
    console_open = m.console->Open(m, error);
  } else if (console_open && m.options.window) {
    const std::string& note = static_cast<pc::WindowConsole&>(*m.console).AudioNote();
    if (!note.empty()) std::fprintf(stderr, "kvw: %s\n", note.c_str());
  }
  if (!console_open) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  auto program = app::NewProgram(m);
  return pc::Run(m, app::ProgramEntry, program.get());
}
