// Lists made from the stored canonical SMILES: duplicate structures,
// enantiomers and racemates, groups of stereoisomers, and the comparison of
// two databases by structure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::store { class Database; }

namespace zt1::lists {

// The SMILES with every stereo mark removed; the mirror image (every
// tetrahedral centre inverted); the CIP labels ("1 R, 3 S, 4=5 E").  Empty
// when the SMILES cannot be read.
std::string FlatSmiles(const std::string& smiles);
std::string MirrorSmiles(const std::string& smiles);
std::string StereoLabels(const std::string& smiles);
// Whether the SMILES holds stereo marks.
bool HasStereo(const std::string& smiles);

using LineSink = std::function<void(const std::string& utf8)>;
using Tick = std::function<bool()>;   // false: stop

// Groups of live compounds with the same canonical SMILES: the pairs
// (first member, each other member), at most maxRows.  Every group is a
// report line.  Returns the number of rows.
int32_t DuplicatePairs(store::Database& db, PairList& pairs, int32_t maxRows, const LineSink& line,
                       const Tick& tick);

// For each compound of the bitmap with stereo centres and a partner: the
// compound, its enantiomer (or 0), a compound of the same structure without
// stereo (or 0).
int32_t StereoTriples(store::Database& db, const HitBitmap& compounds, PairList& triples,
                      int32_t maxRows);

// The groups of stereoisomers as report lines; returns the number of
// groups.
int32_t IsomerGroups(store::Database& db, const LineSink& line);

// The comparison of the main database with the template by structure;
// full: every compound named, else the summary.  Returns the number of
// differences.  `tick` is asked now and then (it should hold back the
// window's turns itself); false stops.
int64_t CompareByStructure(store::Database& main, store::Database& other, bool full,
                           const LineSink& line, const Tick& tick);

}  // namespace zt1::lists
