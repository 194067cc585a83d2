#include "aux/dos_shell.h"

#include "core/program.h"
#include "ui/menu.h"

namespace aux {

bool DosShell(core::Program& p) { return ui::NotAvailableYet(p); }

}  // namespace aux
