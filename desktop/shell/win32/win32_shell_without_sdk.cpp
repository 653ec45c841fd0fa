// Stands in for the Windows web-view backend until it exists: the program
// links, carries its resources and starts, and its run ends at once with an
// error that the entry reports.
#include "shell.h"

namespace shell {

Error run(const Options&) { return "webové zobrazení pro Windows zatím chybí"; }

}  // namespace shell
