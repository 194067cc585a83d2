// The commands of the directory's command line (Call, Edit, Add, Delete) and the bars that
// edit an entry's fields. Used by the dialog only; they change the file through call_dat.
#pragma once

namespace core {
struct Program;
}

namespace directory {

// Gives every bar record of the dialog its items, the carrier bar the carrier names of the
// settings as they are now, and the nested bars their slots. Called each time the dialog opens.
void BindBars(core::Program& p);

}  // namespace directory
