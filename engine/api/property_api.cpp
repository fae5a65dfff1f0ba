// Registering a property from the property editor's stored text, and the
// picture a paste takes from the clipboard.
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSvgRenderer>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/draw/drawing.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"
#include "engine/store/property_register.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace {

// The limit is 10,485,760 bytes and applies to the finished SVG text. A raster image is embedded
// as base64, which grows by a third, so its PNG can be at most about 7.8 million bytes.
constexpr qsizetype MaxPictureBytes = 10 * 1024 * 1024;

// The reason goes both to the caller's answer and to the session's message, so the two agree
// whichever one is read.
int32_t Refuse(int32_t session, std::string& answer, std::string reason) {
  answer = std::move(reason);
  session::SetMessage(session, answer);
  return store::RegisterRefused;
}

// A raster image as an SVG picture of its size holding the PNG.
std::string WrappedImage(const QImage& image) {
  // The picture's size is written three times: as the SVG's size, its view box and the image
  // element's size. With all three equal, one pixel is one unit: a 300 x 200 image gets the view
  // box "0 0 300 200" and is neither scaled nor cropped. An image that cannot be encoded gives an
  // empty string.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  const QByteArray svg =
      QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"") +
      QByteArray::number(image.width()) + "\" height=\"" + QByteArray::number(image.height()) +
      "\" viewBox=\"0 0 " + QByteArray::number(image.width()) + " " +
      QByteArray::number(image.height()) + "\">\n<image width=\"" +
      QByteArray::number(image.width()) + "\" height=\"" + QByteArray::number(image.height()) +
      "\" xlink:href=\"data:image/png;base64," + png.toBase64() + "\"/>\n</svg>\n";
  return svg.toStdString();
}

}  // namespace

int32_t REGISTERPROPERTYMANUAL(int32_t& property, int32_t compound, int32_t reference,
                               const std::string& text, std::string& answer, int32_t& flags,
                               int16_t binaryKind, int32_t binaryValue, int64_t expectedStamp,
                               int32_t session) {
  answer.clear();
  return session::GuardedRegister(session, store::RegisterFailed, store::RegisterRefused, answer, [&]() -> int32_t {
    // A refusal here has already put its reason into the answer.
    if (!session::MayRegister(session, answer)) return store::RegisterRefused;
    session::Session* s = session::FindSession(session);
    store::PropertyRequest r;
    r.property = property;
    r.compound = compound;
    r.reference = reference;
    // Text after the first null character is dropped: "12.5" followed by a null and leftovers is
    // read as "12.5". Without a null, find returns npos and substr keeps the whole text.
    r.text = text::FromBoundary(text.substr(0, text.find('\0')));
    r.flags = flags;
    r.expectedStamp = expectedStamp;
    r.binary.kind = binaryKind;
    // The kind decides how the value is read: 1 takes it as a drawing slot, 2 as a metafile
    // handle, and in other cases it is passed on as a plain number. The first two resolve it to
    // data here and refuse the call if there is none, so the store never receives an empty
    // structure or picture.
    switch (binaryKind) {
      case 1: {
        int32_t error = 0;
        // Zero and negative slot numbers are refused without a lookup, in the same words as an
        // unknown slot.
        auto held = binaryValue > 0 ? session::SlotDrawing(session, binaryValue, error) : nullptr;
        if (!held)
          return Refuse(session, answer,
                        "Drawing slot " + std::to_string(binaryValue) + " is not one of this session");
        if (held->empty()) return Refuse(session, answer, "The structure is empty");
        std::string reason;
        r.binary.data = draw::SketchFromDrawing(*held, &reason);
        if (r.binary.data.empty())
          return Refuse(session, answer,
                        reason.empty() ? std::string("The structure cannot be stored") : text::ToBoundary(reason));
        break;
      }
      case 2: {
        const auto svg = session::Metafile(binaryValue);
        if (!svg || svg->empty())
          return Refuse(session, answer,
                        "Metafile handle " + std::to_string(binaryValue) + " is not known");
        r.binary.data = *svg;
        break;
      }
      default:
        r.binary.value = binaryValue;
        break;
    }
    const store::RegisterOutcome o = store::RegisterProperty(*s->database, s->userKey, r);
    // The in-out arguments change only in their own case: the property number after a save, the
    // flags when the store asks a question. After a refusal both still hold what the caller
    // passed.
    if (o.result == store::RegisterSaved) property = o.id;
    answer = text::ToBoundary(o.answer);
    if (o.result == store::RegisterAsk) flags = o.flags;
    session::SetMessage(session, o.result == store::RegisterSaved ? std::string() : answer);
    return o.result;
  });
}

int32_t GETMETAFILEFROMCLIPBOARD() {
  try {
    // The clipboard belongs to a GUI application. With no application, or only a console one, the
    // cast gives null and the call returns 0, its answer for no picture.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return 0;
    const QString svgType = QStringLiteral("image/svg+xml");
    // SVG is tried first because it keeps the drawing as vectors. Text that is empty, too large or
    // not renderable is not an error: control falls through to the raster image, if the clipboard
    // has one.
    if (data->hasFormat(svgType)) {
      const QByteArray svg = data->data(svgType);
      if (!svg.isEmpty() && svg.size() <= MaxPictureBytes) {
        QSvgRenderer renderer(svg);
        if (renderer.isValid() && !renderer.defaultSize().isEmpty())
          return session::NewMetafile(svg.toStdString());
      }
    }
    if (data->hasImage()) {
      const QImage image = qvariant_cast<QImage>(data->imageData());
      if (image.isNull() || image.width() > 20000 || image.height() > 20000) return 0;
      const std::string svg = WrappedImage(image);
      // The size is tested after wrapping, as the base64 text and not the pixel count decides what
      // is stored.
      if (svg.empty() || svg.size() > static_cast<size_t>(MaxPictureBytes)) return 0;
      return session::NewMetafile(svg);
    }
    return 0;
  } catch (...) {
    return 0;
  }
}
