// The program's help: HTML pages in the help folder beside the program.
#pragma once

#include <cstdint>

namespace core {

// Help context numbers: every topic a window or dialog asks the help for.
// Each has a line in the help folder's topics.map.
enum HelpTopic : int32_t {
  HelpFileMenu = 101, HelpEditMenu = 102, HelpSearchMenu = 103, HelpAnalyseMenu = 104,
  HelpWindowMenu = 105, HelpHelpMenu = 106,
  HelpLogin = 150,
  HelpSingleCompound = 201, HelpSingleProperty = 202, HelpSingleReference = 203,
  HelpCompoundList = 204, HelpPropertyList = 205, HelpReferenceList = 206, HelpPairList = 207,
  HelpRegistrySearch = 301, HelpCompoundSearch = 302, HelpStructureDrawing = 303,
  HelpPropertySearch = 304, HelpReferenceSearch = 305,
  HelpAtomAttributes = 320, HelpBondAttributes = 321,
  HelpCompareElements = 400, HelpCompareNames = 401,
  HelpRotate = 501,
  HelpUnitConverter = 601, HelpCreate = 602, HelpCompoundEditor = 603, HelpPropertyEditor = 604,
  HelpReferenceEditor = 605, HelpStructureEditor = 606, HelpMixtureEditor = 607,
  HelpPropertyDefinitions = 610, HelpUserDefinitions = 611, HelpMakeRegistryNumbers = 613,
  HelpRemoveRegistryNumbers = 614, HelpPeriodicTable = 615, HelpModifyProperties = 616,
  HelpExport = 621, HelpSortCompounds = 631, HelpSortProperties = 632, HelpSortReferences = 633,
};

inline constexpr HelpTopic AllHelpTopics[] = {
    HelpFileMenu, HelpEditMenu, HelpSearchMenu, HelpAnalyseMenu, HelpWindowMenu, HelpHelpMenu,
    HelpLogin, HelpSingleCompound, HelpSingleProperty, HelpSingleReference, HelpCompoundList,
    HelpPropertyList, HelpReferenceList, HelpPairList, HelpRegistrySearch, HelpCompoundSearch,
    HelpStructureDrawing, HelpPropertySearch, HelpReferenceSearch, HelpAtomAttributes,
    HelpBondAttributes, HelpCompareElements, HelpCompareNames, HelpRotate, HelpUnitConverter,
    HelpCreate, HelpCompoundEditor, HelpPropertyEditor, HelpReferenceEditor, HelpStructureEditor,
    HelpMixtureEditor, HelpPropertyDefinitions, HelpUserDefinitions, HelpMakeRegistryNumbers,
    HelpRemoveRegistryNumbers, HelpPeriodicTable, HelpModifyProperties, HelpExport,
    HelpSortCompounds, HelpSortProperties, HelpSortReferences,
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
