// The "Currently Online" notice. Only window swaps, tones and a tick delay.
#include "ui/currently_online.h"

#include "core/program.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace ui {

void ShowCurrentlyOnline(core::Program& p) {
  OpenWindow(p, WindowId::CurrentlyOnlineWindow);
  Tone(p, 1000, 200);
  Tone(p, 300, 300);
  TickDelay(p, 20);
  CloseWindow(p, WindowId::CurrentlyOnlineWindow);
}

}  // namespace ui
