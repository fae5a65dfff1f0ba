/*
 * Turns formula text into element counts and back, and derives a mass from the counts and a
 * display form from the text. ParseFormula collects symbols and counts from left to right, takes a
 * trailing charge, and has Normalise merge repeats before it limits the sums. HillFormula does not
 * merge, so an element listed twice is written twice unless the counts were normalised first. No
 * state is kept between calls; the element table is passed in and indexed by atomic number.
 */
#include "engine/chem/formula_text.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/engine_types.h"

namespace zt1::chem {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int32_t MaxCount = 1000000;

}  // namespace

// The ordered map does both the merging and the sorting. Entries whose element or count is not
// positive are dropped, and sums are kept in 64 bits, then capped at INT32_MAX instead of
// wrapping.
void Normalise(std::vector<ElementCount>& counts) {
  std::map<int16_t, int64_t> merged;
  for (const ElementCount& e : counts)
    if (e.z > 0 && e.count > 0) merged[e.z] += e.count;
  counts.clear();
  for (const auto& [z, n] : merged)
    counts.push_back({z, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX))});
}

std::string HillFormula(const std::vector<ElementCount>& counts, int32_t charge,
                        const datafile::ElementTable& elements) {
  struct Item {
    std::string symbol;
    int32_t count;
  };
  std::vector<Item> items;
  bool carbon = false;
  for (const ElementCount& e : counts) {
    if (e.z <= 0 || e.z > datafile::EntryCount || e.count <= 0) continue;
    const std::string& symbol = elements[static_cast<size_t>(e.z)].symbol;
    if (symbol.empty()) continue;
    if (e.z == 6) carbon = true;
    items.push_back({symbol, e.count});
  }
  // Hydrogen gets its special place only beside carbon: CH3Br stays in that order, while HBr
  // without carbon sorts to "BrH".
  auto rank = [carbon](const Item& i) {
    if (carbon && i.symbol == "C") return 0;
    if (carbon && i.symbol == "H") return 1;
    return 2;
  };
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a.symbol < b.symbol;
  });
  std::string out;
  for (const Item& i : items) {
    out += i.symbol;
    if (i.count > 1) out += std::to_string(i.count);
  }
  if (charge != 0) {
    out += charge > 0 ? '+' : '-';
    // Widened first, because the magnitude of INT32_MIN does not fit in 32 bits.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(charge));
    if (magnitude > 1) out += std::to_string(magnitude);
  }
  return out;
}

bool ParseFormula(const std::string& text, const datafile::ElementTable& elements,
                  std::vector<ElementCount>& counts, int32_t& charge, std::string& reason) {
  counts.clear();
  charge = 0;
  std::map<std::string, int16_t> bySymbol;
  for (int z = 1; z <= datafile::EntryCount; ++z)
    if (!elements[static_cast<size_t>(z)].symbol.empty())
      bySymbol.emplace(elements[static_cast<size_t>(z)].symbol, static_cast<int16_t>(z));
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i == n) {
    reason = "the formula is empty";
    return false;
  }
  while (i < n && IsUpper(text[i])) {
    size_t j = i + 1;
    while (j < n && IsLower(text[j]) && j - i < 3) ++j;
    // The longest symbol that is known: "Co" before "C" + "o".
    int16_t z = 0;
    size_t len = j - i;
    // Shortens the candidate one letter at a time. If "Hx" is unknown but "H" is known, H is taken
    // and the "x" left over ends the outer loop, so the text fails the final check.
    for (; len >= 1; --len) {
      const std::string symbol = text.substr(i, len);
      if (symbol == "D" || symbol == "T") {
        z = 1;
        break;
      }
      if (auto it = bySymbol.find(symbol); it != bySymbol.end()) {
        z = it->second;
        break;
      }
    }
    if (z == 0) {
      reason = "unknown element '" + text.substr(i, j - i) + "'";
      return false;
    }
    const std::string symbol = text.substr(i, len);
    i += len;
    int64_t count = 0;
    bool digits = false;
    while (i < n && IsDigit(text[i])) {
      count = count * 10 + (text[i] - '0');
      digits = true;
      // Checked after each digit, so a long run of digits cannot overflow: count is at most
      // 1000000 before the next step and 10000009 after it.
      if (count > MaxCount) {
        reason = "a count above 1000000";
        counts.clear();
        return false;
      }
      ++i;
    }
    // The flag tells a written zero ("C0", refused) from no number at all ("C", which counts as
    // 1).
    if (digits && count == 0) {
      reason = "a count of 0 after '" + symbol + "'";
      counts.clear();
      return false;
    }
    counts.push_back({z, digits ? static_cast<int32_t>(count) : 1});
  }
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    const int sign = text[i] == '+' ? 1 : -1;
    ++i;
    int32_t magnitude = 0;
    bool digits = false;
    // Stops once the magnitude reaches 1000, so 9999 is the largest charge read. In "+10000" the
    // last 0 stays unread and the text is refused below.
    while (i < n && IsDigit(text[i]) && magnitude < 1000) {
      magnitude = magnitude * 10 + (text[i] - '0');
      digits = true;
      ++i;
    }
    charge = sign * (digits ? magnitude : 1);
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n || counts.empty()) {
    reason = "not a formula: '" + text + "'";
    counts.clear();
    charge = 0;
    return false;
  }
  // "CH3COOH" arrives as six entries and leaves as H 4, C 2, O 2. The cap in Normalise lies far
  // above MaxCount, so it cannot hide a sum that is too large.
  Normalise(counts);
  // Repeated symbols add up; the sum obeys the same limit as one count, so
  // that every formula read here is one the store's Hill form reads back.
  for (const ElementCount& e : counts)
    if (e.count > MaxCount) {
      reason = "the count of " + elements[static_cast<size_t>(e.z)].symbol + " adds up to more than 1000000";
      counts.clear();
      charge = 0;
      return false;
    }
  return true;
}

int32_t MassMilliOf(const std::vector<ElementCount>& counts, const datafile::ElementTable& elements) {
  double mass = 0;
  for (const ElementCount& e : counts) {
    if (e.z <= 0 || e.z > datafile::EntryCount) return 0;
    const double w = elements[static_cast<size_t>(e.z)].weight;
    // One element without a weight makes the whole mass 0, rather than giving a partial sum.
    if (w <= 0) return 0;
    mass += w * e.count;
  }
  const double milli = std::nearbyint(mass * 1000.0);
  return milli > INT32_MAX ? 0 : static_cast<int32_t>(milli);
}

std::string FormulaMarkup(const std::string& plain) {
  std::string out;
  size_t i = 0;
  const size_t n = plain.size();
  while (i < n) {
    const char c = plain[i];
    // Everything from the first sign on is the charge, so its digits must not reach the subscript
    // branch: in "Ca+2" the whole "+2" is raised.
    if (c == '+' || c == '-') {
      out += Markup::Superscript;
      out += plain.substr(i);
      out += Markup::Plain;
      break;
    }
    if (IsDigit(c)) {
      size_t j = i;
      while (j < n && IsDigit(plain[j])) ++j;
      out += Markup::Subscript;
      out += plain.substr(i, j - i);
      out += Markup::Plain;
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace zt1::chem
