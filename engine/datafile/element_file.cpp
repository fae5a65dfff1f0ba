// Reading and writing ZT1_X000.BIN (layout in element_file.h).
#include "engine/datafile/element_file.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace zt1::datafile {
namespace {

// Turns an element table into a little-endian byte image and back, with a CRC-32 over everything
// before the last four bytes. Serialize appends the fields through Writer, then the checksum;
// Parse takes them in the same order through Reader, so a layout change has to be made in both.
// Load adds the file handling and passes the bytes to Parse. A failed Load or Parse leaves the
// caller's table as it was and puts the cause in the reason, while Serialize throws on a value
// that does not fit its field.
constexpr uint8_t Magic[4] = {'Z', 'T', '1', 'X'};
constexpr uint16_t Version = 1;
constexpr size_t SymbolBytes = 4;
constexpr size_t NameBytes = 24;
constexpr size_t HeaderBytes = 4 + 2 + 2;
constexpr size_t CrcBytes = 4;
constexpr uintmax_t MaxFileBytes = 4u << 20;

// --- writing -----------------------------------------------------------------

class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(v >> shift));
  }
  void U64(uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) U8(static_cast<uint8_t>(v >> shift));
  }
  void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
  // A NUL-padded field that keeps at least one NUL.
  void Text(const std::string& text, size_t field, const char* what) {
    // The size test is >= so that a terminator always fits: a 4-byte symbol field takes at most
    // three characters. An embedded NUL is refused because reading would stop there and lose the
    // rest.
    if (text.size() >= field || text.find('\0') != std::string::npos)
      throw std::invalid_argument(std::string(what) + " \"" + text + "\" does not fit its " +
                                  std::to_string(field) + "-byte field");
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.insert(bytes_.end(), field - text.size(), 0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// --- reading -----------------------------------------------------------------

// Every read checks the remaining length first; a failed read latches.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  // Cannot wrap below zero, since pos_ advances only after Need has found the bytes there.
  size_t Remaining() const { return size_ - pos_; }

  uint8_t U8() {
    // A failed read gives 0, which looks like a stored 0; only Ok() tells them apart.
    if (!Need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    // Starts at the highest byte, so 78 56 34 12 becomes 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
    pos_ += 4;
    return v;
  }
  uint64_t U64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
    pos_ += 8;
    return v;
  }
  float F32() { return std::bit_cast<float>(U32()); }
  double F64() { return std::bit_cast<double>(U64()); }

  // A NUL-padded field: false when the field has no NUL or holds a byte
  // outside printable ASCII before it.
  bool Text(size_t field, std::string& out) {
    if (!Need(field)) return false;
    const uint8_t* begin = data_ + pos_;
    const void* nul = std::memchr(begin, 0, field);
    // The whole field is consumed before its content is judged, so bad text returns false without
    // latching Ok(). An empty text, with NUL as its first byte, is accepted.
    pos_ += field;
    if (nul == nullptr) return false;
    const uint8_t* end = static_cast<const uint8_t*>(nul);
    for (const uint8_t* p = begin; p != end; ++p)
      if (*p < 0x20 || *p > 0x7e) return false;
    out.assign(begin, end);
    return true;
  }

 private:
  bool Need(size_t n) {
    // Comparing n with the bytes left avoids the overflow that pos_ + n could have. After one
    // failure even a shorter read that would fit is refused, so values cannot be taken from a
    // shifted position.
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  // Borrowed, not owned: the buffer must outlive the Reader.
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::string Entry(int number) { return "entry " + std::to_string(number); }

}  // namespace

std::vector<uint8_t> Serialize(const ElementTable& table) {
  Writer out;
  for (uint8_t b : Magic) out.U8(b);
  out.U16(Version);
  out.U16(EntryCount);
  for (int number = 1; number <= EntryCount; ++number) {
    const ElementEntry& entry = table[number];
    // The count is stored in 16 bits; a larger one would be cut by the cast below.
    if (entry.isotopes.size() > UINT16_MAX)
      throw std::invalid_argument(Entry(number) + " has too many isotopes");
    out.U8(entry.kind);
    out.Text(entry.symbol, SymbolBytes, "symbol");
    out.Text(entry.name, NameBytes, "name");
    out.F64(entry.weight);
    out.U16(static_cast<uint16_t>(entry.isotopes.size()));
    for (const Isotope& isotope : entry.isotopes) {
      out.U16(static_cast<uint16_t>(isotope.massNumber));
      out.F64(isotope.mass);
      out.F32(isotope.abundancePercent);
      out.F32(isotope.spin);
      out.U8(isotope.radioactive);
    }
  }
  std::vector<uint8_t>& bytes = out.Bytes();
  // The checksum is computed before U32 appends to the same buffer, so it does not cover itself.
  out.U32(Crc32(bytes.data(), bytes.size()));
  // bytes is a reference into the Writer, so without std::move the return would copy the buffer.
  return std::move(bytes);
}

bool Parse(const std::vector<uint8_t>& bytes, ElementTable& table, std::string& reason) {
  reason.clear();
  // At least 12 bytes, which keeps the subtraction for bodySize from wrapping and guarantees that
  // the header reads succeed.
  if (bytes.size() < HeaderBytes + CrcBytes) {
    reason = "the file is too short (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
    reason = "the file is not an element data file (wrong magic)";
    return false;
  }
  const size_t bodySize = bytes.size() - CrcBytes;
  // Limited to the body, so the checksum bytes can never be taken for entry data.
  Reader in(bytes.data(), bodySize);
  in.U32();  // magic, checked above
  const uint16_t version = in.U16();
  // Tested before the checksum, so a file of a newer version is reported as such and not as
  // damaged.
  if (version > Version) {
    reason = "the file has version " + std::to_string(version) +
             ", newer than this program reads (" + std::to_string(Version) + ")";
    return false;
  }
  if (version == 0) {
    reason = "the file has the invalid version 0";
    return false;
  }
  Reader crcField(bytes.data() + bodySize, CrcBytes);
  const uint32_t stored = crcField.U32();
  if (stored != Crc32(bytes.data(), bodySize)) {
    reason = "the file is damaged (CRC mismatch)";
    return false;
  }
  const uint16_t count = in.U16();
  if (count != EntryCount) {
    reason = "the file has " + std::to_string(count) + " entries instead of " +
             std::to_string(EntryCount);
    return false;
  }

  // The fixed part of an entry, 39 bytes, and one isotope, 19 bytes; both must match what
  // Serialize writes.
  constexpr size_t EntryBytes = 1 + SymbolBytes + NameBytes + 8 + 2;
  constexpr size_t IsotopeBytes = 2 + 8 + 4 + 4 + 1;
  // Filled apart from the caller's table, which is replaced only once every check has passed.
  auto parsed = std::make_unique<ElementTable>();
  for (int number = 1; number <= EntryCount; ++number) {
    if (in.Remaining() < EntryBytes) {
      reason = "the file ends inside " + Entry(number);
      return false;
    }
    ElementEntry& entry = (*parsed)[number];
    entry.kind = in.U8();
    if (entry.kind > 1) {
      reason = Entry(number) + " has an unknown kind " + std::to_string(entry.kind);
      return false;
    }
    if (!in.Text(SymbolBytes, entry.symbol)) {
      reason = Entry(number) + ": the symbol is not a terminated ASCII text";
      return false;
    }
    if (!in.Text(NameBytes, entry.name)) {
      reason = Entry(number) + ": the name is not a terminated ASCII text";
      return false;
    }
    entry.weight = in.F64();
    const uint16_t isotopes = in.U16();
    // Checked before the resize, so a false count cannot cause a large allocation: 10 isotopes
    // need 190 bytes left.
    if (static_cast<size_t>(isotopes) * IsotopeBytes > in.Remaining()) {
      reason = Entry(number) + " claims " + std::to_string(isotopes) +
               " isotopes beyond the end of the file";
      return false;
    }
    entry.isotopes.resize(isotopes);
    // Starting at -1 lets a first mass number of 0 pass. The order is strict: 12, 13 is accepted,
    // 12, 12 is not.
    int previous = -1;
    for (Isotope& isotope : entry.isotopes) {
      const uint16_t massNumber = in.U16();
      if (static_cast<int>(massNumber) <= previous || massNumber > INT16_MAX) {
        reason = Entry(number) + ": isotope mass numbers are out of order or out of range";
        return false;
      }
      previous = massNumber;
      isotope.massNumber = static_cast<int16_t>(massNumber);
      isotope.mass = in.F64();
      isotope.abundancePercent = in.F32();
      isotope.spin = in.F32();
      isotope.radioactive = in.U8();
    }
  }
  if (!in.Ok()) {  // cannot happen after the length checks above
    reason = "the file ends inside its entries";
    return false;
  }
  if (in.Remaining() != 0) {
    reason =
        "the file has " + std::to_string(in.Remaining()) + " unexpected bytes after its entries";
    return false;
  }
  table = std::move(*parsed);
  return true;
}

bool Load(const std::filesystem::path& file, ElementTable& table, std::string& reason) {
  reason.clear();
  const std::string shown = file.string();
  std::error_code error;
  // The error_code overload reports a missing file through the reason instead of throwing.
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error) {
    reason = "cannot read " + shown + ": " + error.message();
    return false;
  }
  if (size > MaxFileBytes) {
    reason = shown + " is too large (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    reason = "cannot open " + shown;
    return false;
  }
  // Read up to one byte more than the size seen, so a file that changed in
  // between is noticed rather than cut.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  // Asking for the extra byte normally runs into the end of the file and sets failbit, so only
  // bad() is tested afterwards.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) {
    reason = "cannot read " + shown;
    return false;
  }
  const auto got = static_cast<size_t>(in.gcount());
  // For a size of 100 the buffer holds 101: a grown file gives 101, a shortened one fewer than
  // 100.
  if (got != size) {
    reason = shown + " changed while it was read";
    return false;
  }
  // Drops the spare byte, since Parse takes the last four bytes as the checksum.
  bytes.resize(got);
  if (!Parse(bytes, table, reason)) {
    reason = shown + ": " + reason;
    return false;
  }
  return true;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  // Built on the first call; the language makes this initialization thread-safe. Each entry is the
  // effect of one byte value on the reflected CRC-32 polynomial.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  // With the initial value and this final inversion, empty input gives 0.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace zt1::datafile
