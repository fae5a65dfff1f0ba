/*
 * Turns the lines of a tagged text file into records, one at a time, and writes such records back
 * in the same layout. Reading starts with open, which checks the header line; next is then called
 * until it returns false, and each call gathers one record with its notes. A fault of layout or
 * size marks that record as malformed and reading goes on, while a read error ends it. Notes not
 * yet handed out and an opening line met too early pass from one call to the next. Writing runs
 * from open through comments and records to commit, which also reports earlier write failures.
 */
#include "engine/exchange/azt_file.h"

#include <cstdlib>
#include <cstring>

#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::exchange {
namespace fs = std::filesystem;

namespace {

constexpr size_t MaxRecordLines = 200000;

// A line's end loses the CR of a CR LF end too; its start only spaces and
// tabs.
std::string TrimRight(const std::string& s) { return std::string(text::TrimRightView(s, " \t\r")); }

std::string Trim(const std::string& s) { return text::Trim(text::TrimRightView(s, " \t\r")); }

// A string shorter than head compares as different, so no length check is needed, even for an
// empty s.
bool StartsWith(const std::string& s, const char* head) {
  return s.compare(0, std::strlen(head), head) == 0;
}

// The kind a record opening line names; false for any other line.
bool Opening(const std::string& l, AztKind& kind, std::string& key) {
  static const struct { const char* word; AztKind kind; } Words[] = {
      {"*REFERENCE", AztKind::Reference}, {"*COMPOUND", AztKind::Compound},
      {"*PROPERTY", AztKind::Property}};
  for (const auto& w : Words) {
    const size_t n = std::strlen(w.word);
    // The word must be followed by a blank or the end of the line: "*COMPOUND 12" opens a compound
    // with key "12", "*COMPOUNDS 12" opens nothing.
    if (l.compare(0, n, w.word) == 0 && (l.size() == n || l[n] == ' ' || l[n] == '\t')) {
      kind = w.kind;
      key = Trim(l.substr(n));
      return true;
    }
  }
  return false;
}

std::string Where(int64_t line) { return "Line " + std::to_string(line) + ": "; }

}  // namespace

bool AztReader::line(std::string& out) {
  bool overlong = false;
  // False stands for the end of the file and for a read error alike; callers tell them apart by
  // whether lines_.error() is empty.
  if (!lines_.nextLine(out, overlong)) return false;
  ++lineNumber_;
  // Decided line by line, so a file that mixes both encodings still comes out as UTF-8 throughout.
  if (!IsUtf8(out)) out = Latin1ToUtf8(out);
  if (overlong) {
    // The rest of an overlong line is gone; the record notes it.
    stray_.push_back(Where(lineNumber_) + "line longer than the limit, cut");
  }
  return true;
}

bool AztReader::open(const fs::path& file, std::string& reason) {
  if (!lines_.open(file, reason)) return false;
  std::string first;
  for (;;) {
    if (!line(first)) {
      reason = lines_.error().empty() ? file.string() + " is empty" : lines_.error();
      return false;
    }
    // A byte order mark is no part of the header.
    if (StartsWith(first, "\xEF\xBB\xBF")) first.erase(0, 3);
    if (!Trim(first).empty()) break;
  }
  first = Trim(first);
  if (!StartsWith(first, "#AZT")) {
    reason = file.string() + " is not an ASCII exchange file of this program (no \"#AZT\" first line)";
    return false;
  }
  const std::string version = Trim(first.substr(4));
  char* end = nullptr;
  // Parsing stops at the first character that is no digit, so "1.4" counts as major version 1 and
  // a minor version does not keep a file from being read.
  const long major = std::strtol(version.c_str(), &end, 10);
  if (version.empty() || end == version.c_str() || major < 1) {
    reason = file.string() + ": unknown ASCII exchange file version '" + version + "'";
    return false;
  }
  if (major > AztMajorVersion) {
    reason = file.string() + " was written by a newer version (format " + version +
             "); this program reads format " + std::to_string(AztMajorVersion);
    return false;
  }
  // Notes made while looking for the header would otherwise show up in the first record.
  stray_.clear();
  return true;
}

std::vector<std::string> AztReader::takeStrayNotes() {
  std::vector<std::string> out;
  out.swap(stray_);
  return out;
}

bool AztReader::next(AztRecord& r) {
  r = AztRecord{};
  std::string l;
  // Up to the next opening line.
  int64_t opened = 0;
  for (;;) {
    // An opening line that cut off the previous record was already read from the file, so it is
    // taken from here with its own line number before any new line is read.
    if (!pendingOpening_.empty()) {
      l.swap(pendingOpening_);
      pendingOpening_.clear();
      opened = pendingLine_;
    } else if (!line(l)) {
      return false;
    } else {
      opened = lineNumber_;
    }
    const std::string t = TrimRight(l);
    if (t.empty() || t[0] == '#') continue;
    if (Opening(t, r.kind, r.key)) break;
    // Caps the notes kept at 1000, so a long text without records cannot fill memory; further
    // lines are passed over without a note.
    if (stray_.size() < 1000)
      stray_.push_back(Where(lineNumber_) + "text outside a record ignored: '" + t.substr(0, 40) + "'");
  }
  r.firstLine = opened;
  r.notes = takeStrayNotes();
  if (r.key.empty()) r.malformed = Where(r.firstLine) + "the record has no key";
  size_t bytes = 0, count = 0;
  bool tooLarge = false;
  for (;;) {
    if (!line(l)) {
      // A read error discards the half-read record, whereas a plain end of file returns it as
      // malformed; the call after that returns false.
      if (!lines_.error().empty()) return false;
      r.malformed = "the record opened at line " + std::to_string(r.firstLine) +
                    " ends with the file, without *END";
      return true;
    }
    for (std::string& n : stray_) r.notes.push_back(std::move(n));
    stray_.clear();
    const std::string t = TrimRight(l);
    bytes += t.size();
    // Exceeding a limit only sets a flag: the loop must still run to *END, or the rest of this
    // record would be taken for text outside records.
    if (++count > MaxRecordLines || bytes > MaxRecordBytes) tooLarge = true;
    if (t == "*END") break;
    AztKind k;
    std::string key;
    if (Opening(t, k, key)) {
      // The next record begins before this one ended: this one is cut off.
      r.malformed = "the record opened at line " + std::to_string(r.firstLine) +
                    " has no *END before line " + std::to_string(lineNumber_);
      stray_.clear();
      // Start the next record from this line: the reader gives it next.
      pendingOpening_ = t;
      pendingLine_ = lineNumber_;
      return true;
    }
    if (t.empty() || t[0] == '#') continue;
    if (tooLarge) continue;
    if (StartsWith(t, "+ ") || t == "+") {
      if (r.lines.empty()) {
        r.notes.push_back(Where(lineNumber_) + "a continuation line without a tag line before it");
        continue;
      }
      // Joins to the latest tag line: "CN a" followed by "+ b" gives the value "a\nb", and a bare
      // "+" adds an empty line.
      AztLine& last = r.lines.back();
      last.value += "\n" + (t.size() > 2 ? t.substr(2) : std::string());
      continue;
    }
    if (t == "$MOL" && r.kind == AztKind::Compound) {
      const int64_t start = lineNumber_;
      std::string block;
      bool ended = false;
      size_t molLines = 0;
      while (line(l)) {
        std::string m = TrimRight(l);
        // Past the limit the block stops growing, but its lines are still read so that "M  END" is
        // found and the reader stays in step.
        if (++molLines > static_cast<size_t>(MaxAtoms) * 3 + 1000 || block.size() > MaxRecordBytes) {
          tooLarge = true;
        }
        if (!tooLarge) block += m + "\n";
        if (m == "M  END") {
          ended = true;
          break;
        }
        AztKind k2;
        std::string key2;
        // An opening line or *END inside the block means that "M  END" is absent. Stopping here
        // confines the damage to this record; an opening line is kept for the next call.
        if (Opening(m, k2, key2) || m == "*END") {
          // The MOL block never ended.
          r.malformed = Where(start) + "the MOL block has no \"M  END\" line";
          if (m == "*END") return true;
          pendingOpening_ = m;
          pendingLine_ = lineNumber_;
          return true;
        }
      }
      if (!ended) {
        if (!lines_.error().empty()) return false;
        r.malformed = Where(start) + "the MOL block ends with the file, without \"M  END\"";
        return true;
      }
      if (!r.molblock.empty())
        r.notes.push_back(Where(start) + "a second MOL block in the record ignored");
      else
        r.molblock = std::move(block);
      continue;
    }
    AztLine al;
    al.line = lineNumber_;
    // Splits at the first blank only, so "CN two words" gives tag "CN" and value "two words". A
    // line without a blank is a tag with an empty value.
    const size_t cut = t.find_first_of(" \t");
    al.tag = t.substr(0, cut);
    if (cut != std::string::npos) al.value = t.substr(cut + 1);
    r.lines.push_back(std::move(al));
  }
  if (tooLarge && r.malformed.empty())
    r.malformed = "the record opened at line " + std::to_string(r.firstLine) + " is larger than the limit";
  for (AztLine& al : r.lines)
    if (text::Utf8Characters(al.value) > MaxFieldCharacters) {
      r.notes.push_back(Where(al.line) + "value longer than " + std::to_string(MaxFieldCharacters) +
                        " characters left out");
      // The emptied tag marks the line as dropped, while its place in the list stays; readers of
      // the record have to skip lines without a tag.
      al.value.clear();
      al.tag.clear();
    }
  return true;
}

// --- Writing ------------------------------------------------------------------

namespace {

const char* KindWord(AztKind k) {
  switch (k) {
    case AztKind::Reference: return "*REFERENCE";
    case AztKind::Compound: return "*COMPOUND";
    case AztKind::Property: return "*PROPERTY";
  }
  // Reached only by a value outside the enumerators.
  return "*REFERENCE";
}

// One line per value line: a value's own line ends become "+ " lines; a
// line end inside a tag line's text would end the tag line.
void PutValue(std::string& out, const std::string& tag, const std::string& value) {
  // Tag CN with the value "a\nb" is written as "CN a" and "+ b", which the reader joins to the
  // same value. The loop runs at least once, so an empty value still writes its tag.
  size_t at = 0;
  bool first = true;
  do {
    const size_t nl = value.find('\n', at);
    std::string piece = value.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    out += first ? tag + (piece.empty() ? std::string() : " " + piece) : "+ " + piece;
    out += "\n";
    first = false;
    at = nl == std::string::npos ? std::string::npos : nl + 1;
  } while (at != std::string::npos);
}

}  // namespace

std::string AztRecordText(const AztRecord& r) {
  std::string out = std::string(KindWord(r.kind)) + " " + r.key + "\n";
  for (const AztLine& l : r.lines) PutValue(out, l.tag, l.value);
  if (!r.molblock.empty()) {
    out += "$MOL\n";
    std::string block = r.molblock;
    while (!block.empty() && (block.back() == '\n' || block.back() == '\r')) block.pop_back();
    // Line ends at the block's end were stripped above, so exactly one separates it from what
    // follows, however the caller ended it.
    out += block + "\n";
    // The block must end with its "M  END" line for the reader to find it.
    const size_t lastLine = block.rfind('\n');
    if (TrimRight(block.substr(lastLine == std::string::npos ? 0 : lastLine + 1)) != "M  END")
      out += "M  END\n";
  }
  out += "*END\n";
  return out;
}

bool AztWriter::open(const fs::path& target, std::string& reason, bool ownerOnly) {
  if (!out_.open(target, reason, ownerOnly)) {
    reason = "Cannot write to " + target.string() + "\r\n" + reason;
    return false;
  }
  // The line that AztReader::open insists on, so it has to come before any comment or record.
  put("#AZT 1\n");
  return true;
}

// A failure is kept by the file and told by commit.
void AztWriter::put(const std::string& s) { out_.write(s); }

// Each line of the text gets its own "# "; without it, a second line could be read as an opening
// line or a tag.
void AztWriter::comment(const std::string& utf8) {
  size_t at = 0;
  do {
    const size_t nl = utf8.find('\n', at);
    put("# " + utf8.substr(at, nl == std::string::npos ? std::string::npos : nl - at) + "\n");
    at = nl == std::string::npos ? std::string::npos : nl + 1;
  } while (at != std::string::npos);
}

void AztWriter::write(const AztRecord& r) { put(AztRecordText(r)); }

// The reason names the target path first, then gives the file's own message on a line of its own.
bool AztWriter::commit(std::string& reason) {
  if (out_.commit(reason)) return true;
  reason = "Cannot write to " + out_.target().string() + "\r\n" + reason;
  return false;
}

}  // namespace zt1::exchange
