// Structure files: reading MOL, sketch and plot files into the current
// drawing, and writing the current drawing as a MOL, sketch or plot file or
// an SVG picture.
#include <cctype>
#include <functional>

#include "engine/session/call_guard.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/plot_file.h"
#include "engine/exchange/structure_files.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"

using namespace zt1;
namespace fs = std::filesystem;

namespace {

using Reader = std::function<std::shared_ptr<draw::Drawing>(const std::string&, std::string*)>;
// Builds the bytes of a file from the drawing; empty with a reason on failure.
using Writer = std::function<std::string(const draw::Drawing&, const session::Session&, std::string&)>;

// The engine message of a session, for the reason of a guarded failure.
std::string MessageOf(int32_t session) {
  const session::Session* s = session::FindSession(session);
  return s ? s->message : std::string("No such session");
}

int32_t ReadInto(const fs::path& file, std::string& message, int32_t session, const Reader& read) {
  message.clear();
  bool read1 = false;
  const int32_t rc = session::Guarded(session, 0, [&]() -> int32_t {
    if (!session::FindSession(session)) {
      message = "No such session";
      return 0;
    }
    std::string bytes, reason;
    std::shared_ptr<draw::Drawing> d;
    if (exchange::ReadWholeFile(file, exchange::MaxStructureFileBytes, bytes, reason)) {
      d = read(bytes, &reason);
      if (!d && reason.empty()) reason = "The file holds no structure that can be read";
    }
    if (!d) {
      message = reason;
      session::SetMessage(session, reason);
      return 0;
    }
    session::SetCurrentDrawing(session, d);
    session::SetMessage(session, "");
    read1 = true;
    return 1;
  });
  if (!read1) {
    // A failed read leaves the current drawing empty.
    session::SetCurrentDrawing(session, nullptr);
    if (message.empty()) message = MessageOf(session);
  }
  return rc;
}

int32_t WriteFrom(const fs::path& file, std::string& message, int32_t session, const Writer& write) {
  message.clear();
  const int32_t rc = session::Guarded(session, 0, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    auto cur = session::CurrentDrawing(session);
    if (!s || !cur) {
      message = "No such session";
      return 0;
    }
    // Written as drawn; a drawing without coordinates gets them in the copy
    // when it can be laid out (else it is written without, as it is held).
    draw::Drawing copy(*cur);
    copy.ensureCoordinates();
    std::string reason;
    const std::string bytes = write(copy, *s, reason);
    // A structure of a database with passwords is no less private.
    const bool ownerOnly = s->database && s->database->ownerOnly();
    if (bytes.empty() || !exchange::WriteFileReplacing(file, bytes, reason, nullptr, ownerOnly)) {
      if (reason.empty()) reason = "The structure cannot be written";
      message = reason;
      session::SetMessage(session, reason);
      return 0;
    }
    session::SetMessage(session, "");
    return 1;
  });
  if (rc == 0 && message.empty()) message = MessageOf(session);
  return rc;
}

std::string MolFile(const draw::Drawing& d, std::string& reason) {
  std::string mol = exchange::MolFileText(d, &reason);
  if (mol.empty() && reason.empty()) reason = "The structure cannot be written as MOL text";
  return mol;
}

// The last four characters of the path, lower-cased.
std::string Extension(const fs::path& file) {
  const std::string name = file.filename().string();
  std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

int32_t READDISKMOLFILE(const fs::path& file, std::string& message, int32_t session) {
  return ReadInto(file, message, session, exchange::DrawingFromMolFile);
}

int32_t READDISKSKCFILE(const fs::path& file, std::string& message, int32_t session) {
  return ReadInto(file, message, session, exchange::DrawingFromSketchFile);
}

int32_t READDISKPLTFILE(const fs::path& file, std::string& message, int32_t session) {
  return ReadInto(file, message, session, exchange::DrawingFromPlot);
}

int32_t SAVEMOLFILE(const fs::path& file, std::string& message, int32_t session) {
  return WriteFrom(file, message, session,
                   [](const draw::Drawing& d, const session::Session&, std::string& reason) {
                     return MolFile(d, reason);
                   });
}

int32_t SAVESKCFILE(const fs::path& file, std::string& message, int32_t session) {
  return WriteFrom(file, message, session,
                   [](const draw::Drawing& d, const session::Session&, std::string& reason) {
                     return exchange::SketchFileText(d, &reason);
                   });
}

int32_t SAVEPLTFILE(const fs::path& file, std::string& message, int32_t session) {
  return WriteFrom(file, message, session,
                   [](const draw::Drawing& d, const session::Session& s, std::string& reason) {
                     const std::string mol = MolFile(d, reason);
                     if (mol.empty()) return std::string();
                     return exchange::PlotFromDrawing(d, mol, 0, s.graphics.maxBondPrinterMm);
                   });
}

int32_t SAVEWMFFILE(const fs::path& file, int32_t drawingOptions, std::string& message,
                    int32_t session) {
  if (Extension(file) == ".wmf") {
    message = "WMF pictures are not written - save as .svg";
    session::SetMessage(session, message);
    return 0;
  }
  return WriteFrom(file, message, session,
                   [drawingOptions](const draw::Drawing& d, const session::Session& s,
                                    std::string& reason) {
                     // The low bits are the fitting modes of the screen calls.
                     return exchange::SvgFromDrawing(d, drawingOptions & ~3,
                                                     s.graphics.maxBondPrinterMm, &reason);
                   });
}
