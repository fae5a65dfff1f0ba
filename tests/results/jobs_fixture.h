// A small database of related records for the data display window's jobs:
// tests/data/related_records.sdf imported once (its REFNO fields make the
// references, records of one CAS number go to one compound), copied fresh
// for every test, and the relations between its records worked out from
// the SD text itself.  Message boxes are recorded and answered from a queue.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "admin/admin_fixture.h"
#include "core/database_slots.h"
#include "display_fixture.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using Records = std::set<int32_t>;

// Which compound and which reference (0 = none) each property has, from
// the SD records: compounds numbered by first appearance of their CAS
// number, a property for every record with a data field, references by the
// first appearance of their REFNO among those records.
struct Relations {
  int32_t compounds = 0, references = 0;
  std::vector<int32_t> compoundOf{0}, referenceOf{0};   // properties 1..n

  int32_t properties() const { return static_cast<int32_t>(compoundOf.size()) - 1; }

  Records propertiesOfCompounds(const Records& c) const {
    Records out;
    for (int32_t p = 1; p <= properties(); ++p)
      if (c.count(compoundOf[static_cast<size_t>(p)])) out.insert(p);
    return out;
  }
  Records propertiesOfReferences(const Records& r) const {
    Records out;
    for (int32_t p = 1; p <= properties(); ++p)
      if (r.count(referenceOf[static_cast<size_t>(p)])) out.insert(p);
    return out;
  }
  Records compoundsOfProperties(const Records& p) const {
    Records out;
    for (int32_t q : p) out.insert(compoundOf[static_cast<size_t>(q)]);
    return out;
  }
  Records referencesOfProperties(const Records& p) const {
    Records out;
    for (int32_t q : p)
      if (referenceOf[static_cast<size_t>(q)] > 0) out.insert(referenceOf[static_cast<size_t>(q)]);
    return out;
  }

  static Relations FromSdText(const QByteArray& sd) {
    Relations rel;
    std::map<QByteArray, int32_t> compoundByCas, referenceByNumber;
    for (const QByteArray& record : sd.split('$')) {
      if (!record.contains("M  END")) continue;
      std::map<QByteArray, QByteArray> fields;
      const QList<QByteArray> lines = record.split('\n');
      for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(">  <"))
          fields[lines[i].mid(4, lines[i].indexOf('>', 4) - 4)] = lines[i + 1].trimmed();
      auto [c, newCompound] = compoundByCas.emplace(fields["CAS"], rel.compounds + 1);
      if (newCompound) ++rel.compounds;
      const bool data = fields.size() > (fields.count("REFNO") ? 3u : 2u);   // NAME, CAS
      if (!data) continue;
      int32_t reference = 0;
      if (fields.count("REFNO")) {
        auto [r, newReference] = referenceByNumber.emplace(fields["REFNO"], rel.references + 1);
        if (newReference) ++rel.references;
        reference = r->second;
      }
      rel.compoundOf.push_back(c->second);
      rel.referenceOf.push_back(reference);
    }
    return rel;
  }
};

// The records of a bitmap.
inline Records Bits(const HitBitmap& bits) {
  Records out;
  for (size_t n = 1; n < bits.size() * 16; ++n)
    if (bitIsSet(bits, n)) out.insert(static_cast<int32_t>(n));
  return out;
}

// The records of a list window.
inline Records HitsOf(const results::Display* d) { return Bits(d->Hits); }

// Unloads every window and lets the registry forget them, as the event loop
// would once the command has ended.
inline void CloseAllWindows() {
  platform::Form::UnloadAll();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A new database at path, made by importing the SD file sd; closed again.
// edit and master are its passwords (empty: none).  False when it could not
// be made.
inline bool MakeImportedDatabase(const QString& path, const QString& sd, int32_t client,
                                 const std::string& edit = "", const std::string& master = "") {
  if (CREATEDATABASEZT(platform::toPath(path), "", "", "", edit, master, 0, client) != 0) return false;
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  if (OPENDATABASEZT(platform::toPath(path), copyright, info, "", master, 0, id, attributes, client) <
      core::LevelEdit)
    return false;
  std::string report;
  int16_t percent = 0;
  ANALYSESDF(platform::toPath(sd), report, percent, client);
  int32_t problems = 0;
  HitBitmap problemBits;
  UPDATESDFFILE(platform::toPath(sd), platform::toPath(path + QStringLiteral(".import.txt")), 1 | 2,
                problems, problemBits, client);
  CLOSEDATABASEZT(client);
  return true;
}

inline QString JobsDataFile() {
  return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../data/related_records.sdf"));
}

class JobsTest : public DisplayTest {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    int32_t version = 0;
    if (CONNECTCLIENT(EngineInterfaceVersion, version, 0, client) != EngineOk || client == 0) return;
    templatePath = dir->filePath(QStringLiteral("related.0zt"));
    if (!MakeImportedDatabase(templatePath, JobsDataFile(), client, "edit", "master")) return;
    QFile f(JobsDataFile());
    if (f.open(QIODevice::ReadOnly)) relations = Relations::FromSdText(f.readAll());
  }

  static void TearDownTestSuite() {
    if (client) FREECLIENT(client);
    client = 0;
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_GT(client, 0);
    core::MainClient = client;
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages.push_back(text);
      styles.push_back(style);
      if (answers.empty()) return (style & 7) == platform::MbOk ? platform::IdOk : platform::IdYes;
      const int16_t a = answers.front();
      answers.pop_front();
      return a;
    });
  }

  void TearDown() override {
    platform::SetMessageBoxHook({});
    DisplayTest::TearDown();
    if (client) CLOSEDATABASEZT(client);
    core::ResetDatabaseSlots();
  }

  // A fresh copy of the database as the main database, logged in with
  // password ("master", "edit" or "" for Read).
  void OpenCopy(const QString& password = QStringLiteral("master")) {
    const QString path = dir->filePath(QStringLiteral("copy%1.0zt").arg(++copies));
    ASSERT_TRUE(QFile::copy(templatePath, path));
    core::Slots[core::SlotMain].Password = password;
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GE(core::Slots[core::SlotMain].SlotLevel, core::LevelRead);
    ASSERT_EQ(core::Slots[core::SlotMain].CompoundCount, relations.compounds);
    ASSERT_EQ(core::Slots[core::SlotMain].PropertyCount, relations.properties());
    ASSERT_EQ(core::Slots[core::SlotMain].ReferenceCount, relations.references);
  }

  // A list window of kind holding records, drawn once.
  results::Display* OpenListOf(int16_t kind, const Records& records, int16_t slot = 1) {
    core::HitBitmap.assign(core::HitBitmap.size(), 0);
    for (int32_t r : records) setBit(core::HitBitmap, static_cast<size_t>(r));
    core::HitCount = static_cast<int32_t>(records.size());
    results::Display* d = Open(kind, slot);
    if (d) Draw(d);
    return d;
  }

  results::Display* OpenSingle(int16_t kind, int32_t record) {
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = record;
    results::Display* d = Open(kind);
    if (d) Draw(d);
    return d;
  }

  static void Draw(results::Display* d) {
    d->show();
    QApplication::processEvents();
  }

  // Whether a record of the kind still reads as a live record.
  static bool PropertyLives(int32_t p) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t binKind = 0;
    std::string cl, rl, text;
    return GETSINGLEPROPERTY(p, compound, reference, cl, rl, text, next, 1, binKind, value,
                             core::MainClient) == EngineOk;
  }
  static bool CompoundLives(int32_t c) {
    int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0;
    int16_t kind = 0;
    std::string label, names, formula;
    return GETSINGLECOMPOUND(c, registry, label, kind, structure, first, names, formula, cas, mass,
                             core::MainClient) == EngineOk;
  }
  static bool ReferenceLives(int32_t r) {
    std::string label, text;
    return GETSINGLEREFERENCE(r, label, text, 1, core::MainClient) == EngineOk;
  }
  static Records LiveCompounds() {
    Records out;
    for (int32_t c = 1; c <= relations.compounds; ++c)
      if (CompoundLives(c)) out.insert(c);
    return out;
  }
  static Records LiveReferences() {
    Records out;
    for (int32_t r = 1; r <= relations.references; ++r)
      if (ReferenceLives(r)) out.insert(r);
    return out;
  }
  static Records OneTo(int32_t n) {
    Records out;
    for (int32_t i = 1; i <= n; ++i) out.insert(i);
    return out;
  }
  static std::string PropertyText(int32_t p) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t binKind = 0;
    std::string cl, rl, text;
    GETSINGLEPROPERTY(p, compound, reference, cl, rl, text, next, 1, binKind, value,
                      core::MainClient);
    return text;
  }
  // The live properties of the database.
  static Records LiveProperties() {
    Records out;
    for (int32_t p = 1; p <= relations.properties(); ++p)
      if (PropertyLives(p)) out.insert(p);
    return out;
  }

  std::vector<QString> messages;
  std::vector<int16_t> styles;
  std::deque<int16_t> answers;

  static inline QTemporaryDir* dir = nullptr;
  static inline int32_t client = 0;
  static inline QString templatePath;
  static inline Relations relations;
  static inline int copies = 0;
};
