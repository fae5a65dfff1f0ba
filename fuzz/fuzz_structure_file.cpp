// A structure file (MOL, sketch or plot, chosen at build time by
// ZT_FUZZ_FORMAT 0, 1 or 2) read into the current drawing, drawn, made
// into a search query and matched, and written in every format.  What is
// written must read back with the same atoms and bonds; a refused write
// must say why.
#include <QImage>
#include <QPainter>

#include "engine/device_context.h"
#include "engine/engine_types.h"
#include "engine/search/structure_query.h"
#include "engine/session/slots.h"
#include "fuzz_support.h"

namespace {

using Call = int32_t (*)(const std::filesystem::path&, std::string&, int32_t);

struct Format {
  const char* extension;
  Call read;
  Call save;
};

const Format Formats[] = {
    {".mol", READDISKMOLFILE, SAVEMOLFILE},
    {".skc", READDISKSKCFILE, SAVESKCFILE},
    {".plt", READDISKPLTFILE, SAVEPLTFILE},
};

// What a query meets: a nitro group, a perchlorate and a diazonium.
const char* const Stored =
    "stored\n  hand\n\n"
    " 11  9  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500   -1.3000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0\n"
    "    5.0000    0.0000    0.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    6.5000    0.0000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0\n"
    "    3.5000    0.0000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0\n"
    "    5.0000    1.5000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0\n"
    "    5.0000   -1.5000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0\n"
    "    8.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n"
    "    9.5000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  2  0\n  2  4  1  0\n  5  6  1  0\n  5  7  1  0\n"
    "  5  8  1  0\n  5  9  1  0\n 10 11  3  0\n  1 10  1  0\n"
    "M  CHG  7   2   1   4  -1   5   3   6  -1   7  -1   8  -1   9  -1\n"
    "M  CHG  1  10   1\n"
    "M  END\n";

std::pair<int32_t, int32_t> Counts(int32_t session) {
  int32_t atoms = -1, bonds = -1;
  GETSTRUCTURECOUNTS(atoms, bonds, session);
  return {atoms, bonds};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zfuzz::StartGui();
  zfuzz::Client();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t s = zfuzz::Client();
  const Format& input = Formats[ZT_FUZZ_FORMAT];
  const auto file = zfuzz::Scratch() / (std::string("input") + input.extension);
  zfuzz::WriteFile(file, data, size);
  std::string message;
  if (input.read(file, message, s) != 1) {
    if (message.empty()) zfuzz::Fail("a refused file gives no reason");
    return 0;
  }
  const auto counts = Counts(s);

  // The drawing as a query, under each flag.
  const auto drawing = zt1::session::CurrentDrawing(s);
  for (int32_t flags : {0, int32_t{ConnExact | ConnChainIsChain}}) {
    if (!drawing) break;
    std::string reason;
    const auto query = zt1::search::StructureQuery::FromDrawing(*drawing, flags, reason);
    if (query) query->matches({}, Stored);
    else if (reason.empty()) zfuzz::Fail("a refused query gives no reason");
  }

  QImage image(320, 240, QImage::Format_ARGB32);
  {
    QPainter painter(&image);
    DeviceContext dc(&painter);
    DRAWSTRUCTUREDC(dc, EngineRect{0, 0, 320, 240}, 0, s);
  }

  for (const Format& out : Formats) {
    const auto written = zfuzz::Scratch() / (std::string("output") + out.extension);
    if (out.save(written, message, s) != 1) {
      if (message.empty()) zfuzz::Fail(std::string("a refused ") + out.extension + " write gives no reason");
      continue;
    }
    // The read-back replaces the current drawing; the input is read again
    // for the next format.
    if (out.read(written, message, s) != 1)
      zfuzz::Fail(std::string("a written ") + out.extension + " file does not read back: " + message);
    if (Counts(s) != counts)
      zfuzz::Fail(std::string("a written ") + out.extension + " file reads back with other counts");
    if (input.read(file, message, s) != 1) zfuzz::Fail("the input no longer reads: " + message);
  }
  return 0;
}
