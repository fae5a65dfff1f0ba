// The registration-number search window: finds records of the main
// database by the running number of a compound, property or reference, the
// registration number of a compound or reference, a compound's CAS registry
// number, a reference's CAS abstract number, the registration date or the
// client that registered the record.  Running numbers are marked directly;
// every other kind is one engine search, whose report, when there is one,
// goes to the information window.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "search/search_frame.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace search {

// The number kinds, as the list offers them (item data of ListRegs).
enum NumberKind : int16_t {
  KindCompoundRunning = 11,
  KindCompoundRegistry = 12,
  KindCompoundCas = 13,
  KindCompoundDate = 14,
  KindCompoundClient = 16,
  KindPropertyRunning = 21,
  KindPropertyDate = 24,
  KindPropertyClient = 26,
  KindReferenceRunning = 31,
  KindReferenceRegistry = 32,
  KindReferenceCasAn = 33,
  KindReferenceDate = 34,
  KindReferenceClient = 36,
};

extern const QString MsgInvalidValue;   // "Invalid value " (the query follows)
extern const QString MsgLooksLikeCas;   // "The search string looks as CAS-RN, but is used differently ?"
extern const QString MsgNothingFound;   // "nothing found"
extern const QString SearchReportTitle; // "Search Report"

// The kinds offered for a main database with these counts at this access
// level, in list order (the date and client kinds only at Master level).
std::vector<int16_t> OfferedNumberKinds(int32_t compounds, int32_t properties,
                                        int32_t references, int16_t level);
QString NumberKindCaption(int16_t kind);
// The hint under the query, with the record count of slot 1 for running
// numbers.
QString NumberKindHint(int16_t kind);
// The list kind of the hits: 11 compounds, 12 properties, 13 references.
int16_t NumberKindList(int16_t kind);

// The engine search a kind makes.
enum class IdSearch {
  None,         // running numbers: marked without the engine
  Compounds,    // SEARCHCOMPBYID
  Properties,   // SEARCHPROPBYID
  References,   // SEARCHREFSBYID
};
IdSearch IdSearchOf(int16_t kind);

class S_Reg : public SearchFrame {
  Q_OBJECT

 public:
  explicit S_Reg(QWidget* parent = nullptr);
  ~S_Reg() override;

  QListWidget* ListRegs = nullptr;   // the number kinds
  QLabel* Label1 = nullptr;          // "&Query:"
  QLineEdit* TextReg = nullptr;
  QLabel* Example = nullptr;         // hint for the chosen kind

  // The criterion of the current Start in the engine's form.
  QString RegistrationText;          // the query, trimmed
  int32_t RegistrationNumber = 0;    // n, -1 for "*", -2 for no positive number; 0 none
  QString CasText;                   // CAS registry or abstract number; "" none
  QString RegistrationDate;          // date condition; "" none
  int32_t RegistrationClient = 0;    // 0 none
  QString SearchReport;              // what the engine reported

  // The kind of the selected entry, 0 when none.
  int16_t SelectedKind() const;
  // Selects the entry of kind; false when it is not offered.
  bool SelectKind(int16_t kind);

  void FillNumberKinds();
  void FitListToKinds();
  void ListRegs_Click();
  void CommandStart_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  bool HoldsRecords() const override;
  void RefreshFromDatabase() override;
  void ApplyScreenFont() override;
};

// The Search menu's "Registration &Numbers": the one registration-number
// search window, created when needed, restored and focused.  Null when the
// main database holds no records, so that the window closed at once.
S_Reg* ShowRegistrySearch();

}  // namespace search
