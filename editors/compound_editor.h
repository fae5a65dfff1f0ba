// The compound editor Edit_C: a compound of the main database as tagged
// record text with its structure drawing above it; new compounds, updates
// and new mixtures of the loaded compound.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "editors/record_editor.h"

namespace core { class PictureBox; }

namespace editors {

// What GETSINGLECOMPOUND gives of a compound.
struct CompoundData {
  int32_t registryNumber = 0, structureNumber = 0, casNumber = 0, massThousandths = 0;
  int16_t structureKind = 0;
  std::string names, formula;   // engine texts
};

// The editor's text of a compound: NO, RN, one CN line a name (none for
// empty pieces and "(deleted)"), MF without a structure; with withMass an
// MW line for a compound with neither structure nor formula.
QString CompoundEditorText(const CompoundData& c, bool withMass);

// Step 2 of a save: the target and the text sent for mode, RecordId and the
// compound n that the number box names.  Stops (false) with the message
// to show (empty for none); chooser: the options when the box names
// another compound than the one loaded.
struct CompoundTarget {
  bool go = false;
  int32_t target = 0;
  QString text;
  QString message;
  QStringList chooser;   // non-empty: ask; option 1 takes n, option 2 RecordId
};
CompoundTarget CompoundSaveTarget(int16_t mode, int32_t recordId, int32_t n, const QString& text);

class CompoundEditor : public RecordEditor {
  Q_OBJECT

 public:
  explicit CompoundEditor(QWidget* parent = nullptr);
  ~CompoundEditor() override;

  QPushButton* CommandDelete = nullptr;   // "&Clear Draw"
  core::PictureBox* Structure = nullptr;

  int32_t DrawingSlot = 0;
  int16_t MirrorX = 0, MirrorY = 0, Degrees = 0;

  void LoadCompound(bool redraw);
  void Redraw();
  void CommandDelete_Click();
  void CList_Click(int row) override;
  void ComboTyp_Click() override;
  void TextNum_Enter() override;
  // Drops of the hand-over record on the text box and the picture.
  void DropOnText();
  void DropOnStructure();
  // The text or the structure changed since the compound was loaded or saved.
  bool HoldsChanges() const override;

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  bool SaveTarget(int32_t& target, QString& text) override;
  int16_t AskUser(const QString& answer, int32_t target) override;
  bool Confirms(int16_t button) const override { return button == 1; }
  void AfterSave() override;
  bool EditorCommand(int16_t code) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setOrientation(int16_t x, int16_t y, int16_t d);
  // The compound as loaded or saved is what the editor shows.
  void KeepRecord();
  bool structureChanged_ = false;
};

// Edit "Ne&w Compound" and the openers of CmdEditRecord: the editor anew on
// CurrentCompoundId.
CompoundEditor* OpenCompoundEditorWindow();

}  // namespace editors
