// A booted PC with the program built over it, for the core's tests.
#pragma once

#include <memory>

#include "app/startup.h"
#include "core/program.h"
#include "support/test_machine.h"

namespace core_test {

struct ProgramFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);

  // Lets `n` timer ticks pass through the machine.
  void RunTicks(uint64_t n) {
    const uint64_t target = t.m.ticks_delivered + n;
    while (t.m.ticks_delivered < target) pc::Idle(t.m);
  }
};

}  // namespace core_test
