// Structure drawings, rendering and metafiles.
#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "engine/session/call_guard.h"
#include "engine/device_context.h"
#include "engine/draw/drawing.h"
#include "engine/draw/renderer.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/records.h"

using namespace zt1;

namespace {

// All three bits lie above the two low bits that DRAWSTRUCTUREDC reads as the fit mode, so options
// and mode can share one flags value.
constexpr int32_t OptionAbbreviate = 0x20;
constexpr int32_t OptionTextFont = 0x100;
constexpr int32_t OptionKeepPlacement = 0x400;

// The drawing a slot or stored structure gives, as a fresh copy; null with
// the error and the reason otherwise.
std::shared_ptr<draw::Drawing> Load(int16_t kind, int32_t number, int32_t session, int32_t& error,
                                    std::string& reason) {
  error = EngineOk;
  if (kind == 1) {
    auto held = session::SlotDrawing(session, number, error);
    if (!held) {
      reason = error == ErrForeignSlot ? "The drawing slot belongs to another session"
                                       : "There is no drawing slot " + std::to_string(number);
      return nullptr;
    }
    // The callers expand and turn what they get, so they work on a copy and the slot keeps the
    // drawing as it was saved.
    return std::make_shared<draw::Drawing>(*held);
  }
  if (kind == 2) {
    // The rights come first: the session and its database are dereferenced further down on the
    // strength of this result.
    error = session::Require(session, session::LevelRead, false);
    if (error != EngineOk) {
      // Callers write the reason back with SetMessage, so the session's own message is copied here
      // or it would be overwritten with an empty one.
      session::Session* s = session::FindSession(session);
      reason = s ? s->message : "No such session";
      return nullptr;
    }
    std::string molblock, extras, depiction;
    if (!store::ReadStructure(*session::FindSession(session)->database, number, molblock, extras, reason, &depiction)) {
      error = ErrNotFound;
      if (reason.empty()) reason = "Compound " + std::to_string(number) + " has no structure";
      return nullptr;
    }
    auto d = draw::DrawingFromMolBlock(molblock, &reason);
    if (!d) {
      error = ErrFormat;
      return nullptr;
    }
    // Extras that are present but cannot be applied refuse the whole structure, rather than giving
    // a drawing that lacks part of it.
    if (!extras.empty() && !draw::ApplySketchExtras(*d, extras, &reason)) {
      error = ErrFormat;
      return nullptr;
    }
    // A 3D structure is drawn from the depiction stored beside it; one that
    // does not fit is made anew when the drawing is drawn.
    if (!depiction.empty())
      if (auto flat = draw::DrawingFromMolBlock(depiction, nullptr)) d->adoptDepiction(*flat);
    return d;
  }
  // Only kinds 1 and 2 are loaded; any other value ends here.
  error = ErrBadArgument;
  reason = "Drawing kind " + std::to_string(kind) + " cannot be set";
  return nullptr;
}

// Converts the session's limit from millimetres to pixels, with separate limits for printer and
// screen. A limit of 10 mm at 254 dpi gives 10 * 254 / 25.4 = 100 pixels.
double MaxBondPixels(const DeviceContext& dc, const session::Session& s) {
  const int mm = dc.isPrinter() ? s.graphics.maxBondPrinterMm : s.graphics.maxBondScreenMm;
  return mm * dc.dpiX() / 25.4;
}

// The session may be null, as DRAWBONDDC passes on whatever FindSession gives; the bond limit is
// then 0. The device font is taken over only with its option bit, the pen colour in every case.
draw::RenderOptions OptionsFor(const DeviceContext& dc, int32_t flags, const session::Session* s) {
  draw::RenderOptions o;
  o.flags = flags;
  o.maxBondPx = s ? MaxBondPixels(dc, *s) : 0;
  if (flags & OptionTextFont) o.fontFamily = dc.font().family();
  o.pen = dc.pen().color();
  return o;
}

// The edges are widened to double before subtracting, so far apart 32-bit coordinates cannot
// overflow. Left 10 and right 110 give a width of 100; a reversed rectangle gives a negative size,
// which QRectF counts as empty.
QRectF BoxOf(const EngineRect& r) {
  return QRectF(r.left, r.top, static_cast<double>(r.right) - r.left,
                static_cast<double>(r.bottom) - r.top);
}

}  // namespace

int32_t SETDRAWING(int16_t kind, int32_t number, int16_t flipX, int16_t flipY, int16_t angle,
                   int32_t options, int32_t session, int32_t target) {
  // Target 0 means the calling session. Rights, slot ownership and messages stay with the caller;
  // only the current drawing is set on the target.
  const int32_t to = target == 0 ? session : target;
  // Both flags live outside the lambda because the clearing step after the guarded call needs
  // them, whichever return ended it.
  bool set = false, targetChecked = false;
  const int32_t rc = session::Guarded(session, ErrFailed, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    session::Session* t = session::FindSession(to);
    if (!t) {
      s->message = "The target session does not exist";
      return ErrNoSession;
    }
    if (t->client != s->client) {
      s->message = "The target session belongs to another client";
      return ErrBadArgument;
    }
    // Set only after the target is known to exist and to share the client. The returns above leave
    // every current drawing as it was; a failure from here on empties the target's.
    targetChecked = true;
    int32_t error = EngineOk;
    std::string reason;
    auto d = Load(kind, number, session, error, reason);
    // Abbreviations are expanded before the coordinates are asked for, so that the check covers
    // the atoms that will really be drawn.
    if (d && !(options & OptionAbbreviate)) d->expandAbbreviations();
    if (d && !d->ensureCoordinates(&reason)) {
      // Dropping the drawing sends this failure through the same exit as a failed Load, with the
      // reason that ensureCoordinates gave.
      d.reset();
      error = ErrTooLarge;
    }
    if (!d) {
      session::SetMessage(session, reason);
      return error;
    }
    d->applyOrientation(flipX, flipY, angle);
    session::SetCurrentDrawing(to, d);
    session::SetMessage(session, "");
    set = true;
    return EngineOk;
  });
  // On an error the target's current drawing is empty (a target of another
  // client is left alone).
  if (!set && targetChecked) session::SetCurrentDrawing(to, nullptr);
  return rc;
}

// Makes a turned copy of a drawing slot the session's own current drawing. Unlike SETDRAWING it
// takes slots only, leaves abbreviations as they are and has no separate target.
int32_t CALLDRAWING(int32_t slot, int16_t flipX, int16_t flipY, int16_t angle, int32_t session) {
  bool set = false;
  const int32_t rc = session::Guarded(session, ErrFailed, [&]() -> int32_t {
    if (!session::FindSession(session)) return ErrNoSession;
    int32_t error = EngineOk;
    std::string reason;
    auto d = Load(1, slot, session, error, reason);
    if (!d) {
      session::SetMessage(session, reason);
      return error;
    }
    d->ensureCoordinates();
    d->applyOrientation(flipX, flipY, angle);
    session::SetCurrentDrawing(session, d);
    session::SetMessage(session, "");
    set = true;
    return EngineOk;
  });
  // The caller's own session is the only one concerned, so no ownership flag is needed: a failed
  // call leaves no current drawing instead of the previous one.
  if (!set) session::SetCurrentDrawing(session, nullptr);
  return rc;
}

int32_t SAVEDRAWING(int32_t slot, int32_t session) {
  return session::Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    // The slot gets its own copy, because DRAWSTRUCTUREDC goes on changing the placement and
    // pixels of the current drawing.
    const int32_t rc = session::StoreSlot(session, slot, std::make_shared<draw::Drawing>(*cur));
    // Negative results are error codes and get a message; anything else is handed to the caller
    // unchanged.
    if (rc < 0)
      session::SetMessage(session, rc == ErrForeignSlot ? "The drawing slot belongs to another session"
                                   : rc == ErrTooLarge  ? "No drawing slot is left"
                                                        : "There is no drawing slot " + std::to_string(slot));
    else
      session::SetMessage(session, "");
    return rc;
  });
}

int32_t FREEDRAWING(int32_t slot, int32_t session) {
  try {
    return session::FreeSlot(session, slot);
  } catch (...) {
    return EngineOk;
  }
}

int32_t GETSTRUCTURECOUNTS(int32_t& atoms, int32_t& bonds, int32_t session) {
  // Zeroed before the lookup, so a call without a current drawing still leaves defined counts.
  atoms = bonds = 0;
  auto cur = session::CurrentDrawing(session);
  if (!cur) return ErrNoSession;
  atoms = cur->atomCount();
  bonds = cur->bondCount();
  return EngineOk;
}

// Mode 1 gives coordinates scaled for a sketch, mode 2 the pixel positions of the last drawing on
// a device. Elements and bond ends are filled in the same way for both; the bond order comes from
// a different source in each.
int32_t GETSTRUCTUREXY(int32_t mode, std::vector<DrawingAtom>& atoms,
                       std::vector<DrawingBond>& bonds, int32_t session) {
  atoms.clear();
  bonds.clear();
  const int32_t rc = session::Guarded(session, ErrFailed, [&]() -> int32_t {
    auto cur = session::CurrentDrawing(session);
    if (!cur) return ErrNoSession;
    if (mode != 1 && mode != 2) return ErrBadArgument;
    const int n = cur->atomCount(), m = cur->bondCount();
    atoms.resize(n);
    bonds.resize(m);
    for (int i = 0; i < n; ++i) atoms[i].element = static_cast<int16_t>(cur->elementNumber(i));
    // The loops below index these atoms and bonds with the counts of the drawing, so the depiction
    // must have one entry for each, in the same order.
    const draw::DepictData d = cur->depiction(0);
    if (mode == 1) {
      // Sketch frame: y down, a mean bond of 30 pixels, smallest x and y 0.
      double sum = 0;
      for (const auto& b : d.bonds)
        sum += std::hypot(d.atoms[b.a1].x - d.atoms[b.a2].x, d.atoms[b.a1].y - d.atoms[b.a2].y);
      const double mean = m ? sum / m : 0;
      // A mean bond of 1.5 gives a scale of 20, so an atom 3.0 to the right of the leftmost one
      // gets x 60. Without bonds, or when all have no length, there is nothing to divide by and 20
      // is used.
      const double scale = mean > 1e-9 ? 30.0 / mean : 20.0;
      double minX = 1e300, maxY = -1e300;
      for (const auto& a : d.atoms) {
        minX = std::min(minX, a.x);
        maxY = std::max(maxY, a.y);
      }
      for (int i = 0; i < n; ++i) {
        atoms[i].x = static_cast<int32_t>(std::lround((d.atoms[i].x - minX) * scale));
        // Subtracting from the largest y turns the axis round: the topmost atom gets 0 and lower
        // ones grow downwards.
        atoms[i].y = static_cast<int32_t>(std::lround((maxY - d.atoms[i].y) * scale));
      }
      const std::vector<int> orders = cur->sketchOrders();
      for (int j = 0; j < m; ++j) bonds[j].order = static_cast<int16_t>(orders[j]);
    } else {
      // Stored pixels count only if there is one per atom. Otherwise the positions are worked out
      // from the placement, for instance when the drawing was set but not drawn yet.
      const bool drawn = static_cast<int>(cur->drawnPixels.size()) == n;
      const draw::Placement& p = cur->placement;
      for (int i = 0; i < n; ++i) {
        if (drawn) {
          atoms[i].x = cur->drawnPixels[i].first;
          atoms[i].y = cur->drawnPixels[i].second;
        } else {
          atoms[i].x = static_cast<int32_t>(std::lround(p.offsetX + p.scale * d.atoms[i].x));
          // The depiction has y upwards and the device downwards, hence the minus. With offset 100
          // and scale 20, an atom at (1.5, 1.5) lands on (130, 70).
          atoms[i].y = static_cast<int32_t>(std::lround(p.offsetY - p.scale * d.atoms[i].y));
        }
      }
      for (int j = 0; j < m; ++j) bonds[j].order = static_cast<int16_t>(d.bonds[j].type);
    }
    for (int j = 0; j < m; ++j) {
      // The depiction counts atoms from 0, the caller from 1.
      bonds[j].atom1 = d.bonds[j].a1 + 1;
      bonds[j].atom2 = d.bonds[j].a2 + 1;
    }
    return EngineOk;
  });
  // The vectors are sized before they are filled, so a call that fails in between must not hand
  // out the blank entries.
  if (rc != EngineOk) {
    atoms.clear();
    bonds.clear();
  }
  return rc;
}

// The result depends on the mode: the height needed when measuring, otherwise the median bond
// length in pixels. 0 stands for failure, so Guarded is given 0 and not an error code.
int32_t DRAWSTRUCTUREDC(DeviceContext& dc, const EngineRect& box, int32_t flags, int32_t session) {
  return session::Guarded(session, 0, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return 0;
    auto cur = session::CurrentDrawing(session);
    if (!cur) return 0;
    if (cur->empty()) {
      cur->drawnPixels.clear();
      return 0;
    }
    const int low = flags & 3;
    // Low bits 3 measure and 2 fill a print box; 0 and 1 both fit.
    draw::FitMode mode = low == 3 ? draw::FitMode::Measure
                         : low == 2 ? draw::FitMode::PrintBox
                                    : draw::FitMode::Fit;
    // Keeping the placement replaces only the plain fit, and only once an earlier call has stored
    // one. The first drawing with this option is therefore still fitted.
    if (mode == draw::FitMode::Fit && (flags & OptionKeepPlacement) && cur->hasPlacement)
      mode = draw::FitMode::Keep;
    QPainter* painter = dc.painter();
    // Measuring needs no painter, so a device that cannot be drawn on can still be asked for the
    // height.
    if (mode != draw::FitMode::Measure && !painter) {
      s->message = "The device context cannot be drawn on";
      return 0;
    }
    cur->ensureCoordinates();
    const draw::DepictData data = cur->depiction(flags);
    const draw::RenderResult r =
        draw::RenderDrawing(mode == draw::FitMode::Measure ? nullptr : painter, dc.device(), data,
                            BoxOf(box), mode, &cur->placement, OptionsFor(dc, flags, s));
    // Measuring returns before anything is stored, so the placement and pixels of the last real
    // drawing stay valid for GETSTRUCTUREXY. The height is rounded up, 120.2 to 121, so the box is
    // not too small.
    if (mode == draw::FitMode::Measure) return static_cast<int32_t>(std::ceil(r.height));
    cur->placement = r.placement;
    cur->hasPlacement = true;
    // These rounded positions are what mode 2 of GETSTRUCTUREXY reports.
    cur->drawnPixels.resize(r.atoms.size());
    for (size_t i = 0; i < r.atoms.size(); ++i)
      cur->drawnPixels[i] = {static_cast<int32_t>(std::lround(r.atoms[i].x())),
                             static_cast<int32_t>(std::lround(r.atoms[i].y()))};
    return static_cast<int32_t>(std::lround(r.medianBond));
  });
}

// Draws one sample bond into a cell. The session only supplies the bond limit, so the call also
// works without a valid one.
int32_t DRAWBONDDC(DeviceContext& dc, int32_t type, const EngineRect& cell, int32_t session) {
  try {
    if (type < 1 || type > 11) return ErrBadArgument;
    QPainter* painter = dc.painter();
    if (!painter) return ErrFailed;
    draw::RenderBondSample(*painter, type, BoxOf(cell),
                           OptionsFor(dc, 0, session::FindSession(session)));
    return EngineOk;
  } catch (...) {
    return ErrFailed;
  }
}

int32_t PLAYMEMMETAFILE(const EngineRect& rect, DeviceContext& dc, int32_t handle) {
  try {
    auto svg = session::Metafile(handle);
    if (!svg) return ErrNotFound;
    QPainter* painter = dc.painter();
    if (!painter) return ErrFailed;
    // fromRawData does not copy the bytes, so the local svg must stay alive for as long as the
    // renderer is used.
    QSvgRenderer renderer(QByteArray::fromRawData(svg->data(), static_cast<qsizetype>(svg->size())));
    if (!renderer.isValid()) return ErrFormat;
    const QRectF box = BoxOf(rect);
    QSizeF size = renderer.viewBoxF().size();
    // An SVG without a view box falls back on its default size. If that or the target box is empty
    // too, there is nothing to draw and the call still succeeds.
    if (size.isEmpty()) size = renderer.defaultSize();
    if (size.isEmpty() || box.isEmpty()) return EngineOk;
    // The picture keeps its proportions and is centred: 200 by 100 in a box of 100 by 100 becomes
    // 100 by 50, starting 25 below the top.
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                        size.width(), size.height());
    // Rendering changes the state of the caller's painter, so it is saved and put back.
    painter->save();
    renderer.render(painter, target);
    painter->restore();
    return EngineOk;
  } catch (...) {
    return ErrFailed;
  }
}

int32_t REMOVEMETAFILE(int32_t handle) {
  session::RemoveMetafile(handle);
  return EngineOk;
}
