// The File-menu commands that show the administration dialogs: the property
// and user definitions, registry numbers, sort order and the reports.
#pragma once

namespace mainwin {

class Zethra;

void ConnectAdministrationCommands(Zethra* window);

}  // namespace mainwin
