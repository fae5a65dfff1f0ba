/*
 * Lets the user pick a structure file and has the engine read it into, or write it from, the main
 * session's current drawing. The last four characters of the path choose the engine call in both
 * directions. Import also remembers the file type, which puts that type first in the next import
 * filter. Engine texts pass through Shown before they reach a message box.
 */
#include "core/structure_files.h"

#include <string>

#include "core/file_dialogs.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace core {
namespace {

// The first three values index StructureFileEntries(), so both must keep the same order.
enum StructureType { TypeMol, TypeSketch, TypePlot, TypePicture, TypeUnknown };

// By the last four characters of the path, lower-cased.
StructureType TypeOf(const QString& path) {
  // "A.MOL" gives ".mol"; a longer extension loses its point, so "a.jpeg" gives "jpeg" and is
  // unknown.
  const QString ext = path.right(4).toLower();
  if (ext == QLatin1String(".mol")) return TypeMol;
  if (ext == QLatin1String(".skc")) return TypeSketch;
  if (ext == QLatin1String(".plt")) return TypePlot;
  // A metafile name goes to the picture writer, which explains that it
  // writes SVG only.
  if (ext == QLatin1String(".svg") || ext == QLatin1String(".wmf")) return TypePicture;
  return TypeUnknown;
}

// An engine text as shown: up to its first Chr(0), right-trimmed.
QString Shown(const std::string& text) {
  QString s = platform::fromEngine(text);
  const qsizetype nul = s.indexOf(QChar(0));
  if (nul >= 0) s.truncate(nul);
  return RightTrimmedWhiteSpace(s);
}

}  // namespace

const QStringList& StructureFileEntries() {
  static const QStringList entries = {
      QStringLiteral("|MOL files (*.mol)|*.mol"),
      QStringLiteral("|Sketch files (*.skc)|*.skc"),
      QStringLiteral("|PLT files (*.plt)|*.plt"),
  };
  return entries;
}

// With the sketch entry last used, the order is sketch, MOL, plot. When LastStructureType equals
// no entry, the first loop adds nothing and the base order remains. mid(1) drops the leading "|".
QString StructureImportFilter() {
  QString filter;
  for (const QString& e : StructureFileEntries())
    if (e == LastStructureType) filter += e;
  for (const QString& e : StructureFileEntries())
    if (e != LastStructureType) filter += e;
  return filter.mid(1);
}

int16_t ImportStructureFile() {
  const QString path =
      OpenFileDialog(QStringLiteral("Import Structure"), StructureImportFilter(), QString(), DirStructures);
  if (path.isEmpty()) return 0;
  const StructureType type = TypeOf(path);
  // Pictures can be written but not read. Refusing them here also keeps the index into the three
  // entries below in range.
  if (type == TypeUnknown || type == TypePicture) {
    ShowMessage(QStringLiteral("unknown file extension"));
    return 0;
  }
  const QString entry = StructureFileEntries()[type];
  // Remembered before the read, so the choice stays even when the engine then rejects the file.
  LastStructureType = entry;
  WriteFilterEntry(QStringLiteral("StructureType"), entry);

  const std::filesystem::path file = platform::toPath(path);
  std::string message;
  int32_t read = 0;
  switch (type) {
    case TypeMol: read = READDISKMOLFILE(file, message, MainClient); break;
    case TypeSketch: read = READDISKSKCFILE(file, message, MainClient); break;
    default: read = READDISKPLTFILE(file, message, MainClient); break;
  }
  // The read calls report success with a value other than 0.
  if (read != 0) return -1;
  ShowMessage(Shown(message));
  return 0;
}

bool SaveStructureFile() {
  const QString path = SaveFileDialog(
      QStringLiteral("Save Structure"),
      QStringLiteral("MOL files (*.mol)|*.mol|Sketch files (*.skc)|*.skc|SVG pictures (*.svg)|*.svg|"
                     "PLT files (*.plt)|*.plt"),
      QString(), DirStructures, nullptr);
  if (path.isEmpty()) return false;
  const std::filesystem::path file = platform::toPath(path);
  std::string message;
  int32_t written = 0;
  const StructureType type = TypeOf(path);
  switch (type) {
    case TypeMol: written = SAVEMOLFILE(file, message, MainClient); break;
    case TypeSketch: written = SAVESKCFILE(file, message, MainClient); break;
    case TypePlot: written = SAVEPLTFILE(file, message, MainClient); break;
    case TypePicture: written = SAVEWMFFILE(file, DrawingOptions, message, MainClient); break;
    case TypeUnknown:
      ShowMessage(QStringLiteral("unknown file extension"));
      return false;
  }
  if (written != 0) {
    // The folder is remembered for a picture too, although the result is then false.
    SaveLastDirectory(DirStructures, path);
    return type != TypePicture;
  }
  std::string reason;
  GETENGINEMESSAGE(reason, MainClient);
  // The session's engine message comes first; the text from the save call itself is used only when
  // that one is empty.
  if (reason.empty()) reason = message;
  ShowMessage(QStringLiteral("Cannot write to ") + path + CrLf + Shown(reason));
  return false;
}

}  // namespace core
