// The item tables of the four pull-downs, filled with the operations of every subsystem.
#pragma once

namespace core {
struct Program;
}

namespace app {

// Fills the item tables of every pull-down. Called once at start-up, before anything draws.
void InitMenuTables(core::Program& p);

}  // namespace app
