#include "link/chat_window.h"

#include "core/program.h"

namespace hostlink {

void PaneOutput(core::Program&, uint8_t, Pane) {}
void MoveChatWindow(core::Program&, bool) {}
void ChatKey(core::Program&, uint16_t) {}

}  // namespace hostlink
