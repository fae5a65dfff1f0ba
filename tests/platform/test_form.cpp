// Forms: the command slot, load and unload once, the list of open forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <vector>

#include "platform/form.h"

namespace {

// Follows a platform::Form from Load to deletion through a probe that records what its handlers
// see. A slot change runs the change handler, which by default resets the slot to 0 and so runs
// again. Unload takes a form off the open list at once but leaves the object alive until its
// deferred delete is delivered, so the tests can still read its counters before they call
// flushDeletes.
class Probe : public platform::Form {
 public:
  std::vector<int16_t> seen;
  int loads = 0, unloads = 0;
  bool resets = true;

 protected:
  void Form_Load() override { ++loads; }
  void Form_Unload() override { ++unloads; }
  void Funktionen_Change() override {
    seen.push_back(Funktionen());
    if (Funktionen() != 0 && resets) setFunktionen(0);
  }
};

// No event loop runs between test steps, so deferred deletes have to be sent by hand.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Form, SlotRunsTheHandlerOnlyOnChange) {
  auto* f = new Probe;
  f->Load();
  f->setFunktionen(26);
  f->setFunktionen(26);   // the handler reset the slot in between: performs again
  // Each call records 26, then the nested change to 0; the handler's test for 0 ends the recursion
  // there.
  EXPECT_EQ(f->seen, (std::vector<int16_t>{26, 0, 26, 0}));

  f->resets = false;      // a window that keeps its value (a mode)
  f->seen.clear();
  f->setFunktionen(2);
  f->setFunktionen(2);    // the same value again does nothing
  EXPECT_EQ(f->seen, (std::vector<int16_t>{2}));
  EXPECT_EQ(f->Funktionen(), 2);
  f->Unload();
  flushDeletes();
}

TEST(Form, LoadAndUnloadRunOnceAndKeepLoadOrder) {
  auto* a = new Probe;
  auto* b = new Probe;
  auto* c = new Probe;
  b->Load();
  a->Load();
  c->Load();
  a->Load();
  EXPECT_EQ(a->loads, 1);
  // Order of first Load, not of construction; the second Load of a neither runs the handler nor
  // moves it.
  EXPECT_EQ(platform::Form::OpenForms(), (std::vector<platform::Form*>{b, a, c}));

  a->Unload();
  a->Unload();
  EXPECT_EQ(a->unloads, 1);
  EXPECT_FALSE(platform::Form::IsOpen(a));
  EXPECT_EQ(platform::Form::OpenForms(), (std::vector<platform::Form*>{b, c}));

  QPointer<Probe> gone(a);
  flushDeletes();
  EXPECT_TRUE(gone.isNull()) << "an unloaded form is deleted once back in the event loop";

  platform::Form::UnloadAll(c);
  EXPECT_EQ(platform::Form::OpenForms(), (std::vector<platform::Form*>{c}));
  c->close();   // the title bar unloads too
  EXPECT_TRUE(platform::Form::OpenForms().empty());
  flushDeletes();
}

TEST(Form, ShowModalReturnsWhenTheFormUnloads) {
  auto* f = new Probe;
  QPointer<Probe> p(f);
  // Fires inside ShowModal's own event loop, which blocks this test until the form unloads.
  QTimer::singleShot(20, [p] {
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), p.data());
    p->Unload();
  });
  f->ShowModal(nullptr);
  // ShowModal loads the form itself, as no Load came before.
  EXPECT_EQ(f->loads, 1);
  EXPECT_EQ(f->unloads, 1);
  flushDeletes();
  EXPECT_TRUE(p.isNull());
}

TEST(Form, ShowModalReturnsWhenTheFormHides) {
  Probe f;
  QTimer::singleShot(20, [&f] { f.hide(); });
  f.ShowModal(nullptr);
  EXPECT_TRUE(f.IsLoaded()) << "hiding ends the modal show without unloading";
  // This form is on the stack, so no flushDeletes follows: a deferred delete must not run on it.
  f.Unload();
}

}  // namespace
