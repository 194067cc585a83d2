#include "filemgr/file_manager.h"

#include "core/program.h"
#include "ui/menu.h"

namespace filemgr {

bool OpenFileManager(core::Program& p) { return ui::NotAvailableYet(p); }

}  // namespace filemgr
