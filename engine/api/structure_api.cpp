// Editing the current drawing by command texts, the sketcher's query
// drawing, adding drawings, reading a structure from the clipboard and the
// search by structure.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/api/call_guard.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"

using namespace zt1;
using api::Guarded;

namespace {

// The answer of a call whose work this engine does not do yet.
int32_t NotAvailable(int32_t session, const char* call, int32_t value = ErrFailed) {
  session::SetMessage(session, std::string(call) + " is not available in this version");
  return value;
}

}  // namespace

int32_t ADDDRAWING(int32_t, int32_t, int32_t session) {
  return NotAvailable(session, "Adding a drawing");
}

int32_t PUTSTRUCTUREOBJECT(const std::string&, std::string& answer, int32_t session) {
  answer.clear();
  return NotAvailable(session, "Editing a drawing by commands");
}

int32_t GETSTRUCTUREOBJECT(int32_t, int32_t, std::string& text, int32_t session) {
  text.clear();
  return NotAvailable(session, "Reading drawing attributes");
}

int32_t MANIPULATESTRUCTURE(int32_t, int32_t, double, int32_t, int32_t, int32_t,
                            const std::vector<int16_t>&, int32_t session) {
  return NotAvailable(session, "Moving a drawing");
}

int32_t SETCONNE(const std::vector<DrawingAtom>&, const std::vector<DrawingBond>&,
                 int32_t session) {
  return NotAvailable(session, "Setting a query drawing");
}

int32_t SEARCHCOMPBYCONN(int32_t& hitCount, HitBitmap& hits, int32_t, int32_t session) {
  hitCount = 0;
  std::fill(hits.begin(), hits.end(), uint16_t{0});
  return NotAvailable(session, "The structure search");
}

int32_t READCLIPBOARDSTRUCTURE(int32_t, int32_t session) {
  return NotAvailable(session, "Reading a structure from the clipboard", 0);
}
