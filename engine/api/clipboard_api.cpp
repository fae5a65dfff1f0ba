// Copies to the clipboard (the structure drawing as picture and structure,
// marked-up texts as rich text) and the plain form of a marked-up text.
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

#include "engine/session/call_guard.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/structure_files.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/text/latin1.h"
#include "engine/text/rtf.h"

using namespace zt1;
using session::Guarded;

namespace {

// The resolution of the pictures the engine writes (SVG user units) and of
// the PNG beside them.
constexpr double PictureDpi = 300;

QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The text up to a 0x00, which ends every text the engine receives.
std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// Hands the formats to the clipboard; false when there is none (no
// application object with a clipboard).
bool PutOnClipboard(std::unique_ptr<QMimeData> data) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setMimeData(data.release());
  return true;
}

// A PNG of the SVG picture at the resolution it was written for.
QByteArray PngOf(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  const QRectF box = renderer.viewBoxF();
  const QSize size(static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height())));
  if (size.isEmpty()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const int dotsPerMeter = static_cast<int>(std::lround(PictureDpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  {
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return png;
}

}  // namespace

int32_t CONVERTTOASCII(const std::string& text, std::string& plain) {
  plain.clear();
  try {
    plain = text::PlainText(text);
  } catch (...) {
    plain.clear();
  }
  return EngineOk;
}

// The plain form for a text box: the markup's own line breaks and tabs as
// CONVERTTOASCII gives them; a CR LF already in the text stays as it is.
int32_t CONVERTTORTF(const std::string& text, std::string& plain) {
  return CONVERTTOASCII(text, plain);
}

int32_t COPYRTF(const std::string& text) {
  try {
    const std::string markup = UpToNul(text);
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/rtf"), Bytes(text::RtfText(markup)));
    data->setHtml(QString::fromStdString(text::HtmlText(markup)));
    data->setText(QString::fromStdString(text::FromBoundary(text::PlainText(markup))));
    data->setData(QStringLiteral("application/x-zt1-text"), Bytes(markup));
    return PutOnClipboard(std::move(data)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t SETMETAFILETOCLIPBOARD(int32_t handle) {
  try {
    const std::shared_ptr<const std::string> svg = session::Metafile(handle);
    if (!svg || svg->empty()) return 0;
    const QByteArray bytes = Bytes(*svg);
    const QByteArray png = PngOf(bytes);
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/svg+xml"), bytes);
    if (!png.isEmpty()) data->setData(QStringLiteral("image/png"), png);
    return PutOnClipboard(std::move(data)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t COPYWMF(int32_t drawingOptions, int32_t session) {
  return Guarded(session, 0, [&]() -> int32_t {
    const session::Session* s = session::FindSession(session);
    const std::shared_ptr<draw::Drawing> current = session::CurrentDrawing(session);
    if (!s || !current) {
      session::SetMessage(session, "No such session");
      return 0;
    }
    if (current->empty()) {
      session::SetMessage(session, "There is no structure to copy");
      return 0;
    }
    // Drawn and written with coordinates; the sketch keeps the drawing as held.
    draw::Drawing drawn(*current);
    drawn.ensureCoordinates();
    std::string reason;
    // The low bits are the fitting modes of the screen calls.
    const std::string svg = exchange::SvgFromDrawing(drawn, drawingOptions & ~3,
                                                     s->graphics.maxBondPrinterMm, &reason);
    const std::string mol = exchange::MolFileText(drawn);
    if (svg.empty() || mol.empty()) {
      session::SetMessage(session, reason.empty() ? "The structure cannot be copied" : reason);
      return 0;
    }
    const QByteArray png = PngOf(Bytes(svg));
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/svg+xml"), Bytes(svg));
    if (!png.isEmpty()) data->setData(QStringLiteral("image/png"), png);
    data->setData(QStringLiteral("application/x-zt1-sketch"),
                  Bytes(exchange::SketchFileText(*current)));
    data->setData(QStringLiteral("chemical/x-mdl-molfile"), Bytes(mol));
    data->setText(QString::fromStdString(mol));
    if (!PutOnClipboard(std::move(data))) {
      session::SetMessage(session, "There is no clipboard");
      return 0;
    }
    session::SetMessage(session, "");
    return 1;
  });
}
