// Base of every window of the program: the hidden command slot Funktionen,
// load and unload handlers that run once, and the list of open forms in load
// order, which broadcasts walk.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/value_slot.h"

namespace platform {

class Form : public QWidget {
  Q_OBJECT

 public:
  explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  ~Form() override;

  // The command slot.  A write that changes the value runs Funktionen_Change
  // at once; writing the current value again does nothing.
  int16_t Funktionen() const { return slot_.value(); }
  void setFunktionen(int16_t value) { slot_.setValue(value); }

  // Enters the list of open forms and runs Form_Load, once.
  void Load();
  // Load, then show modeless.
  void Show();
  // Load, then show modally over owner (the main window as a rule) until the
  // form is hidden or unloaded.
  void ShowModal(QWidget* owner);
  // Runs Form_Unload once, leaves the list, closes the window and deletes it
  // once control is back in the event loop.
  void Unload();

  bool IsLoaded() const { return loaded_ && !unloaded_; }

  // Asked before the user's close, or an opener's, unloads the window:
  // false keeps it open.  A window holding unsaved work asks the user here.
  virtual bool QueryUnload() { return true; }

  // Open forms in load order.
  static std::vector<Form*> OpenForms();
  static bool IsOpen(const Form* form);
  // Unloads every open form except `keep` (last to first); for tests and
  // shutdown.
  static void UnloadAll(const Form* keep = nullptr);
  // QueryUnload of every open form except `keep` (last to first) until one
  // answers false.
  static bool QueryUnloadAll(const Form* keep = nullptr);

 protected:
  virtual void Form_Load() {}
  virtual void Form_Unload() {}
  // The command handler; forms without one ignore every code.
  virtual void Funktionen_Change() {}

  void closeEvent(QCloseEvent* event) override;
  // A top-level window opens wholly on its screen (placement.h).
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ValueSlot slot_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool modal_ = false;
};

}  // namespace platform
