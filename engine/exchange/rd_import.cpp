/*
 * Turns RD, reaction and single structure files into the same SD-style records, so one import can
 * take them all. For an RD file, nextRaw serves a queue of finished records and reads on when it
 * is empty: readRecord gathers one record's lines, builds its MOL or reaction block and its data
 * items, and queues what comes of them. StructureFileRecords handles the other kinds by reading
 * the whole file and converting it at once. Input that cannot be used becomes a refused record in
 * the same list, so a bad record does not stop those after it.
 */
#include "engine/exchange/rd_import.h"

#include <GraphMol/ChemReactions/Reaction.h>
#include <GraphMol/ChemReactions/ReactionParser.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>

#include <algorithm>
#include <memory>

#include "engine/draw/drawing.h"
#include "engine/chem/ctab_check.h"
#include "engine/exchange/plot_file.h"
#include "engine/exchange/raw_records.h"
#include "engine/exchange/structure_files.h"
#include "engine/text/blanks.h"

namespace zt1::exchange {
namespace {

namespace fs = std::filesystem;

bool RecordStart(const std::string& l) { return StartsWith(l, "$MFMT") || StartsWith(l, "$RFMT"); }

// The molecule's MOL block without atom map numbers, titled.
std::string MolBlockOf(RDKit::ROMol& source) {
  // Works on a copy, so clearing the map numbers leaves the reaction's own molecule as it was.
  RDKit::RWMol mol(source);
  for (RDKit::Atom* a : mol.atoms()) a->setAtomMapNum(0);
  // Non-strict, so an atom of unusual valence does not throw here; a throw would make
  // ReactionRecords refuse the molecule. The last argument of the next call turns kekulization off
  // for a similar reason: an aromatic ring without a Kekulé form can still be written.
  mol.updatePropertyCache(false);
  return RDKit::MolToMolBlock(mol, true, -1, false);
}

}  // namespace

// A record that cannot be used, with its reason.
RawSdRecord Refused(const std::string& reason, int64_t index, int64_t firstLine) {
  RawSdRecord r;
  r.index = index;
  r.firstLine = firstLine;
  r.ended = true;
  r.malformed = reason;
  return r;
}

// A MOL block (with "\n" line ends) and SD data items as a record.
RawSdRecord MolRecord(std::string molblock, const std::string& fields, int64_t index,
                      int64_t firstLine) {
  RawSdRecord r;
  r.index = index;
  r.firstLine = firstLine;
  r.ended = true;
  std::string lines;
  lines.reserve(molblock.size() + fields.size());
  for (char c : molblock)
    if (c != '\r') lines += c;
  // The data items are appended as text, so the block must end its last line first; otherwise the
  // first ">  <name>" would run on from "M  END".
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  r.lines = std::move(lines) + fields;
  return r;
}

// --- RD files -------------------------------------------------------------------

bool RdReader::open(const fs::path& file, std::string& reason) {
  file_ = file;
  return lines_.open(file, reason);
}

// Gives the put-back line, with its own number, before reading any new one. Returns false at the
// end of the input and on a read error alike; lines_.error() tells them apart.
bool RdReader::line(std::string& out) {
  if (ahead_) {
    ahead_ = false;
    overlong_ = false;
    out = std::move(aheadLine_);
    lineNumber_ = aheadNumber_;
    return true;
  }
  if (!lines_.nextLine(out, overlong_)) return false;
  lineNumber_ = lines_.lineNumber();
  return true;
}

// There is room for one line: a second call before line() has taken the first would overwrite it.
// lineNumber_ is not wound back.
void RdReader::unread(std::string l) {
  ahead_ = true;
  aheadLine_ = std::move(l);
  aheadNumber_ = lineNumber_;
}

bool RdReader::nextRaw(RawSdRecord& raw) {
  if (pending_.empty() && error_.empty()) {
    std::string l;
    if (!headerRead_) {
      // Set before reading, so the header is tried once whatever comes of it.
      headerRead_ = true;
      bool any = false;
      while ((any = line(l)) && text::Trim(l, " \t\r").empty()) {}
      if (!any) {
        // A read error is not an empty file: no record is made, and the caller finds the reason in
        // error().
        if (!lines_.error().empty()) return false;
        pending_.push_back(Refused("The file " + file_.string() + " is empty", 1, 1));
        // -1 marks the reader as finished: the loop below runs only while records_ is 0 or more,
        // so later calls return false once the queue is empty.
        records_ = -1;
      } else if (!StartsWith(l, "$RDFILE")) {
        pending_.push_back(Refused("the file does not begin with \"$RDFILE\": not an RD file", 1,
                                   lineNumber_));
        records_ = -1;   // nothing more is read
      }
    }
    while (pending_.empty() && records_ >= 0) {
      if (!line(l)) break;
      if (RecordStart(l)) {
        readRecord(l, lineNumber_);
        break;
      }
      const std::string t = text::Trim(l, " \t\r");
      // A further "$RDFILE" or "$DATM" line between records, as in files joined end to end, is
      // passed over without a report.
      if (t.empty() || StartsWith(t, "$DATM") || StartsWith(t, "$RDFILE")) continue;
      // Lines outside a record: reported once for the run of them.
      const int64_t first = lineNumber_;
      // The run ends only at a record start, which is put back so that the loop reads it as a
      // record on the next call. The run takes an index of its own, so a record after it counts
      // one higher.
      while (line(l) && !RecordStart(l)) {}
      if (RecordStart(l)) unread(l);
      pending_.push_back(Refused("lines " + std::to_string(first) + " to " +
                                     std::to_string(lineNumber_) +
                                     " stand outside any record and were left out",
                                 ++records_, first));
    }
  }
  if (pending_.empty()) return false;
  raw = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

// Reads up to the next record start, "$RDFILE" or the end of the input. Lines go to the block
// until the first $DTYPE or $DATUM; from then on inData stays set and nothing more is added to the
// block. At least one record is queued.
void RdReader::readRecord(const std::string& opening, int64_t firstLine) {
  const int64_t index = ++records_;
  const bool reaction = StartsWith(opening, "$RFMT");
  std::string block, fields, l;
  std::vector<std::string> notes;
  std::string overlongReason;
  bool inData = false, inDatum = false, haveType = false, endedByEof = true;
  int64_t blockLine = 0;
  std::string fieldName;
  std::vector<std::string> values;
  auto closeField = [&] {
    // A $DTYPE that had no $DATUM leaves no item; one with an empty $DATUM leaves an item without
    // value lines.
    if (haveType && !values.empty()) {
      std::string name = fieldName;
      // The name stands between angle brackets in the SD item, so its own are replaced: "a<b>" is
      // written as ">  <a_b_>".
      for (char& c : name)
        if (c == '<' || c == '>') c = '_';
      fields += ">  <" + name + ">\n";
      // A blank line ends an SD data item, so blank lines within a value are dropped; one kept
      // would cut the value short there.
      for (const std::string& v : values)
        if (!text::Trim(v, " \t\r").empty()) fields += v + "\n";
      fields += "\n";
    }
    haveType = inDatum = false;
    values.clear();
  };
  while (line(l)) {
    if (RecordStart(l) || StartsWith(l, "$RDFILE")) {
      unread(l);
      endedByEof = false;
      break;
    }
    // The first overlong line decides the reason, but reading goes on to the end of the record so
    // that the next one starts in the right place.
    if (overlong_ && overlongReason.empty())
      overlongReason = "line " + std::to_string(lineNumber_) + " is longer than 256 KB";
    if (!inData) {
      if (StartsWith(l, "$MIREG") || StartsWith(l, "$MEREG") || StartsWith(l, "$RIREG") ||
          StartsWith(l, "$REREG"))
        continue;
      // Dropped only ahead of a single molecule's block; in a reaction the "$MOL" lines separate
      // the molecules and must stay.
      if (!reaction && block.empty() && StartsWith(l, "$MOL")) continue;
      if (!StartsWith(l, "$DTYPE") && !StartsWith(l, "$DATUM")) {
        // A blank title line counts as the block's first line, since its line end already makes
        // the block non-empty.
        if (block.empty()) blockLine = lineNumber_;
        block += l;
        block += '\n';
        continue;
      }
      inData = true;
    }
    if (StartsWith(l, "$DTYPE")) {
      closeField();
      fieldName = text::Trim(l.substr(6), " \t\r");
      haveType = !fieldName.empty();
      if (!haveType)
        notes.push_back("line " + std::to_string(lineNumber_) + ": a $DTYPE without a name was left out");
    } else if (StartsWith(l, "$DATUM")) {
      // A second $DATUM under one $DTYPE also comes here: closeField writes out the first value,
      // and the second is dropped along with its continuation lines, as inDatum is then false.
      if (!haveType || inDatum) {
        notes.push_back("line " + std::to_string(lineNumber_) +
                        ": a $DATUM without its $DTYPE was left out");
        closeField();
        continue;
      }
      inDatum = true;
      std::string v = l.substr(6);
      // Takes off just the separating blank, so further indentation is kept: "$DATUM   x" gives "
      // x".
      if (!v.empty() && v.front() == ' ') v.erase(0, 1);
      values.push_back(v);
    } else if (!l.empty() && l.front() == '$') {
      // Any other "$" line ends the value, even one meant as its continuation; lines after it are
      // skipped until the next $DTYPE.
      closeField();
      notes.push_back("line " + std::to_string(lineNumber_) + ": an unknown line \"" +
                      text::Trim(l, " \t\r").substr(0, 20) + "\" was left out");
    } else if (inDatum) {
      values.push_back(l);
    }
  }
  closeField();

  std::vector<RawSdRecord> made;
  if (!overlongReason.empty()) {
    made.push_back(Refused(overlongReason, index, firstLine));
  } else if (reaction) {
    made = ReactionRecords(block, fields, index, blockLine ? blockLine : firstLine);
  } else {
    RawSdRecord r = MolRecord(std::move(block), fields, index, blockLine ? blockLine : firstLine + 1);
    // False only when the input runs out before any data line, where the block itself may be cut
    // short.
    r.ended = !endedByEof || inData;
    made.push_back(std::move(r));
  }
  // front() relies on each branch above making a record. ReactionRecords keeps to this: it returns
  // a refusal or one record for each reactant and product, of which there is at least one.
  for (const std::string& n : notes) made.front().notes.push_back(n);
  for (RawSdRecord& r : made) pending_.push_back(std::move(r));
}

// --- Lists, reactions, structure files --------------------------------------------

bool RecordList::nextRaw(RawSdRecord& raw) {
  if (next_ >= records_.size()) return false;
  // Moved out, so the list can be gone through once.
  raw = std::move(records_[next_++]);
  return true;
}

int32_t RecordList::percent() const {
  // Rounded down: 1 of 3 records taken gives 33. An empty list counts as done, which also avoids
  // dividing by zero.
  return records_.empty() ? 100 : static_cast<int32_t>(next_ * 100 / records_.size());
}

std::vector<RawSdRecord> ReactionRecords(const std::string& rxnBlock, const std::string& fields,
                                         int64_t index, int64_t firstLine) {
  std::unique_ptr<RDKit::ChemicalReaction> rxn;
  std::string why;
  try {
    // The size and the first characters are checked before anything is parsed, and RDKit gets the
    // block only when ReactionProblem finds nothing. "$RXN" must be the very first text; even a
    // blank line before it refuses the block.
    if (rxnBlock.size() > MaxRecordBytes) why = "the reaction is larger than 16 MB";
    else if (!StartsWith(rxnBlock, "$RXN")) why = "the reaction does not begin with \"$RXN\"";
    else if (const std::string problem = chem::ReactionProblem(rxnBlock); !problem.empty())
      why = "the reaction cannot be read: " + problem;
    else rxn.reset(RDKit::RxnBlockToChemicalReaction(rxnBlock));
  } catch (const std::exception& e) {
    why = std::string("the reaction cannot be read: ") + e.what();
  } catch (...) {
    why = "the reaction cannot be read";
  }
  // Agents are not counted, nor given records below.
  if (why.empty() && (!rxn || rxn->getNumReactantTemplates() + rxn->getNumProductTemplates() == 0))
    why = "the reaction holds no molecules";
  if (!why.empty()) return {Refused(why, index, firstLine)};
  std::vector<RawSdRecord> out;
  bool dataGiven = false;
  auto add = [&](const RDKit::MOL_SPTR_VECT& molecules, bool products) {
    for (const RDKit::ROMOL_SPTR& m : molecules) {
      std::string molblock;
      try {
        if (m->getNumAtoms() > static_cast<unsigned>(MaxAtoms)) {
          out.push_back(Refused("a molecule of the reaction holds more than 10000 atoms", index, firstLine));
          continue;
        }
        molblock = MolBlockOf(*m);
      } catch (...) {
        out.push_back(Refused("a molecule of the reaction cannot be written", index, firstLine));
        continue;
      }
      // Decided after the molecule was written, so when the first product is refused the data goes
      // with the next one that succeeds.
      const bool withData = products && !dataGiven;
      if (withData) dataGiven = true;
      out.push_back(MolRecord(std::move(molblock), withData ? fields : std::string(), index, firstLine));
    }
  };
  add(rxn->getReactants(), false);
  add(rxn->getProducts(), true);
  return out;
}

bool StructureFileRecords(const fs::path& file, StructureFileKind kind,
                          std::vector<RawSdRecord>& records, std::string& reason,
                          const std::function<bool()>& keepGoing) {
  records.clear();
  std::string bytes;
  if (!ReadWholeFile(file, MaxStructureFileBytes, bytes, reason)) return false;
  if (bytes.find('\0') != std::string::npos && kind != StructureFileKind::Plot) {
    records.push_back(Refused("the file holds binary data", 1, 1));
    return true;
  }
  std::string why;
  switch (kind) {
    case StructureFileKind::Mol: {
      // A MOL file; of an SD file, its first record.
      std::string text;
      // "M  END" is kept and ends the text; "$$$$" ends it without being kept. SD data after the
      // block is therefore not taken.
      ForEachLine(bytes, [&](const std::string& l) {
        if (StartsWith(l, "$$$$")) return false;
        text += l + "\n";
        return !StartsWith(l, "M  END");
      });
      records.push_back(MolRecord(std::move(text), {}, 1, 1));
      records.back().ended = false;
      return true;
    }
    case StructureFileKind::Reaction:
      records = ReactionRecords(bytes, {}, 1, 1);
      return true;
    case StructureFileKind::Pdb:
      records.push_back(PdbRecord(bytes, keepGoing));
      return true;
    case StructureFileKind::Sketch:
    case StructureFileKind::Plot: {
      const std::shared_ptr<draw::Drawing> drawing = kind == StructureFileKind::Sketch
                                                         ? DrawingFromSketchFile(bytes, &why)
                                                         : DrawingFromPlot(bytes, &why);
      std::string molblock;
      if (drawing) molblock = MolFileText(*drawing, &why);
      // Covers both a file that gave no drawing and a drawing that gave no MOL text; why holds the
      // reason from whichever step set it.
      if (molblock.empty()) {
        records.push_back(Refused(why.empty() ? "the file holds no structure" : why, 1, 1));
        return true;
      }
      records.push_back(MolRecord(std::move(molblock), {}, 1, 1));
      return true;
    }
  }
  return true;
}

}  // namespace zt1::exchange
