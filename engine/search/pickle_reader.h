// Toolkit pickles read where they lie: the atoms and bonds of one, the
// length of that stretch, and a stream buffer over one for the toolkit's
// own unpickling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string_view>

namespace zt1::search {

// The atoms and bonds of a toolkit pickle, read where they lie: elements,
// charges, isotopes, radicals and bond types, all the match of a query
// without hydrogen counts or chain bonds asks.  Its reading fails on what
// it does not know (another version of the format, query atoms and bonds,
// monomer information) and on a pickle that ends early or points outside
// itself: the toolkit reads those.
class PickleGraph {
 public:
  explicit PickleGraph(std::string_view bytes)
      : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), at_(begin_), end_(at_ + bytes.size()) {}
  // The bytes read so far.
  size_t length() const { return static_cast<size_t>(at_ - begin_); }

  // Calls atom(z, isotope, charge, radicals) per atom, then bond(from, to,
  // type) per bond; either may stop the reading by returning false.
  template <class AtomFn, class BondFn>
  bool read(AtomFn&& atom, BondFn&& bond) {
    int32_t endian = 0, versionTag = -1, major = 0, minor = 0, patch = 0, atoms = 0, bonds = 0;
    if (!get(endian) || endian != static_cast<int32_t>(0xDEADBEEF) || !get(versionTag) || versionTag != 0 ||
        !get(major) || !get(minor) || !get(patch))
      return false;
    // The forms of atoms and bonds read here, as written from 13.0 on.
    if (major < 13 || major > 16 || minor < 0 || minor > 100 || patch < 0 || patch > 100) return false;
    if (!get(atoms) || !get(bonds) || atoms < 0 || bonds < 0) return false;
    const bool wide = atoms > 255;
    uint8_t flag = 0, tag = 0;
    if (!get(flag) || !get(tag) || tag != BeginAtom) return false;
    for (int32_t i = 0; i < atoms; ++i) {
      uint8_t z = 0, flags = 0;
      int32_t fields = 0;
      int8_t charge = 0, radicals = 0;
      uint32_t isotope = 0;
      if (!get(z) || !get(flags) || (flags & (QueryAtomFlag | MonomerFlag))) return false;
      if ((flags & CoordinatesFlag) && !skip(12)) return false;
      if (!get(fields) || (fields & ~0x1FE)) return false;   // 1: an isotope as a mass difference
      if ((fields & 1 << 1) && !get(charge)) return false;
      for (int k = 2; k <= 6; ++k)   // chirality, hybridization, explicit H, both valences
        if ((fields & 1 << k) && !skip(1)) return false;
      if ((fields & 1 << 7) && (!get(radicals) || radicals < 0)) return false;
      if ((fields & 1 << 8) && !get(isotope)) return false;
      if (flags & MapNumberFlag) {
        int8_t number = 0;
        if (!get(tag) || tag != AtomMapNumber || !get(number) || (number < 0 && !skip(4))) return false;
      }
      if (flags & DummyLabelFlag) {
        uint32_t length = 0;
        if (!get(tag) || tag != AtomDummyLabel || !get(length) || !skip(length)) return false;
      }
      if (!atom(z, isotope, charge, static_cast<unsigned>(radicals))) return false;
    }
    if (!get(tag) || tag != BeginBond) return false;
    for (int32_t i = 0; i < bonds; ++i) {
      int32_t from = 0, to = 0;
      int8_t flags = 0, type = 1;
      if (!index(wide, from) || !index(wide, to) || from >= atoms || to >= atoms || from == to) return false;
      if (!get(flags) || (flags & QueryBondFlag)) return false;
      if ((flags & 1 << 3) && (!get(type) || type < 0 || type > 31)) return false;
      if ((flags & 1 << 2) && !skip(1)) return false;   // direction
      if (flags & 1 << 1) {                              // stereo and its atoms
        int8_t count = 0;
        if (!skip(1) || !get(count) || (count > 0 && !skip(static_cast<size_t>(count) * (wide ? 4 : 1))))
          return false;
      }
      if (flags & 1) {   // end points and attachment of a bond to many atoms
        for (int k = 0; k < 2; ++k) {
          uint32_t length = 0;
          if (!get(length) || !skip(length)) return false;
        }
      }
      if (!bond(static_cast<uint32_t>(from), static_cast<uint32_t>(to), static_cast<unsigned>(type))) return false;
    }
    return true;
  }

 private:
  static constexpr uint8_t BeginAtom = 1, BeginBond = 11, AtomMapNumber = 24, AtomDummyLabel = 44;
  static constexpr uint8_t CoordinatesFlag = 0x80, QueryAtomFlag = 0x10, MapNumberFlag = 0x08,
                           DummyLabelFlag = 0x04, MonomerFlag = 0x02;
  static constexpr int8_t QueryBondFlag = 0x10;

  template <class T>
  bool get(T& v) {
    if (static_cast<size_t>(end_ - at_) < sizeof v) return false;
    std::memcpy(&v, at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool skip(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) return false;
    at_ += n;
    return true;
  }
  bool index(bool wide, int32_t& v) {
    if (wide) return get(v) && v >= 0;
    uint8_t b = 0;
    if (!get(b)) return false;
    v = b;
    return true;
  }
  const unsigned char* begin_;
  const unsigned char* at_;
  const unsigned char* end_;
};

// The length of a pickle's header, atoms and bonds; 0 for one whose form
// PickleGraph does not read.  Those bytes and the end tag after them are a
// pickle of the same atoms and bonds without rings, coordinates or
// properties, which is all a match asks of it.
size_t PickleGraphLength(std::string_view pickle);
inline constexpr char PickleEndTag = 22;

// Reads a pickle where it lies, without the copy the toolkit's string form
// makes.
class PickleBuffer : public std::streambuf {
 public:
  explicit PickleBuffer(std::string_view bytes);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

}  // namespace zt1::search
