// The program's icon: a ring of six on a blue square, drawn at the sizes
// title bars, task bars and dialogs ask for.
#pragma once

#include <QIcon>

namespace core {

QIcon ProgramIcon();

}  // namespace core
