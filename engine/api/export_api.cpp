// The exports, the structure texts of the interprogram transfer and the
// start-up image.
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/draw/drawing.h"
#include "engine/chem/mol_version.h"
#include "engine/exchange/azt_file.h"
#include "engine/exchange/database_copy.h"
#include "engine/exchange/export_files.h"
#include "engine/exchange/replacing_file.h"
#include "engine/store/records.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace fs = std::filesystem;
using namespace zt1;
using zt1::session::Guarded;

namespace {

// What an export of protected records did to a target that others could
// read: its records went into a new file only its owner may open.
std::string OwnerOnlyTargetText(const fs::path& target) {
  return "The records come from a protected database, so " + text::ToBoundary(target.string()) +
         " may now be read and written by its owner only: users who shared it before (its group, for a team's "
         "database) can no longer open it.";
}

// Sets the message and hands the code back, so a caller can refuse in one return statement. The
// code need not be an error number: PASTEMOLCG passes 0.
int32_t Refuse(int32_t session, int32_t code, const std::string& reason) {
  session::SetMessage(session, reason);
  return code;
}

// Writes the records of an export, one at a time, between the ticks of the
// long call; a Stop keeps what is written.
template <class Write>
int32_t RunExport(int32_t session, const ExportSelection& selection, Write&& write) {
  // The rights are checked before the session is dereferenced and before the callback opens a
  // file, so a refused export leaves the target untouched.
  if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk) return rc;
  session::LongCall call(session);
  if (call.begun() != EngineOk) return call.begun();
  store::Database& db = *session::FindSession(session)->database;
  exchange::BeginExport();
  const std::vector<int32_t> compounds = exchange::ExportedCompounds(db, selection);
  call.setStatus("0", 0);
  int32_t written = 0;
  std::string reason;
  // The callback reports failure with a negative code and a reason. On success its own return
  // value is dropped and the number it counted in written becomes the result of the export.
  const int32_t rc = write(call, db, compounds, written, reason);
  if (rc < 0) {
    call.finish();
    return Refuse(session, rc, reason);
  }
  call.setStatus(std::to_string(written), 100);
  call.finish();
  session::SetMessage(session, "");
  return written;
}

// Called after each record; false tells the loop to stop. The status text is built only when an
// update is due, while tick runs every time.
bool Tick(session::LongCall& call, int32_t done, size_t total) {
  if (!call.due()) return call.tick();
  // The product is formed in 64 bits, since 30 million records times 100 would not fit in 32. 50
  // of 200 gives 25; skipped compounds are not counted, so the loop may end below 100 and
  // RunExport sets the final value.
  call.setStatus(std::to_string(done), total ? static_cast<int32_t>(done * 100LL / static_cast<int64_t>(total)) : 100);
  return call.tick();
}

}  // namespace

int32_t EXPORTSDF(const fs::path& file, const ExportSelection& selection, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    return RunExport(session, selection,
                     [&](session::LongCall& call, store::Database& db, const std::vector<int32_t>& compounds,
                         int32_t& written, std::string& reason) -> int32_t {
      exchange::ReplacingFile out;
      std::string why;
      // The new file takes over the protection of the database, so records only the owner may read
      // do not end up in a file open to others.
      if (!out.open(file, why, db.ownerOnly())) {
        reason = "Cannot write to " + file.string() + "\r\n" + why;
        return ErrFile;
      }
      std::string record, chunk;
      for (int32_t id : compounds) {
        // A compound that yields no record is passed over without ending the export, and is not
        // counted.
        if (!exchange::SdRecord(db, id, selection, record, why)) continue;
        chunk += record;
        ++written;
        // Records are gathered and written about 1 MB at a time, which saves a write for each one
        // and still bounds the memory used.
        if (chunk.size() > (1u << 20)) {
          out.write(chunk);
          chunk.clear();
        }
        // A Stop leaves only the loop: the rest of the chunk is still written and the file
        // committed.
        if (!Tick(call, written, compounds.size())) break;
      }
      out.write(chunk);
      // Success is known only after the commit; if it fails, the call returns ErrFile whatever
      // written has reached.
      if (!out.commit(why)) {
        reason = "Cannot write to " + file.string() + "\r\n" + why;
        return ErrFile;
      }
      return EngineOk;
    });
  });
}

int32_t EXPORTRTF(const fs::path& file, int32_t maxPerFile, const ExportSelection& selection,
                  int32_t drawingOptions, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    // Zero or a negative limit means 1000 records in each file.
    if (maxPerFile < 1) maxPerFile = 1000;
    return RunExport(session, selection,
                     [&](session::LongCall& call, store::Database& db, const std::vector<int32_t>& compounds,
                         int32_t& written, std::string& reason) -> int32_t {
      std::unique_ptr<exchange::ReplacingFile> out;
      int part = 0, inPart = 0;
      // Ends the current part and commits it. With no part open it succeeds at once, and the part
      // is let go even if the commit fails.
      auto close = [&]() -> bool {
        if (!out) return true;
        out->write(exchange::RtfDocumentEnd());
        std::string why;
        const bool ok = out->commit(why);
        if (!ok) reason = "Cannot write to " + out->target().string() + "\r\n" + why;
        out.reset();
        return ok;
      };
      // Starts the next part. Numbers begin at 1 and the record count starts again, so each file
      // is a complete document with its own start and end.
      auto open = [&]() -> bool {
        ++part;
        inPart = 0;
        const std::string name = exchange::RtfPartName(file.native(), part);
        out = std::make_unique<exchange::ReplacingFile>();
        std::string why;
        if (!out->open(name, why, db.ownerOnly())) {
          reason = "Cannot write to " + name + "\r\n" + why;
          out.reset();
          return false;
        }
        out->write(exchange::RtfDocumentStart());
        return true;
      };
      // The first part is opened before any record is read, so an export without records still
      // gives a document.
      if (!open()) return ErrFile;
      std::string record, why;
      for (int32_t id : compounds) {
        if (!exchange::RtfRecord(db, id, selection, drawingOptions, record, why)) continue;
        // A new part is begun only when a further record is at hand, so no empty file follows a
        // full one. With a limit of 2, five records give files of 2, 2 and 1, and exactly four
        // give two files.
        if (inPart == maxPerFile) {
          if (!close() || !open()) return ErrFile;
        }
        out->write(record);
        ++inPart;
        ++written;
        if (!Tick(call, written, compounds.size())) break;
      }
      return close() ? EngineOk : ErrFile;
    });
  });
}

int32_t EXPORT0ZT(const ExportSelection& selection, int32_t targetSession, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk) return rc;
    session::Session* source = session::FindSession(session);
    session::Session* target = targetSession != 0 ? session::FindSession(targetSession) : nullptr;
    // A target of another client gets the same answer as one that does not exist.
    if (!target || target->client != source->client)
      return Refuse(session, ErrNoSession, "There is no export database");
    if (!target->database) return Refuse(session, ErrNoDatabase, "No export database is open");
    if (target->openKind != 4 || target->level < session::LevelMaster)
      return Refuse(session, ErrNotAllowed, "The export database needs Master rights");
    if (const int32_t rc = session::Require(targetSession, session::LevelMaster, true); rc != EngineOk) {
      // Require leaves its message on the target session; the caller reads its own, so the text is
      // carried over.
      session::SetMessage(session, session::FindSession(targetSession)->message);
      return rc;
    }
    // Comparing the identities also catches two sessions that have the same database open.
    if (target == source || target->database->identity() == source->database->identity())
      return Refuse(session, ErrExists, "A database cannot be exported into itself");
    // The copies are no less private than the records they come from, also
    // for whoever opened the target or its log before.
    const bool madeOwnerOnly = source->database->ownerOnly() && target->database->makeOwnerOnly();
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    store::Database& db = *source->database;
    // The records to copy, read with one query per kind.
    exchange::CopyFilter filter;
    // The compounds go into a set because each property row below is looked up in it.
    for (int32_t c : exchange::ExportedCompounds(db, selection)) filter.compounds.insert(c);
    // A property may still name a deleted reference; this set keeps such references out of the
    // copy.
    exchange::RecordSet liveReferences;
    {
      store::Statement r(db.connection(), "SELECT id FROM reference WHERE deleted = 0");
      while (r.step()) liveReferences.insert(r.integer(0));
    }
    // A negative mode copies no properties, and so no references either, since references are
    // picked only through the properties that use them.
    if (selection.propertyMode >= 0) {
      store::Statement p(db.connection(),
                         "SELECT id, compound_id, reference_id FROM property WHERE deleted = 0 ORDER BY id");
      while (p.step()) {
        const int64_t id = p.integer(0);
        if (!filter.compounds.count(p.integer(1))) continue;
        // In mode 1 the property must also be marked in the bit set, which holds 16 numbers per
        // element. Number 35 lies in element 35 / 16 = 2, so at least three are needed; numbers
        // beyond the end count as not chosen.
        if (selection.propertyMode == 1 &&
            !(static_cast<size_t>(id) / 16 < selection.propertyBits.size() &&
              bitIsSet(selection.propertyBits, static_cast<size_t>(id))))
          continue;
        filter.properties.insert(id);
        // Properties without a reference are copied as well. A reference shared by several
        // properties enters the set once.
        if (!p.isNull(2) && liveReferences.count(p.integer(2))) filter.references.insert(p.integer(2));
      }
    }
    exchange::CopyOutcome outcome;
    std::string reason;
    if (!exchange::CopyDatabase(call, db, *target->database, target->userKey, {}, outcome, reason, &filter))
      return Refuse(session, ErrFailed, reason);
    call.finish();
    // Others who shared the target (a team's group) can no longer open it.
    session::SetMessage(session, madeOwnerOnly ? OwnerOnlyTargetText(target->database->file()) : std::string());
    return outcome.added;
  });
}

int32_t EXPORTREFERENCES(const fs::path& file, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk) return rc;
    store::Database& db = *session::FindSession(session)->database;
    exchange::AztWriter out;
    std::string reason;
    if (!out.open(file, reason, db.ownerOnly())) return Refuse(session, ErrFile, reason);
    out.comment("References of " + db.file().filename().string());
    // The numbers are collected first, so the query has gone out of scope before ReadReference
    // runs its own for each record.
    std::vector<int32_t> ids;
    {
      store::Statement s(db.connection(), "SELECT id FROM reference WHERE deleted = 0 ORDER BY id");
      while (s.step()) ids.push_back(static_cast<int32_t>(s.integer(0)));
    }
    int32_t written = 0;
    for (int32_t id : ids) {
      store::ReferenceRow row;
      // A reference that cannot be read is passed over and not counted, like one marked as
      // deleted.
      if (!store::ReadReference(db, id, row) || row.deleted) continue;
      exchange::AztRecord r;
      r.kind = exchange::AztKind::Reference;
      r.key = std::to_string(id);
      for (store::TagLine& l : store::ReferenceTagLines(row))
        r.lines.push_back({l.tag, std::move(l.value), 0});
      out.write(r);
      ++written;
    }
    // The count is returned only if the commit succeeds.
    if (!out.commit(reason)) return Refuse(session, ErrFile, reason);
    session::SetMessage(session, "");
    return written;
  });
}

// --- Structures for the partner program -----------------------------------------------------

namespace {

// 1048576 bytes. The size is tested before the text is split, the item limit before the lines are
// counted.
constexpr size_t MaxMolText = 1u << 20;
constexpr int MaxMolItems = 10000;

// Splits at LF, CR LF or CR.
std::vector<std::string> SplitLines(const std::string& text) {
  // Empty lines are kept, because the MOL header is found by position: "a", an empty line and "b"
  // give three lines. A line break at the very end adds no further line.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise count as an extra empty line and shift
      // the counts line.
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void CommasToPoints(std::string& s) {
  for (char& ch : s)
    if (ch == ',') ch = '.';
}

// Reads a whole number from fixed columns; -1 when it is not one.
int Columns(const std::string& line, size_t from, size_t width) {
  // Blanks are skipped wherever they stand, so " 12" gives 12, while an empty field, a sign or a
  // letter gives -1. A field cut short by the end of the line is read as far as it goes.
  if (line.size() < from) return -1;
  const std::string field = line.substr(from, width);
  int v = 0;
  bool digits = false;
  for (char ch : field) {
    if (ch == ' ') continue;
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
    digits = true;
    // Stops long before the int could overflow, however wide the field is.
    if (v > 1000000) return -1;
  }
  return digits ? v : -1;
}

// The MOL text with decimal commas of the counts and atom lines turned into
// points; false with a reason when it is too large or not a MOL file.
bool NormalisedMolText(const std::string& in, std::string& out, std::string& reason) {
  if (in.size() > MaxMolText) {
    reason = "The MOL file is larger than 1 MB";
    return false;
  }
  std::vector<std::string> lines = SplitLines(in);
  // Three header lines and the counts line are the least a MOL text can have, and lines[3] is read
  // next.
  if (lines.size() < 4) {
    reason = "The text is not a MOL file";
    return false;
  }
  std::string& counts = lines[3];
  const bool v3000 = chem::IsV3000CountsLine(counts);
  if (!v3000) {
    CommasToPoints(counts);
    // Atoms and bonds stand in three columns each without a separator: " 12 13" gives 12 and 13,
    // and "100101" gives 100 and 101.
    const int atoms = Columns(counts, 0, 3), bonds = Columns(counts, 3, 3);
    if (atoms < 0 || bonds < 0) {
      reason = "The MOL file has no valid counts line";
      return false;
    }
    if (atoms > MaxMolItems || bonds > MaxMolItems) {
      reason = "The MOL file has more than 10000 atoms or bonds";
      return false;
    }
    // Six atoms and six bonds need at least 4 + 6 + 6 = 16 lines. This check also keeps the loop
    // over the atom lines within the vector.
    if (lines.size() < 4 + static_cast<size_t>(atoms) + static_cast<size_t>(bonds)) {
      reason = "The MOL file ends early";
      return false;
    }
    // Only the atom lines are changed; a comma in the header, the bonds or the property lines may
    // be part of a name or value.
    for (int i = 0; i < atoms; ++i) CommasToPoints(lines[4 + static_cast<size_t>(i)]);
  } else {
    bool inAtoms = false;
    for (size_t i = 4; i < lines.size(); ++i) {
      std::string& l = lines[i];
      if (l.rfind("M  V30 COUNTS", 0) == 0) {
        CommasToPoints(l);
        int a = 0, b = 0;
        // The prefix "M  V30 COUNTS" is 13 characters long, so reading starts right behind it.
        // Further numbers on the line are ignored.
        if (std::sscanf(l.c_str() + 13, "%d %d", &a, &b) != 2 || a < 0 || b < 0) {
          reason = "The MOL file has no valid counts line";
          return false;
        }
        if (a > MaxMolItems || b > MaxMolItems) {
          reason = "The MOL file has more than 10000 atoms or bonds";
          return false;
        }
      } else if (l.rfind("M  V30 BEGIN ATOM", 0) == 0) {
        // Coordinates are looked for only between BEGIN ATOM and END ATOM, so commas in other
        // blocks are left alone.
        inAtoms = true;
      } else if (l.rfind("M  V30 END ATOM", 0) == 0) {
        inAtoms = false;
      } else if (inAtoms && l.rfind("M  V30 ", 0) == 0) {
        // "M  V30 index type x y z ...": only the coordinates.
        size_t pos = 7;
        // Tokens 0 and 1 are the index and the type, 2 to 4 are x, y and z. "1 C 1,5 0 0" becomes
        // "1 C 1.5 0 0", while a type such as [C,N] keeps its comma.
        for (int token = 0; token < 5 && pos < l.size(); ++token) {
          while (pos < l.size() && l[pos] == ' ') ++pos;
          // For the last token find gives npos, and min turns that into the end of the line.
          const size_t end = std::min(l.find(' ', pos), l.size());
          if (token >= 2)
            for (size_t k = pos; k < end; ++k)
              if (l[k] == ',') l[k] = '.';
          pos = end;
        }
      }
    }
  }
  out.clear();
  // Whatever line ends came in, the parser gets LF after every line, the last one included.
  for (const std::string& l : lines) out += l + "\n";
  return true;
}

}  // namespace

int32_t COPYMOLCG(std::string& molText, int32_t session) {
  // Cleared before any check, so a refused call leaves no text from an earlier one.
  molText.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (!session::FindSession(session)) return Refuse(session, ErrNoSession, "No such session");
    auto cur = session::CurrentDrawing(session);
    if (!cur || cur->empty()) return Refuse(session, ErrNotFound, "There is no structure to send");
    std::string reason;
    const std::string block = cur->molBlock(false, &reason);
    if (block.empty()) return Refuse(session, ErrFailed, reason);
    std::vector<std::string> lines = SplitLines(block);
    while (lines.size() < 3) lines.emplace_back();
    // The third header line is the comment line. The loop above pads a short block so that this
    // index exists.
    lines[2] = "MOLFILE Zethra";
    // The lines were split without their ends, so each gets CR LF exactly once.
    for (const std::string& l : lines) molText += l + "\r\n";
    session::SetMessage(session, "");
    return EngineOk;
  });
}

// Reads a MOL text into a new drawing slot and returns its number; the current drawing stays as it
// is. Failure is 0 throughout, with the reason as the session's message.
int32_t PASTEMOLCG(const std::string& molText, int32_t session) {
  return Guarded(session, 0, [&]() -> int32_t {
    if (!session::FindSession(session)) return 0;
    std::string text, reason;
    if (!NormalisedMolText(molText, text, reason)) return Refuse(session, 0, reason);
    auto d = draw::DrawingFromMolBlock(text, &reason);
    // The parser may fail without giving a reason; the caller then gets a general one instead of
    // an empty message.
    if (!d) return Refuse(session, 0, reason.empty() ? "The MOL file cannot be read" : reason);
    const int32_t slot = session::NewSlot(session, d);
    if (slot <= 0) return Refuse(session, 0, "No drawing slot is free");
    session::SetMessage(session, "");
    return slot;
  });
}

// --- Start-up image -------------------------------------------------------------------------

int32_t SHOWSPLASH(int32_t mode, QImage& image, int32_t session) {
  image = QImage();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (mode != 1) return Refuse(session, ErrBadArgument, "Unknown mode");
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk) return rc;
    store::Database& db = *session::FindSession(session)->database;
    store::Statement s(db.connection(), "SELECT value FROM meta WHERE key = 'splash_png'");
    // A missing row and a null value both mean that no image was stored.
    if (!s.step() || s.isNull(0)) return Refuse(session, ErrNotFound, "The database has no start-up image");
    const std::string png = s.blob(0);
    // Decoded into a local image, so the caller's stays empty if the size check below refuses it.
    QImage loaded;
    // The byte size is tested first, so data over 20 MB is never decoded and the cast to int
    // cannot overflow. Width and height are known only after decoding; 4096 is still accepted.
    if (png.size() > (20u << 20) || !loaded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                                          static_cast<int>(png.size()), "PNG") ||
        loaded.width() > 4096 || loaded.height() > 4096)
      return Refuse(session, ErrFormat, "The start-up image cannot be read");
    image = loaded;
    session::SetMessage(session, "");
    return EngineOk;
  });
}
