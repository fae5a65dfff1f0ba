// A command text of the structure editor applied to a small drawing (a
// substituted benzene with a charge, an isotope and a stereo double bond).
// Afterwards every object's attributes, read back and sent again, must be
// accepted and leave the drawing as it was; the drawing must still draw and
// save.
#include <QImage>
#include <QPainter>

#include "engine/device_context.h"
#include "fuzz_support.h"

namespace {

// The ring is atoms 1 to 6. Atom 7 carries charge code 3, which means +1 in a V2000 atom line, the
// ISO line gives atom 5 the mass 13, and bond 9 (atoms 8 and 9) is the stereo double bond. The "10
// 10" must match the atom and bond lines that follow.
const char* const Drawing =
    "fuzz\n  hand\n\n"
    " 10 10  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    1.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.3000   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -1.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.6000    1.5000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    3.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    3.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    5.2500    0.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  2  0\n"
    "  6  1  1  0\n  1  7  1  0\n  2  8  1  0\n  8  9  2  0\n  9 10  1  0\n"
    "M  ISO  1   5  13\n"
    "M  END\n";

// Starts from -1, so a call that sets nothing shows up as a negative count in the caller's check.
std::pair<int32_t, int32_t> Counts(int32_t session) {
  int32_t atoms = -1, bonds = -1;
  GETSTRUCTURECOUNTS(atoms, bonds, session);
  return {atoms, bonds};
}

// The kind is 0 for the molecule, 1 for an atom and 2 for a bond; numbers start at 1.
std::string Attributes(int32_t kind, int32_t number, int32_t session) {
  std::string text;
  if (GETSTRUCTUREOBJECT(kind, number, text, session) != EngineOk)
    zfuzz::Fail("an object of the drawing cannot be read");
  return text;
}

// Turns delivered attributes back into a command: header "atom" and number 3 give "object atom",
// "NO 3", then the attributes, each line ended by CR LF.
std::string Block(const char* header, int32_t number, const std::string& attributes) {
  return std::string("object ") + header + "\r\nNO " + std::to_string(number) + "\r\n" + attributes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zfuzz::StartGui();
  const auto mol = zfuzz::Scratch() / "start.mol";
  zfuzz::WriteFile(mol, reinterpret_cast<const uint8_t*>(Drawing), std::strlen(Drawing));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t s = zfuzz::Client();
  std::string message;
  // Reading the file again undoes whatever the previous input did to the session's drawing.
  if (READDISKMOLFILE(zfuzz::Scratch() / "start.mol", message, s) != 1)
    zfuzz::Fail("the start drawing does not read: " + message);

  std::string answer;
  // The result is ignored because refusing a command is a valid outcome; the checks below hold
  // either way.
  PUTSTRUCTUREOBJECT(std::string(reinterpret_cast<const char*>(data), size), answer, s);

  // What the engine delivers it must take back unchanged.
  const auto counts = Counts(s);
  if (counts.first < 0 || counts.second < 0) zfuzz::Fail("no counts after a command");
  for (int32_t kind = 0; kind <= 2; ++kind) {
    // The limits come from the counts after the command, so an atom it added is checked too.
    const int32_t last = kind == 0 ? 1 : kind == 1 ? counts.first : counts.second;
    for (int32_t n = 1; n <= last && n <= 64; ++n) {
      const std::string before = Attributes(kind, n, s);
      const char* header = kind == 0 ? "molecule" : kind == 1 ? "atom" : "bond";
      std::string again;
      if (PUTSTRUCTUREOBJECT(Block(header, n, before), again, s) != EngineOk)
        zfuzz::Fail(std::string("a delivered ") + header + " is refused: " + before);
      // Unchanged counts also keep the loop limit valid for the objects still to come.
      if (Counts(s) != counts) zfuzz::Fail(std::string("a delivered ") + header + " changes the counts");
      if (Attributes(kind, n, s) != before)
        zfuzz::Fail(std::string("a delivered ") + header + " reads back otherwise: " + before);
    }
  }

  QImage image(320, 240, QImage::Format_ARGB32);
  {
    // The inner scope ends the painter before the image it paints on is destroyed.
    QPainter painter(&image);
    DeviceContext dc(&painter);
    DRAWSTRUCTUREDC(dc, EngineRect{0, 0, 320, 240}, 0, s);
  }
  const auto saved = zfuzz::Scratch() / "saved.mol";
  // A refused save is accepted. Once saved, the file must read, which replaces the session's
  // drawing and therefore comes last.
  if (SAVEMOLFILE(saved, message, s) == 1 && READDISKMOLFILE(saved, message, s) != 1)
    zfuzz::Fail("a saved drawing does not read back: " + message);
  return 0;
}
