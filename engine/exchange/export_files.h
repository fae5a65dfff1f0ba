// Exports of compounds with their properties: SD files and rich text.  The
// selection is resolved against the open database; the writers build one
// record's text at a time, so the caller can write, count and stop between
// records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::store { class Database; }

namespace zt1::exchange {

// Forgets what an earlier export read (definitions); each export begins so.
void BeginExport();

// The live compounds a selection names, in export order: the explicit list
// (each once, in order of first occurrence), else the set bits, else all.
std::vector<int32_t> ExportedCompounds(store::Database& db, const ExportSelection& selection);
// The live properties of a compound that the selection exports.
std::vector<int32_t> ExportedProperties(store::Database& db, int32_t compound,
                                        const ExportSelection& selection);

// "50-00-0" for 50000; empty for 0.
std::string CasText(int64_t casNo);

// One SD record (MOL block, data fields, "$$$$"), "\n" line ends, UTF-8.
// False with a reason when the compound cannot be read.
bool SdRecord(store::Database& db, int32_t compound, const ExportSelection& selection,
              std::string& out, std::string& reason);

// The rich-text body of one compound: its picture (PNG), identification
// lines, properties in full form and the references they cite.
bool RtfRecord(store::Database& db, int32_t compound,
               const ExportSelection& selection, int32_t drawingOptions, std::string& out,
               std::string& reason);
// The opening and the end of an RTF document around such bodies.
std::string RtfDocumentStart();
std::string RtfDocumentEnd();
// The name of the n-th RTF file (1: the file itself; n: "_n" before the
// extension).
std::string RtfPartName(const std::string& file, int n);

}  // namespace zt1::exchange
