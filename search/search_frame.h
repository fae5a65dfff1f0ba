// The frame that every search window is built on: the Start button, the
// hidden command slot and its handler (16 runs the next engine search, 26
// closes the window when the main database holds no records of its kind,
// 56 answers -2), the search runner that makes each engine search through
// the progress window and combines the searches of one Start, and the
// hand-over of the result to the hit-list display.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>

#include "core/hit_lists.h"
#include "engine/engine_types.h"
#include "platform/form.h"

class QComboBox;
class QPushButton;

namespace search {

// The bitmap in which a window combines the searches of one Start (words 0
// to HitCapacity, like HitBitmap).
extern ::HitBitmap HitAccumulator;

// The title of a list that shows a stopped search, and what a stopped
// search that found nothing reports (kept in core).
using core::IncompleteTitle;
using core::NothingFoundIncomplete;

// The text without blanks and tabs at either end.
QString TrimBlanksAndTabs(const QString& text);

class SearchFrame : public platform::Form {
  Q_OBJECT

 public:
  // How the engine searches of one Start are kept.
  enum class Runner {
    Combined,   // several criteria, ANDed (or ORed) in HitAccumulator
    Single,     // at most one engine search per Start
  };

  struct Setup {
    int16_t listKind = 0;        // 11 compounds, 12 properties, 13 references
    Runner runner = Runner::Combined;
    int32_t helpTopic = 0;
    QString caption;
    QString minimisedCaption;    // empty: the caption stays
  };

  SearchFrame(const Setup& setup, QWidget* parent = nullptr);
  ~SearchFrame() override;

  QPushButton* CommandStart = nullptr;   // "S&tart Search", the default button

  // The engine search that the next CmdRun makes (values per window).
  int16_t SearchType = 0;
  // Engine searches made by the current Start.
  int16_t SearchesRun = 0;
  // Combine the searches of this Start by OR instead of AND.
  bool CombineByOr = false;

  int16_t ListKind() const { return setup_.listKind; }
  int32_t HelpTopic() const { return setup_.helpTopic; }

  // True once the user stopped a search of the current (or last) Start.
  bool Stopped() const { return stopped_; }

  // The control that takes the focus when the window first comes up.
  QWidget* FirstFocus = nullptr;
  // Gives the focus to FirstFocus the first time, afterwards back to the
  // control that had it last.
  void GiveFocus();

  // Sets the caption for the window state (minimised or not).
  void UpdateCaption();

 protected:
  // --- The search runner, called by the window's Start -----------------
  // Begins a Start: no searches made, not stopped.
  void BeginSearches();
  // Makes one engine search: stores searchType, shows the progress window,
  // whose CmdRun makes the call.  False when the user stopped it (or an
  // earlier search of this Start): the remaining criteria are then not
  // searched.
  bool RunSearch(int16_t searchType);
  // After the last criterion: "Nothing to search" when no search ran, the
  // combined result otherwise, shown as a list of ListKind (titled
  // "(incomplete)" after a Stop).
  void ShowSearchResult();
  // Shows the current HitBitmap/HitCount as a list of listKind, titled
  // "(incomplete)" after a Stop.
  void ShowHits(int16_t listKind);

  // --- What each window supplies --------------------------------------------
  // The engine call for SearchType into HitCount and HitBitmap (which is
  // fresh and all 0); a type without a call sets HitCount to 0.
  virtual void MakeEngineSearch() = 0;
  // Whether the main database holds records of the window's kind.
  virtual bool HoldsRecords() const = 0;
  // CmdRefresh while records are there: refill what depends on the database.
  virtual void RefreshFromDatabase() {}
  // "Nothing to search" in the window's words: the boxes to fill in.
  virtual QString NothingToSearchText() const { return {}; }

  void Funktionen_Change() override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Applies the configured screen font to the window's boxes.
  virtual void ApplyScreenFont() {}

 private:
  void RunCommand();
  bool IsMinimised() const;
  // Enter in an editable box: searched with the text the box shows.
  static void LeaveEnterToTheWindow(QComboBox* box);

  Setup setup_;
  bool stopped_ = false;
  bool starting_ = false;   // a Start is making its searches
  bool watchingFrame_ = false;
  bool watchingBoxes_ = false;   // the editable boxes' Enter is watched
  bool focusGiven_ = false;   // GiveFocus ran once
};

// Puts a newly made search window into the main window's MDI area (a
// top-level window when there is none) and loads it.
void OpenAsChild(SearchFrame* form);
// Restores the window to its normal state and gives it the focus.
void Restore(SearchFrame* form);

// The one window that instance holds, for the menu command that shows it:
// made anew and put up by open when it is not open, then restored and given
// the focus; null when it did not stay open.
template <class Window, class Open>
Window* ShowTheWindow(QPointer<Window>& instance, Open open) {
  if (!platform::Form::IsOpen(instance)) {
    instance = new Window;
    open(instance.data());
  }
  if (!platform::Form::IsOpen(instance)) return nullptr;
  Restore(instance);
  return instance;
}
// The same, put up as a child window of the main window by OpenAsChild.
template <class Window>
Window* ShowTheWindow(QPointer<Window>& instance) {
  return ShowTheWindow(instance, [](Window* window) { OpenAsChild(window); });
}

}  // namespace search
