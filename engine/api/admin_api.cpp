// The administration calls: the property and user definition tables.
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/definitions_edit.h"
#include "engine/store/password_hash.h"
#include "engine/store/registry_numbers.h"
#include "engine/store/user_table.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"
#include "engine/store/sqlite.h"

using namespace zt1;
using session::Guarded;

// Carries out the administration calls on a session's database: the property definitions, the
// compound and reference registry numbers, and the users. Each call runs inside Guarded and first
// asks session::Require for the needed level; reads pass false there, while writes pass true and
// need LevelMaster. The store functions then do the work, and their refusal text or an empty one
// becomes the session's message. Property definitions are kept as raw bytes, which is why the
// record layout is asserted before anything else.
static_assert(std::endian::native == std::endian::little, "the records are copied as they lie");
// Copying the record with memcpy is defined only for trivially copyable types, so a std::string
// member, for example, must not be added.
static_assert(std::is_trivially_copyable_v<PropertyDefinition>);
// Stored rows hold these bytes as they lie, so a moved field would make existing tables read
// wrongly. Name starts at 18 and Description at 38, which leaves Name 20 bytes.
static_assert(offsetof(PropertyDefinition, UsageCount) == 4 && offsetof(PropertyDefinition, Id) == 8 &&
              offsetof(PropertyDefinition, DataType) == 10 &&
              offsetof(PropertyDefinition, ParentId) == 12 &&
              offsetof(PropertyDefinition, SortOrder) == 16 &&
              offsetof(PropertyDefinition, Name) == 18 &&
              offsetof(PropertyDefinition, Description) == 38 &&
              offsetof(PropertyDefinition, UpperName) == 108);
static_assert(std::is_trivially_copyable_v<UserDefinition>);
// User records are converted field by field below, but callers share the struct, so its layout is
// pinned too.
static_assert(offsetof(UserDefinition, Password) == 20 && offsetof(UserDefinition, UseCount) == 40 &&
              offsetof(UserDefinition, Description) == 48 &&
              offsetof(UserDefinition, DenyMask) == 88 && offsetof(UserDefinition, UserKey) == 92);

namespace {

// The session is used without a test for null, so callers come here only after Require has
// returned EngineOk.
store::Connection& ConnectionOf(int32_t session) {
  return session::FindSession(session)->database->connection();
}

}  // namespace

// A refused call returns 0, the same as an empty table, so the count alone does not tell the two
// apart.
int32_t GETPROPERTYDEFINITIONCOUNTS(int32_t session) {
  return Guarded(session, 0, [&]() -> int32_t {
    if (session::Require(session, session::LevelRead, false) != EngineOk) return 0;
    store::Statement s(ConnectionOf(session), "SELECT count(*) FROM definition");
    const int32_t n = s.step() ? static_cast<int32_t>(s.integer(0)) : 0;
    session::SetMessage(session, "");
    return n;
  });
}

// Rows are gathered in a local vector and moved out at the end. A call that fails midway leaves
// the caller's vector empty, not half filled.
int32_t GETPROPERTYDEFINITIONS(std::vector<PropertyDefinition>& definitions, int32_t session) {
  definitions.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    store::Statement s(ConnectionOf(session), "SELECT record FROM definition ORDER BY position");
    std::vector<PropertyDefinition> out;
    while (s.step()) {
      const std::string record = s.blob(0);
      PropertyDefinition d;
      // The size is checked before memcpy, which would otherwise read past a short blob. One row
      // of the wrong size fails the whole call.
      if (record.size() != sizeof d) {
        session::SetMessage(session, "The definition table is damaged");
        return ErrFormat;
      }
      std::memcpy(&d, record.data(), sizeof d);
      out.push_back(d);
    }
    definitions = std::move(out);
    session::SetMessage(session, "");
    return EngineOk;
  });
}

// Turns each definition into its raw bytes, in the caller's order, and hands the store the
// complete table in one call. An empty refusal means success; otherwise its text becomes the
// message and the result is ErrBadArgument.
int32_t SETPROPERTYDEFINITIONS(const std::vector<PropertyDefinition>& definitions,
                               int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    std::vector<std::string> records;
    records.reserve(definitions.size());
    for (const PropertyDefinition& d : definitions)
      records.emplace_back(reinterpret_cast<const char*>(&d), sizeof d);
    const std::string refusal = store::WriteDefinitionTable(ConnectionOf(session), std::move(records));
    session::SetMessage(session, refusal);
    return refusal.empty() ? EngineOk : ErrBadArgument;
  });
}

namespace {

int32_t CreateNumbers(store::RegistryKind kind, int32_t start, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    const store::Numbering n = store::CreateRegistryNumbers(ConnectionOf(session), kind, start);
    session::SetMessage(session, n.reason);
    return n.result;
  });
}

// On success the result is the store's own number and not EngineOk, so callers must not compare it
// with EngineOk alone.
int32_t RemoveNumbers(store::RegistryKind kind, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    const int32_t n = store::RemoveRegistryNumbers(ConnectionOf(session), kind);
    session::SetMessage(session, "");
    return n;
  });
}

}  // namespace

int32_t GETMAXREGNUMS(int32_t& compoundMax, int32_t& referenceMax, int32_t session) {
  // Cleared before the rights are checked, so a refused call leaves zeros and not the caller's old
  // values.
  compoundMax = referenceMax = 0;
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk)
      return rc;
    store::Connection& c = ConnectionOf(session);
    compoundMax = store::HighestRegistryNumber(c, store::RegistryKind::Compound);
    referenceMax = store::HighestRegistryNumber(c, store::RegistryKind::Reference);
    session::SetMessage(session, "");
    return EngineOk;
  });
}

int32_t CREATECOMPREG(int32_t start, int32_t session) {
  return CreateNumbers(store::RegistryKind::Compound, start, session);
}
int32_t CREATEREFSREG(int32_t start, int32_t session) {
  return CreateNumbers(store::RegistryKind::Reference, start, session);
}
int32_t REMOVECOMPREG(int32_t session) { return RemoveNumbers(store::RegistryKind::Compound, session); }
int32_t REMOVEREFSREG(int32_t session) { return RemoveNumbers(store::RegistryKind::Reference, session); }

namespace {

template <size_t N>
std::string Unpadded(const std::array<char, N>& field) {
  // The length 2 is needed because a view built from the bare literal would end at the NUL and
  // strip spaces only. "AB" followed by 18 spaces or NULs gives "AB"; spaces inside the text stay.
  return std::string(text::TrimRightView(std::string_view(field.data(), N), std::string_view(" \0", 2)));
}

// Fills the whole field without a terminator: "AB" in a field of 4 becomes A, B and two spaces.
// Text longer than the field is cut, and an empty text gives all spaces.
template <size_t N>
void Padded(std::array<char, N>& field, const std::string& text) {
  for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

// Reports store::UserRecords without reading the user table, so it is not the number of rows
// GETUSERDEFINITIONS returns.
int32_t GETUSERCOUNT(int32_t session) {
  return Guarded(session, 0, [&]() -> int32_t {
    if (session::Require(session, session::LevelMaster, false) != EngineOk) return 0;
    session::SetMessage(session, "");
    return store::UserRecords;
  });
}

int32_t GETUSERDEFINITIONS(std::vector<UserDefinition>& users, int32_t session) {
  users.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, false); rc != EngineOk)
      return rc;
    std::vector<UserDefinition> out;
    for (const store::UserRow& row : store::ReadUsers(ConnectionOf(session))) {
      UserDefinition u;
      // The name is converted before it is padded, so the field's limit applies to the converted
      // bytes.
      Padded(u.UserName, text::ToBoundary(row.name));
      // The password goes out as blanks, whatever is stored. A list read here and put back
      // unchanged thus brings empty passwords to PUTUSERDEFINITIONS.
      Padded(u.Password, "");
      u.UseCount = row.useCount;
      Padded(u.Description, text::ToBoundary(row.description));
      u.DenyMask = row.denyMask;
      u.UserKey = row.key;
      out.push_back(u);
    }
    users = std::move(out);
    session::SetMessage(session, "");
    return EngineOk;
  });
}

// Converts the fixed fields back to store rows and writes them in one call. Trailing blanks are
// lost on the way, so a name or password cannot end in a space.
int32_t PUTUSERDEFINITIONS(const std::vector<UserDefinition>& users, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    std::vector<store::UserRow> rows;
    // The destructor wipes the passwords in rows on a normal return and on an exception alike. The
    // object is declared after rows and so is destroyed first, while the rows still exist.
    struct Wipe {
      std::vector<store::UserRow>& rows;
      ~Wipe() {
        for (store::UserRow& r : rows) store::WipeSecret(r.password);
      }
    } wipe{rows};
    for (const UserDefinition& u : users) {
      store::UserRow row;
      row.name = text::FromBoundary(Unpadded(u.UserName));
      // The unpadded password gets a variable of its own so that this copy can be wiped as soon as
      // it has been converted.
      std::string typed = Unpadded(u.Password);
      row.password = text::FromBoundary(typed);
      store::WipeSecret(typed);
      row.description = text::FromBoundary(Unpadded(u.Description));
      row.denyMask = u.DenyMask;
      row.key = u.UserKey;
      rows.push_back(std::move(row));
    }
    const std::string refusal = store::WriteUsers(ConnectionOf(session), rows);
    session::SetMessage(session, text::ToBoundary(refusal));
    return refusal.empty() ? EngineOk : ErrBadArgument;
  });
}
