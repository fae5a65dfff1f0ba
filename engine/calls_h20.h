// Engine calls of the exports, the structure transfer to the partner
// program and the start-up image.  Same conventions as engine.h.
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_types.h"

// Which compounds and properties an export writes.
struct ExportSelection {
  // Compounds: these when not empty (duplicates written once, in order of
  // first occurrence); else the bits of compoundBits when compoundsFromBits;
  // else every live compound.
  std::vector<int32_t> explicitCompounds;
  bool compoundsFromBits = false;
  HitBitmap compoundBits;
  // Properties of the exported compounds: -1 none, 0 all, 1 those whose
  // bits are set in propertyBits.
  int32_t propertyMode = 0;
  HitBitmap propertyBits;
};

// --- Export (long calls, Master) ----------------------------------------------
int32_t EXPORTSDF(const std::filesystem::path& file, const ExportSelection& selection,
                  int32_t session);
int32_t EXPORTRTF(const std::filesystem::path& file, int32_t maxPerFile,
                  const ExportSelection& selection, int32_t drawingOptions, int32_t session);

// The selected compounds and properties, with the references those
// properties cite and the definitions they use, into the database open in
// targetSession (open kind 4, Master).  Compounds + properties + references
// written.
int32_t EXPORT0ZT(const ExportSelection& selection, int32_t targetSession, int32_t session);

// Every live reference to an ASCII exchange file; Master, no progress window.
// The number written, negative on failure.
int32_t EXPORTREFERENCES(const std::filesystem::path& file, int32_t session);

// --- Structures for the partner program ---------------------------------------
// The current drawing as MOL file text (CR LF), comment line "MOLFILE ...".
int32_t COPYMOLCG(std::string& molText, int32_t session);
// A MOL file text from outside into a new drawing slot; 0 when unreadable.
int32_t PASTEMOLCG(const std::string& molText, int32_t session);

// --- Start-up image -------------------------------------------------------------
int32_t SHOWSPLASH(int32_t mode, QImage& image, int32_t session);
