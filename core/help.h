// The program's help: HTML pages in the help folder beside the program.
#pragma once

#include <cstdint>

namespace core {

// Help context numbers.
enum HelpTopic : int32_t {
  HelpFileMenu = 101, HelpEditMenu = 102, HelpSearchMenu = 103, HelpAnalyseMenu = 104,
  HelpWindowMenu = 105, HelpHelpMenu = 106,
};

// Opens the help at the topic; returns 1 when shown, 0 when not found.
int32_t ShowHelpTopic(int32_t id);
void ShowHelpContents();
void CloseHelp();

// The graph tool is not part of this program: these do nothing.
inline void GraphShowData() {}
inline void GraphOpenFile() {}
inline void GraphDraw() {}
inline void GraphCtrlClick() {}
inline void GraphNew() {}

}  // namespace core
