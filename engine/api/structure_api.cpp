// Editing the current drawing by command texts, the sketcher's query
// drawing, adding drawings, reading a structure from the clipboard and the
// search by structure.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/call_guard.h"
#include "engine/engine_types.h"
#include "engine/draw/chemistry.h"
#include "engine/draw/commands.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/structure_files.h"
#include "engine/search/structure_search.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/compound_register.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace {

// The sketcher's limits.
constexpr size_t MaxSketchObjects = 500;
// Coordinates of the sketcher: pixels per model unit.
constexpr double SketchPixelsPerUnit = 20.0;
// The largest clipboard text read as a structure.
constexpr qsizetype MaxClipboardBytes = 1 << 20;


// The typical bond length of a drawing, or 0 if it has no bond of measurable length; callers must
// test for 0 before dividing. A median is used so that a few very long or short bonds do not shift
// the scale.
double MedianBond(const draw::Drawing& d) {
  std::vector<double> lengths;
  for (int b = 0; b < d.bondCount(); ++b) {
    const auto [a1, a2] = d.bondAtoms(b);
    const auto p = d.position(a1), q = d.position(a2);
    const double l = std::hypot(p.first - q.first, p.second - q.second);
    // Bonds whose atoms lie on the same spot say nothing about the scale and are left out.
    if (l > 1e-9) lengths.push_back(l);
  }
  if (lengths.empty()) return 0;
  // Only the middle element needs its sorted place, so a full sort is avoided. With an even count
  // the upper of the two middle values is taken: lengths 1, 2, 3 and 4 give index 2, which is 3.
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  return lengths[lengths.size() / 2];
}

// "Update Comp" n (compound > 0) and "Register if new" (0): the drawing,
// without its selection marks, stored through the compound register of the
// session's database.  The number stored, or 0 with the report.
int32_t RegisterDrawing(int32_t session, const draw::Drawing& drawing, int32_t compound,
                        std::string& report) {
  // MayRegister puts its refusal into the report, so 0 can be returned without adding to it. The
  // unchecked use of the session and its database below relies on this test.
  if (!session::MayRegister(session, report)) return 0;
  store::Database& db = *session::FindSession(session)->database;
  const int32_t userKey = session::FindSession(session)->userKey;
  draw::Drawing structure(drawing);
  // Marks are cleared on the copy only, so the caller's drawing keeps its selection.
  for (int i = 0; i < structure.atomCount(); ++i) structure.setMarked(i, false);
  store::RegisterOutcome o;
  if (compound > 0) {
    o = store::ReplaceCompoundStructure(db, userKey, compound, structure);
  } else {
    // A structure of its own and nothing else: the one question such a
    // record can raise is the same structure stored already, and that is
    // the answer.
    store::CompoundRequest r;
    // The request holds a pointer to the local copy, which therefore has to outlive the call to
    // RegisterCompound.
    r.structure = &structure;
    o = store::RegisterCompound(db, userKey, r);
  }
  if (o.result == store::RegisterSaved) return o.id;
  // A result of 0 comes with a non-empty report here, so the caller has something to show even
  // when the register gave no answer.
  report = o.answer.empty() ? std::string("Nothing was registered") : o.answer;
  return 0;
}

// The structure on the clipboard, or null with a reason.
std::shared_ptr<draw::Drawing> ClipboardStructure(std::string& reason) {
  // QClipboard needs a QGuiApplication. The cast gives null both when there is no application
  // object and when it is a plain QCoreApplication.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    reason = "There is no clipboard";
    return nullptr;
  }
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) {
    reason = "The clipboard is empty";
    return nullptr;
  }
  // Keeps at most one byte more than the limit: enough for tooLarge to see that the data is over
  // it, without a second copy of a huge buffer. 1048576 bytes pass, and anything longer arrives as
  // 1048577 and is refused.
  auto bytes = [&](const QString& type) {
    const QByteArray b = data->data(type);
    return std::string(b.constData(), static_cast<size_t>(std::min(b.size(), MaxClipboardBytes + 1)));
  };
  auto tooLarge = [&](const std::string& b) {
    if (b.size() <= static_cast<size_t>(MaxClipboardBytes)) return false;
    reason = "The structure on the clipboard is larger than 1 MB";
    return true;
  };
  // The formats are tried in order: sketch, molfile, then plain text. One that is present but
  // cannot be read falls through to the next, while one that is too large ends the search at once.
  if (data->hasFormat(QStringLiteral("application/x-zt1-sketch"))) {
    const std::string b = bytes(QStringLiteral("application/x-zt1-sketch"));
    if (tooLarge(b)) return nullptr;
    if (auto d = exchange::DrawingFromSketchFile(b, &reason)) return d;
  }
  if (data->hasFormat(QStringLiteral("chemical/x-mdl-molfile"))) {
    const std::string b = bytes(QStringLiteral("chemical/x-mdl-molfile"));
    if (tooLarge(b)) return nullptr;
    if (auto d = exchange::DrawingFromMolFile(b, &reason)) return d;
  }
  // Text that comes with the application/x-zt1-text format is not read as a structure.
  if (data->hasText() && !data->hasFormat(QStringLiteral("application/x-zt1-text"))) {
    const QByteArray utf8 = data->text().toUtf8();
    const std::string b(utf8.constData(), static_cast<size_t>(std::min(utf8.size(), MaxClipboardBytes + 1)));
    if (tooLarge(b)) return nullptr;
    // Any of these marks sends the text to the molfile reader; all other text is taken as SMILES.
    if (b.find("M  END") != std::string::npos || b.find("V2000") != std::string::npos ||
        b.find("V3000") != std::string::npos)
      return exchange::DrawingFromMolFile(b, &reason);
    return draw::DrawingFromSmiles(b, &reason);
  }
  // A reason left by a format that failed to parse is kept, as it says more than this general one.
  if (reason.empty()) reason = "The clipboard holds no structure";
  return nullptr;
}

}  // namespace

// Appends the session's current drawing to the one held in the slot, stores the result and makes
// it current as well. The slot's drawing comes first, so its atoms keep their numbers and the
// added ones follow from base on.
int32_t ADDDRAWING(int32_t slot, int32_t placement, int32_t session) {
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    int32_t error = EngineOk;
    auto held = session::SlotDrawing(session, slot, error);
    if (!held) {
      session::SetMessage(session, error == ErrForeignSlot
                                       ? "The drawing slot belongs to another session"
                                       : "There is no drawing slot " + std::to_string(slot));
      return error;
    }
    // Both drawings are copied, so the held and the current one stay unchanged if a later step
    // fails.
    auto result = std::make_shared<draw::Drawing>(*held);
    draw::Drawing added(*cur);
    added.ensureCoordinates();
    result->ensureCoordinates();
    const int base = result->atomCount();
    // The added part at the bond length of the existing one.
    const double have = MedianBond(*result), got = MedianBond(added);
    const int n = added.atomCount();
    // Skipped when either drawing has no measurable bond, or when the lengths already agree. With
    // 1.5 in the slot and 1.0 in the added part, each added coordinate is multiplied by 1.5.
    if (have > 0 && got > 0 && std::abs(have / got - 1) > 1e-9)
      for (int i = 0; i < n; ++i) {
        const auto p = added.position(i);
        added.setPosition(i, p.first * have / got, p.second * have / got);
      }
    // Placement 1 sets the added part to the right of the existing one, centred on its height;
    // other values leave it where its coordinates put it. This has to follow the scaling, since
    // the extents are measured on the final size.
    if (placement == 1 && base > 0 && n > 0) {
      double maxX = -1e300, minY = 1e300, maxY = -1e300, aMinX = 1e300, aMinY = 1e300, aMaxY = -1e300;
      for (int i = 0; i < base; ++i) {
        const auto p = result->position(i);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
      }
      for (int i = 0; i < n; ++i) {
        const auto p = added.position(i);
        aMinX = std::min(aMinX, p.first);
        aMinY = std::min(aMinY, p.second);
        aMaxY = std::max(aMaxY, p.second);
      }
      // One bond length of space. If the existing part has no bonds, the added part was not
      // rescaled and its own length serves; 1.5 is the fallback when neither has one.
      const double gap = have > 0 ? have : (got > 0 ? got : 1.5);
      // If the existing part ends at x 3 with a gap of 1.5 and the added part starts at -1, dx is
      // 5.5 and its left edge lands at 4.5. For heights 0 to 2 and 4 to 6, dy is 1 - 5 = -4.
      const double dx = maxX + gap - aMinX, dy = (minY + maxY) / 2 - (aMinY + aMaxY) / 2;
      for (int i = 0; i < n; ++i) {
        const auto p = added.position(i);
        added.setPosition(i, p.first + dx, p.second + dy);
      }
    }
    // Afterwards exactly the added atoms are marked, so the new part is the selection.
    for (int i = 0; i < base; ++i) result->setMarked(i, false);
    result->append(added);
    for (int i = base; i < result->atomCount(); ++i) result->setMarked(i, true);
    const int32_t stored = session::StoreSlot(session, slot, result);
    if (stored < 0) {
      session::SetMessage(session, stored == ErrTooLarge ? "No drawing slot is left"
                                                         : "The drawing cannot be stored");
      return stored;
    }
    // The session gets a copy of its own, so the current drawing and the slot do not share one
    // object.
    session::SetCurrentDrawing(session, std::make_shared<draw::Drawing>(*result));
    session::SetMessage(session, "");
    return stored;
  });
}

// Runs a command text on the current drawing. The answer is filled even when the call returns
// ErrBadArgument, because the report is put into it before that test.
int32_t PUTSTRUCTUREOBJECT(const std::string& command, std::string& answer, int32_t session) {
  answer.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    // Applied to a copy, which replaces the drawing whole: a long call
    // working on the drawing keeps its own.
    auto work = std::make_shared<draw::Drawing>(*cur);
    // The callback lets a command in the text store the drawing as it stands at that point,
    // through RegisterDrawing.
    const draw::CommandOutcome out = draw::ApplyCommandText(
        *work, text::FromBoundary(command),
        [session](const draw::Drawing& d, int32_t compound, std::string& report) {
          return RegisterDrawing(session, d, compound, report);
        });
    session::SetCurrentDrawing(session, work);
    std::string a;
    // The answer has up to three parts in a fixed order: the registered part behind its mark, the
    // report, and the preset behind its split mark. A line break goes before the report only if a
    // registered part precedes it.
    if (!out.registered.empty()) a = std::string(1, Markup::Registered) + out.registered;
    if (!out.report.empty()) a += (a.empty() ? "" : "\r\n") + out.report;
    if (!out.preset.empty()) a += std::string(1, Markup::PresetSplit) + out.preset;
    answer = text::ToBoundary(a);
    if (!out.anyBlock) {
      session::SetMessage(session, out.report.empty() ? "The command text holds no valid block"
                                                      : text::ToBoundary(out.report));
      return ErrBadArgument;
    }
    session::SetMessage(session, "");
    return EngineOk;
  });
}

// Kind 0 asks for the molecule, 1 for an atom and 2 for a bond. The number counts from 1 and is
// ignored for the molecule.
int32_t GETSTRUCTUREOBJECT(int32_t kind, int32_t number, std::string& text, int32_t session) {
  text.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    if (kind < 0 || kind > 2) return ErrBadArgument;
    const auto ok = kind == 0 ? draw::ObjectKind::Molecule
                    : kind == 1 ? draw::ObjectKind::Atom : draw::ObjectKind::Bond;
    const int count = kind == 1 ? cur->atomCount() : cur->bondCount();
    if (kind != 0 && (number < 1 || number > count)) {
      session::SetMessage(session, std::string("There is no ") + (kind == 1 ? "atom " : "bond ") +
                                       std::to_string(number));
      return ErrNotFound;
    }
    // The caller's number becomes a 0-based index here. The name before :: is still the namespace,
    // although a parameter called text is in scope.
    text = text::ToBoundary(draw::ObjectText(*cur, ok, kind == 0 ? 0 : number - 1));
    return EngineOk;
  });
}

// Scales, rotates and then shifts the selected atoms, working in screen pixels. The selection is
// indexed by atom number from 1, so entry 0 is not used and atoms beyond its end count as 0.
int32_t MANIPULATESTRUCTURE(int32_t shiftX, int32_t shiftY, double scale, int32_t centreX,
                            int32_t centreY, int32_t rotation,
                            const std::vector<int16_t>& selection, int32_t session) {
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    // NaN and infinity are refused here, as they would otherwise spread into the coordinates. A
    // scale of 0 is allowed and means no scaling.
    if (!std::isfinite(scale) || scale < 0) return ErrBadArgument;
    auto work = std::make_shared<draw::Drawing>(*cur);
    const draw::Placement p = work->placement;
    const double k = scale == 0 ? 1.0 : scale;
    // Reducing the angle first keeps its sign: -450 becomes -90. Full turns count as no rotation,
    // so they do not set moves by themselves.
    const double rad = (rotation % 360) * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
    const bool moves = shiftX || shiftY || k != 1.0 || rotation % 360;
    // Moves start from the positions as drawn: a structure drawn from its
    // depiction takes it as its coordinates before the first atom is read.
    if (moves) work->flatten();
    for (int i = 0; i < work->atomCount(); ++i) {
      const size_t e = static_cast<size_t>(i) + 1;
      const int16_t v = e < selection.size() ? selection[e] : 0;
      // An entry of -1 marks the atom and moves it, any other non-zero entry moves it without a
      // mark, and 0 leaves it in place. The marks are rewritten even when nothing moves.
      work->setMarked(i, v == -1);
      if (v == 0 || !moves) continue;
      const auto m = work->position(i);
      // In the pixel frame: y down, positive angles clockwise on the screen.
      double x = p.offsetX + p.scale * m.first, y = p.offsetY - p.scale * m.second;
      // Scaling is about the centre: with centre 100 and k 2, x 110 becomes 120.
      x = centreX + k * (x - centreX);
      y = centreY + k * (y - centreY);
      // With y pointing down, a turn of 90 takes the point (110, 100) about (100, 100) to (100,
      // 110), which is clockwise on the screen. Both results use the old x and y, hence the
      // separate rx and ry.
      const double rx = centreX + (x - centreX) * c - (y - centreY) * s;
      const double ry = centreY + (x - centreX) * s + (y - centreY) * c;
      x = rx + shiftX;
      y = ry + shiftY;
      // The exact inverse of the pixel mapping above, with the same placement p; the two must be
      // changed together.
      work->setPosition(i, (x - p.offsetX) / p.scale, (p.offsetY - y) / p.scale);
    }
    session::SetCurrentDrawing(session, work);
    return EngineOk;
  });
}

// Replaces the current drawing with one built from the sketcher's atoms and bonds. It is all or
// nothing: one bad bond rejects the whole sketch.
int32_t SETCONNE(const std::vector<DrawingAtom>& atoms, const std::vector<DrawingBond>& bonds,
                 int32_t session) {
  bool set = false;
  const int32_t rc = Guarded(session, ErrFailed, [&]() -> int32_t {
    if (!session::CurrentDrawing(session)) return ErrNoSession;
    if (atoms.size() > MaxSketchObjects || bonds.size() > MaxSketchObjects) {
      session::SetMessage(session, "Drawing is too large");
      return ErrTooLarge;
    }
    // The screen's y runs downwards and the model's upwards, hence the minus: pixel (40, 20)
    // becomes (2, -1).
    auto d = std::make_shared<draw::Drawing>();
    for (const DrawingAtom& a : atoms)
      d->addAtom(a.x / SketchPixelsPerUnit, -a.y / SketchPixelsPerUnit);
    const int n = static_cast<int>(atoms.size());
    for (size_t j = 0; j < bonds.size(); ++j) {
      const DrawingBond& b = bonds[j];
      // Orders outside 0 to 3 are read as 1. Order 0 is passed to addBond as a bond of order 1
      // with the last argument true.
      const int order = b.order >= 0 && b.order <= 3 ? b.order : 1;
      // Atom numbers count from 1. The range tests must come before addBond, which gets them less
      // 1; its negative result covers the bonds it refuses itself.
      if (b.atom1 < 1 || b.atom1 > n || b.atom2 < 1 || b.atom2 > n || b.atom1 == b.atom2 ||
          d->addBond(b.atom1 - 1, b.atom2 - 1, order == 0 ? 1 : order, order == 0) < 0) {
        session::SetMessage(session, "Bond " + std::to_string(j + 1) +
                                         " does not join two different atoms of the sketch once");
        return ErrBadArgument;
      }
    }
    // With this placement the pixel mapping in MANIPULATESTRUCTURE gives back the sketch's own
    // coordinates: 20 * 2 = 40 and -20 * -1 = 20.
    d->placement = {SketchPixelsPerUnit, 0, 0};
    session::SetCurrentDrawing(session, d);
    session::SetMessage(session, "");
    set = true;
    return EngineOk;
  });
  // Any outcome but success drops the previous drawing, so a later call cannot work on a structure
  // that no longer matches the sketch. The test avoids this for an unknown session.
  if (!set && session::CurrentDrawing(session)) session::SetCurrentDrawing(session, nullptr);
  return rc;
}

// Target -1 only tests whether a readable structure is there, -2 makes it the current drawing, and
// other targets from 0 up name a slot. Failure is 0 with a message, not a negative error code,
// which is why Guarded is also given 0.
int32_t READCLIPBOARDSTRUCTURE(int32_t target, int32_t session) {
  return Guarded(session, 0, [&]() -> int32_t {
    if (!session::CurrentDrawing(session)) {
      session::SetMessage(session, "No such session");
      return 0;
    }
    if (target < -2) {
      session::SetMessage(session, "Target " + std::to_string(target) + " is not known");
      return 0;
    }
    std::string reason;
    auto d = ClipboardStructure(reason);
    // A structure that cannot be given coordinates counts as unreadable, even for the mere test
    // with target -1.
    if (d && !d->ensureCoordinates(&reason)) d.reset();
    if (!d) {
      session::SetMessage(session, reason);
      return 0;
    }
    if (target == -1) return 1;
    if (target == -2) {
      session::SetCurrentDrawing(session, d);
      session::SetMessage(session, "");
      return 1;
    }
    // The slot returned by StoreSlot is what the caller gets, so it should be used in place of the
    // target passed in.
    const int32_t slot = session::StoreSlot(session, target, d);
    if (slot < 0) {
      session::SetMessage(session, slot == ErrForeignSlot ? "The drawing slot belongs to another session"
                                                          : "The structure cannot be stored in slot " +
                                                                std::to_string(target));
      return 0;
    }
    session::SetMessage(session, "");
    return slot;
  });
}

// Searches the database for the current drawing as a long call, with status and Stop handling. The
// hit count and the bitmap are cleared first, so early refusals leave them empty.
int32_t SEARCHCOMPBYCONN(int32_t& hitCount, HitBitmap& hits, int32_t flags, int32_t session) {
  hitCount = 0;
  zeroBits(hits);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk) return rc;
    // Any bit outside the two known flags is refused rather than ignored.
    if (flags & ~(ConnExact | ConnChainIsChain)) {
      session::SetMessage(session, "Unknown structure search flags " + std::to_string(flags));
      return ErrBadArgument;
    }
    auto current = session::CurrentDrawing(session);
    if (!current) return ErrNoSession;
    // The long call works on its own copy of the query drawing.
    const draw::Drawing drawing(*current);
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    call.setStatus("0", 0);
    // The search reports progress through the first function and learns through the second whether
    // to go on; both use the long call by reference, so they must not outlive it.
    const search::SearchTurns turns{
        [&](const std::string& status, int32_t percent) { call.setStatus(status, percent); },
        [&] { return call.tick(); }};
    const search::StructureOutcome found =
        search::StructureSearch(*session::FindSession(session)->database, drawing, flags, turns, hits);
    hitCount = found.hits;
    // A query the search refuses is not an error for the caller: the code is EngineOk and the
    // reason is in the session message.
    if (!found.refusal.empty()) {
      call.finish();
      session::SetMessage(session, found.refusal);
      return EngineOk;
    }
    // The session can vanish while the search runs. This test must come before the status and
    // message are set, as they would be meant for a session that is gone.
    if (found.stopped && call.sessionGone()) return ErrNoSession;
    // A stopped search still hands back the hits found so far, with -1 in place of a percentage
    // because it did not reach the end.
    call.setStatus(std::to_string(found.hits), found.stopped ? -1 : 100);
    call.finish();
    session::SetMessage(session, "");
    return EngineOk;
  });
}

// Runs PrepareScreen on the session's database apart from any search, with the same read-level
// requirement as SEARCHCOMPBYCONN but without a long call, so it gives no progress.
int32_t PREPARESTRUCTURESEARCH(int32_t session) {
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk) return rc;
    search::PrepareScreen(*session::FindSession(session)->database);
    return EngineOk;
  });
}
