#include "aux/viewer.h"

#include "core/program.h"
#include "ui/menu.h"

namespace aux {

void LoadHelpIndex(core::Program&) {}
bool ViewAFile(core::Program& p) { return ui::NotAvailableYet(p); }

}  // namespace aux
