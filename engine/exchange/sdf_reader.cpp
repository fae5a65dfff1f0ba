#include "engine/exchange/sdf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/chem/mol_version.h"
#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::exchange {
namespace {

constexpr size_t BufferBytes = 1 << 20;

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Blank(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Reads an unsigned field of a fixed-column line; -1 when it is no number.
int32_t Column(const std::string& line, size_t from, size_t width) {
  if (line.size() <= from) return -1;
  const std::string part = text::Trim(line.substr(from, width));
  if (part.empty() || part.size() > 6) return -1;
  int32_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "$$$$", blanks after it allowed.
bool RecordEnd(const std::string& line) {
  if (line.compare(0, 4, "$$$$") != 0) return false;
  for (size_t i = 4; i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

std::string Text(const std::string& bytes) { return IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes); }

// What the parse of one record carries from line to line.  The MOL block:
// three header lines, the counts line, then up to "M  END"; then the data
// items.
struct RecordParse {
  SdRecord& r;
  int64_t lineNumber;
  size_t bytes = 0;
  enum class Stage { Header, Block, Data, Value } stage = Stage::Header;
  int headerLines = 0;
  bool v3000 = false;
  SdField* field = nullptr;
  bool tooManyFields = false;

  void fail(const std::string& why) {
    if (r.malformed.empty()) r.malformed = why;
  }
  void add(const std::string& text) {
    bytes += text.size() + 1;
    if (bytes > MaxRecordBytes) fail("the record is larger than 16 MB");
    if (text.find('\0') != std::string::npos) fail("the record holds binary data");
  }
};
using Stage = RecordParse::Stage;

// The three header lines, then the counts line.
void HeaderLine(RecordParse& p, const std::string& l) {
  SdRecord& r = p.r;
  const std::string text = Text(l);
  if (p.headerLines == 0) r.title = text::Trim(text);
  if (p.headerLines < 3) {
    if (StartsWith(l, "M  END") || StartsWith(l, ">")) {
      p.fail("the MOL block has no counts line");
      return;
    }
    r.molblock += text;
    r.molblock += '\n';
    ++p.headerLines;
    return;
  }
  // Counts line: aaabbb... and the version in columns 34 to 39.
  p.v3000 = chem::IsV3000CountsLine(l);
  if (!p.v3000) {
    r.atoms = Column(l, 0, 3);
    r.bonds = Column(l, 3, 3);
    if (r.atoms < 0 || r.bonds < 0) {
      p.fail("the counts line of the MOL block cannot be read");
      return;
    }
  }
  r.molblock += text;
  r.molblock += '\n';
  p.stage = Stage::Block;
}

// The lines after the counts line, up to "M  END".
void BlockLine(RecordParse& p, const std::string& l) {
  SdRecord& r = p.r;
  if (StartsWith(l, ">") || StartsWith(l, "$$$$")) {
    p.fail("the MOL block has no \"M  END\" line");
    return;
  }
  if (p.v3000 && StartsWith(l, "M  V30 COUNTS")) {
    std::string rest = l.substr(13);
    const std::string t = text::Trim(rest);
    int32_t a = 0, b = 0;
    if (std::sscanf(t.c_str(), "%d %d", &a, &b) != 2 || a < 0 || b < 0) {
      p.fail("the V3000 counts line cannot be read");
      return;
    }
    r.atoms = a;
    r.bonds = b;
  }
  if (r.atoms > MaxAtoms) {
    p.fail("the MOL block holds more than 10000 atoms");
    return;
  }
  r.molblock += Text(l);
  r.molblock += '\n';
  if (StartsWith(l, "M  END")) p.stage = Stage::Data;
}

// A data header: the field name between "<" and ">".
void DataHeader(RecordParse& p, const std::string& l) {
  SdRecord& r = p.r;
  const size_t open = l.find('<');
  const size_t close = open == std::string::npos ? open : l.find('>', open + 1);
  std::string name;
  if (close != std::string::npos) name = text::Trim(Text(l.substr(open + 1, close - open - 1)));
  for (char& c : name)
    if (c == '\t') c = ' ';
  if (name.empty()) {
    r.notes.push_back("line " + std::to_string(p.lineNumber) + ": a data item without a field name was left out");
    p.field = nullptr;
  } else if (r.fields.size() >= MaxFieldsPerRecord) {
    if (!p.tooManyFields) r.notes.push_back("more than 1000 data items: the rest was left out");
    p.tooManyFields = true;
    p.field = nullptr;
  } else {
    r.fields.push_back({std::move(name), {}});
    p.field = &r.fields.back();
  }
  p.stage = Stage::Value;
}

// Value lines run up to a blank line.
void ValueLine(RecordParse& p, const std::string& l) {
  if (Blank(l)) {
    p.stage = Stage::Data;
    p.field = nullptr;
    return;
  }
  if (p.field) {
    std::string v = Text(l);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (!v.empty()) p.field->lines.push_back(std::move(v));
  }
}

void ParseLine(RecordParse& p, const std::string& l) {
  switch (p.stage) {
    case Stage::Header:
      HeaderLine(p, l);
      break;
    case Stage::Block:
      BlockLine(p, l);
      break;
    case Stage::Data:
      // Blank or stray lines between items are passed over.
      if (StartsWith(l, ">")) DataHeader(p, l);
      break;
    case Stage::Value:
      ValueLine(p, l);
      break;
  }
}

// A record that ends before its MOL block is whole, or inside a value at
// the end of the file.
void CheckEnd(RecordParse& p, bool ended) {
  if (p.stage == Stage::Header) {
    p.fail("the record ends before its counts line");
  } else if (p.stage == Stage::Block) {
    p.fail(ended ? "the MOL block has no \"M  END\" line" : "the file ends inside a MOL block");
  } else if (p.stage == Stage::Value && !ended && p.field) {
    // Neither the blank line nor "$$$$": the file may have been cut
    // inside this value, and what is left of it is stored.
    p.r.notes.push_back("the record ends with the file, without \"$$$$\"; the value of field '" + p.field->name +
                        "' may be cut");
  }
}

// Values above the limit are left out; the rest of the record stays.
void DropLongValues(SdRecord& r) {
  for (auto it = r.fields.begin(); it != r.fields.end();) {
    size_t n = 0;
    for (const std::string& v : it->lines) n += text::Utf8Characters(v) + 1;
    if (n > MaxFieldCharacters + 1) {
      r.notes.push_back("the value of field '" + it->name + "' is longer than 20000 characters and was left out");
      it = r.fields.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string SdField::joined() const {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += ' ';
    out += l;
  }
  return out;
}

void SdRecord::clear() {
  index = firstLine = 0;
  molblock.clear();
  title.clear();
  atoms = bonds = 0;
  fields.clear();
  malformed.clear();
  notes.clear();
}

void RawSdRecord::clear() {
  index = firstLine = 0;
  lines.clear();
  overlong.clear();
  ended = false;
  malformed.clear();
  notes.clear();
}

SdReader::~SdReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SdReader::open(const std::filesystem::path& file, std::string& reason) {
  // One open, then a look at what was opened: a name swapped after a check
  // cannot slip anything else in.  Without blocking, so that a FIFO put in
  // place of the file is refused instead of waiting for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::string("Cannot read ") + file.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = "Not a file: " + file.string();
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  buffer_.resize(BufferBytes);
  return true;
}

bool SdReader::fill() {
  if (eof_ || fd_ < 0) return false;
  if (at_ < end_) std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) error_ = std::string("Read error: ") + std::strerror(errno);
    eof_ = true;
    return false;
  }
  end_ += static_cast<size_t>(n);
  return true;
}

bool SdReader::line(std::string& out, bool& overlong) {
  out.clear();
  overlong = false;
  bool any = false;
  for (;;) {
    if (at_ == end_ && !fill()) {
      if (!any) return false;
      break;
    }
    any = true;
    const char* start = buffer_.data() + at_;
    const void* nl = std::memchr(start, '\n', end_ - at_);
    const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - at_;
    const size_t room = MaxLineBytes > out.size() ? MaxLineBytes - out.size() : 0;
    if (len > room) overlong = true;
    out.append(start, std::min(len, room));
    at_ += len + (nl ? 1 : 0);
    consumed_ += len + (nl ? 1 : 0);
    if (nl) break;
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  ++lineNumber_;
  return true;
}

bool SdReader::atEnd() {
  for (;;) {
    while (at_ < end_) {
      const char c = buffer_[at_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      if (c == '\n') ++lineNumber_;
      ++at_;
      ++consumed_;
    }
    if (!fill()) return true;
  }
}

int32_t SdReader::percent() const {
  if (size_ == 0) return 100;
  const uint64_t p = consumed_ * 100 / size_;
  return static_cast<int32_t>(p > 100 ? 100 : p);
}

bool SdReader::nextRaw(RawSdRecord& raw) {
  std::string l;
  bool overlong = false;
  for (;;) {
    raw.clear();
    if (!line(l, overlong)) return false;
    raw.firstLine = lineNumber_;
    // The bytes Parse counts against MaxRecordBytes; beyond them it reads
    // no line, so none is kept.
    size_t counted = 0;
    bool content = false, keep = true;
    int64_t n = 0;
    do {
      if (RecordEnd(l)) {
        raw.ended = true;
        break;
      }
      if (!content && !Blank(l)) content = true;
      if (keep) {
        if (overlong) raw.overlong.push_back(n);
        raw.lines += l;
        raw.lines += '\n';
        counted += l.size() + 1;
        keep = counted <= MaxRecordBytes;
      }
      ++n;
    } while (line(l, overlong));
    // Records of blank lines alone (a doubled "$$$$", blank lines at the end
    // of the file) are no records.
    if (content) {
      raw.index = ++records_;
      return true;
    }
    if (!raw.ended) return false;
  }
}

void SdReader::Parse(const RawSdRecord& raw, SdRecord& r) {
  r.clear();
  r.index = raw.index;
  r.firstLine = raw.firstLine;
  r.notes = raw.notes;
  if (!raw.malformed.empty()) {
    r.malformed = raw.malformed;
    return;
  }

  RecordParse p{r, raw.firstLine - 1};
  std::string l;
  size_t at = 0;
  size_t nextOverlong = 0;
  for (int64_t n = 0; at < raw.lines.size(); ++n) {
    const size_t nl = raw.lines.find('\n', at);
    l.assign(raw.lines, at, nl - at);
    at = nl + 1;
    ++p.lineNumber;
    const bool overlong = nextOverlong < raw.overlong.size() && raw.overlong[nextOverlong] == n;
    if (overlong) ++nextOverlong;
    if (overlong) p.fail("line " + std::to_string(p.lineNumber) + " is longer than 256 KB");
    p.add(l);
    if (!r.malformed.empty()) continue;   // read on to the end of the record
    ParseLine(p, l);
  }

  if (r.malformed.empty()) CheckEnd(p, raw.ended);
  if (r.malformed.empty()) {
    DropLongValues(r);
  } else {
    r.molblock.clear();
    r.fields.clear();
  }
}

}  // namespace zt1::exchange
