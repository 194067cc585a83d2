// kvw: builds the PC and the program over the user's terminal and runs it. A port whose wire
// is "demo" gets the demo host, read from kvw-host.conf in the start directory, as its far end.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/program.h"
#include "host/demo_peer.h"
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
  demohost::HostSettings host_settings;
  bool any_demo = false;
  for (const std::string& wire : m.options.com_wires) any_demo = any_demo || wire == "demo";
  if (any_demo && !demohost::ReadHostSettings("kvw-host.conf", host_settings, error)) {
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
  if (!m.console->Open(m, error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  auto program = app::NewProgram(m);
  return pc::Run(m, app::ProgramEntry, program.get());
}
