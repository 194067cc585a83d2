#include "terminal/capture.h"

#include "core/program.h"
#include "ui/menu.h"

namespace terminal {

bool CaptureFile(core::Program& p) { return ui::NotAvailableYet(p); }
void AddCaptureByte(core::Program&, uint8_t) {}
void CloseCapture(core::Program&) {}

}  // namespace terminal
