// Printing of the data display window: compounds (single window, compound
// list, pair list), properties (property list, single properties) and
// references (reference list, single references), each on the printer the
// printing service prepared, with the layout rules they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace results {

class Display;

// The layout rules, in printer pixels.  y is the current print position; h
// the line unit (the height of "A" in the printer font).
namespace print_layout {
int32_t LineUnit();
// (w \ h + 1.5) x h rounded half to even, for the widest label width w.
int32_t LabelColumnWidth(int32_t widest, int32_t h);
// Rule 2: a heading with its rule; identification: the 1.5 h advance rounded.
void Heading(const std::string& text, int32_t& y, int32_t h, bool identification = false);
// Rule 3 and 4: a wrapped text from x to PrintRight, moved whole to a new page
// when it does not fit; y then advanced.
void WrappedText(const std::string& text, int32_t x, int32_t& y, int32_t h);
// Rule 6.
void LabelledLine(const std::string& label, const std::string& value, int32_t c, int32_t& y,
                  int32_t h);
// Rule 7: label and a text of two parts separated by Chr(127).
void ReferenceEntry(const std::string& label, const std::string& text, int32_t c, int32_t& y,
                    int32_t h);
// Rule 8.
void BlockEnd(int32_t& y, int32_t h);
// The label and value of each line of a reference's details text: lines end
// at the markup line break, label and value part at the line's first tab.
std::vector<std::pair<std::string, std::string>> DetailLines(const std::string& text);
}  // namespace print_layout

// Code 7 by kind, after InitPrinter succeeded.
void PrintCompounds(Display& w, bool list);
void PrintCompoundBlock(Display& w, int32_t compound, int16_t bits);
void PrintPropertyList(Display& w);
void PrintSingleProperties(Display& w);
void PrintReferenceList(Display& w);
// reference 0: the single reference window's command; above 0: that one
// reference block with RLFields inside the reference list's job.
void PrintSingleReferences(Display& w, int32_t reference);

}  // namespace results
