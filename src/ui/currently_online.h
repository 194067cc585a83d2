// The "Currently Online" notice: what an action that needs an idle line shows when it is
// refused during a call. Toolkit level; it changes no link state.
#pragma once

namespace core {
struct Program;
}

namespace ui {

// Shows the notice with its two tones, waits 20 ticks and takes it down again. Cannot fail.
void ShowCurrentlyOnline(core::Program& p);

}  // namespace ui
