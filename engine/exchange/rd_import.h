// Readers that turn RD files, reaction files and single structure files
// (MOL, PDB, the engine's sketch and plot files) into records in the form of
// an SD file's, which the SD import then stores.
//
// RD files: "$RDFILE 1", "$DATM" date, then records "$MFMT" (a MOL block)
// or "$RFMT" (a "$RXN" block with its "$MOL" molecules), each followed by
// "$DTYPE name" / "$DATUM value" pairs; a datum continues on the lines up to
// the next "$" line.  A reaction gives one record per reactant and product,
// the data going with the first product.  Input is untrusted: a record that
// cannot be used is returned with its reason and the reader goes on.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/exchange/sdf_import.h"
#include "engine/exchange/sdf_reader.h"

namespace zt1::exchange {

class RdReader : public RecordSource {
 public:
  // False with a reason when the file cannot be read.
  bool open(const std::filesystem::path& file, std::string& reason);
  bool nextRaw(RawSdRecord& raw) override;
  const std::string& error() const override { return error_.empty() ? lines_.error() : error_; }
  int32_t percent() const override { return lines_.percent(); }
  uint64_t bytesRead() const override { return lines_.bytesRead(); }

 private:
  bool line(std::string& out);
  void unread(std::string l);
  void readRecord(const std::string& opening, int64_t firstLine);

  SdReader lines_;
  std::filesystem::path file_;
  bool headerRead_ = false, ahead_ = false, overlong_ = false;
  std::string aheadLine_;
  int64_t aheadNumber_ = 0, lineNumber_ = 0, records_ = 0;
  std::deque<RawSdRecord> pending_;
  std::string error_;
};

// A fixed list of records as a source.
class RecordList : public RecordSource {
 public:
  explicit RecordList(std::vector<RawSdRecord> records) : records_(std::move(records)) {}
  bool nextRaw(RawSdRecord& raw) override;
  const std::string& error() const override { return error_; }
  int32_t percent() const override;
  uint64_t bytesRead() const override { return 0; }

 private:
  std::vector<RawSdRecord> records_;
  size_t next_ = 0;
  std::string error_;
};

// The records of a "$RXN" block (reactants, then products; the data
// fields, in SD form, go with the first product).  A block that cannot be
// read gives one record with the reason.
std::vector<RawSdRecord> ReactionRecords(const std::string& rxnBlock, const std::string& fields,
                                         int64_t index, int64_t firstLine);

// The text of a PDB file with one location of the atoms it gives at
// alternate locations (column 17): for each residue (chain, number and
// insertion code, in its model) the label of the highest occupancy, the
// first of equal ones.  Atoms without a label stay; the kept ones lose
// theirs.  The ANISOU, SIGATM and SIGUIJ lines of a left-out atom go with
// it, and so do the CONECT entries that name it.  `leftOut`: the atoms
// left out.  A file without labels is given back as it is.
std::string OneLocationPerAtom(const std::string& pdb, int& leftOut);

enum class StructureFileKind { Mol, Pdb, Sketch, Plot, Reaction };

// The records of one structure file: one compound (a reaction: its
// molecules).  False with a reason when the file cannot be read at all; a
// file of the right kind whose structure cannot be used gives one record
// with the reason.  A PDB file is converted by Open Babel's obabel when it
// is on PATH, for its bond orders; `keepGoing` false stops that.
bool StructureFileRecords(const std::filesystem::path& file, StructureFileKind kind,
                          std::vector<RawSdRecord>& records, std::string& reason,
                          const std::function<bool()>& keepGoing = {});

}  // namespace zt1::exchange
