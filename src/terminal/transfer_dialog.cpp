#include "terminal/transfer_dialog.h"

#include "core/program.h"
#include "ui/menu.h"

namespace terminal {

bool ReceiveFileDialog(core::Program& p) { return ui::NotAvailableYet(p); }
bool TransmitFileDialog(core::Program& p) { return ui::NotAvailableYet(p); }

}  // namespace terminal
