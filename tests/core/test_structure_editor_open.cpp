// Opening the structure editor: a drawing on offer makes a new editor, none
// keeps the open one.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/hand_over.h"
#include "core/structure_editor_open.h"

using namespace core;

namespace {

// Records what it found in HandOver when it loaded.
class FakeEditor : public platform::Form {
 public:
  int32_t drawing = -1;

 protected:
  void Form_Load() override { drawing = HandOver.Drawing; }
};

class OpenEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHandOverRecord();
    CreateStructureEditor = [this] {
      ++made;
      return new FakeEditor;
    };
  }
  void TearDown() override {
    ResetStructureEditorCells();
    CreateStructureEditor = nullptr;
    ClearHandOverRecord();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  int made = 0;
};

TEST_F(OpenEditorTest, ADrawingOnOfferReplacesTheOpenEditorNoneKeepsIt) {
  auto* first = static_cast<FakeEditor*>(OpenStructureEditor());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->drawing, 0);
  EXPECT_EQ(StructureEditor, first);

  // Nothing offered: the same window, brought up again.
  EXPECT_EQ(OpenStructureEditor(), first);
  EXPECT_EQ(made, 1);

  HandOver.Drawing = 7;
  HandOver.DrawingKind = 1;
  auto* second = static_cast<FakeEditor*>(OpenStructureEditor());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(second->drawing, 7);
  EXPECT_FALSE(platform::Form::IsOpen(first));
  EXPECT_TRUE(second->isVisible());
}

TEST_F(OpenEditorTest, NothingOpensBeforeTheEditorRegisters) {
  CreateStructureEditor = nullptr;
  EXPECT_EQ(OpenStructureEditor(), nullptr);
  EXPECT_EQ(StructureEditor, nullptr);
}

}  // namespace
