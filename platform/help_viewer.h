// The help window: HTML pages of a help folder, shown passively (no
// scripts, no links leaving the folder).  A file "topics.map" in the folder
// maps topic numbers to pages, one "number page" pair a line; topic 0 and
// numbers without a page show "index.html".
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace platform {

// The page of a topic, relative to the folder; empty when the folder has no
// page for it and no index.
QString HelpPageFor(const QString& helpFolder, int32_t topic);

// Shows the help window at the topic's page.  Returns 1 when shown, 0 when
// the help folder or its page cannot be found.
int32_t ShowHelpWindow(QWidget* owner, const QString& helpFolder, int32_t topic);

// Shows one page of a folder (a database's own help page).
int32_t ShowHelpPage(QWidget* owner, const QString& folder, const QString& page);

// Closes the help window when it is open.
void CloseHelpWindow();

// The page shown now (tests); empty without a help window.
QString ShownHelpPage();

}  // namespace platform
