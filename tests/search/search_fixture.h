// A connected engine (the progress window needs it), the element tables the
// main window fills at start-up, recorded message boxes and status
// messages, and a stand-in for the list windows that records what
// ShowHitList hands over.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"
#include "platform/form.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace searchtest {

// What a list window opened by ShowHitList was given.
struct OpenedList {
  int16_t kind = 0;
  QString title;
  int32_t hitCount = 0;
  std::vector<int32_t> records;
};

inline std::vector<int32_t> RecordsOf(const HitBitmap& bits) {
  std::vector<int32_t> out;
  for (size_t w = 0; w < bits.size(); ++w)
    for (int b = 0; b < 16; ++b)
      if (bits[w] & (1u << b)) out.push_back(static_cast<int32_t>(w * 16 + static_cast<size_t>(b)));
  return out;
}

inline void Mark(HitBitmap& bits, std::initializer_list<int32_t> records) {
  for (int32_t r : records) {
    const size_t w = static_cast<size_t>(r) / 16;
    if (w >= bits.size()) bits.resize(w + 1, 0);
    bits[w] = static_cast<uint16_t>(bits[w] | (1u << (r % 16)));
  }
}

// The element tables as the main window fills them.
inline void FillElementTables() {
  for (int n = 1; n <= 136; ++n) {
    std::string symbol;
    double mass = 0;
    int16_t kind = 0;
    GETELEMENTINFO(static_cast<int16_t>(n), symbol, mass, kind);
    core::ElementSymbols[n] = platform::fromEngine(symbol).trimmed();
    core::ElementKinds[n] = kind;
  }
}

// Presses Stop in the progress window that is up, as the user does while
// a search runs.
inline void PressStop() {
  auto* progress = qobject_cast<core::SuchStatus*>(QApplication::activeModalWidget());
  ASSERT_NE(progress, nullptr) << "the search runs under the progress window";
  progress->Ende_Click();
}

class SearchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    core::ResetHitLists();
    core::ResetInfoState();
    core::ResetSettings();
    int32_t version = 0, client = 0;
    ASSERT_EQ(CONNECTCLIENT(EngineInterfaceVersion, version, 0, client), EngineOk)
        << "ZT1_X000.BIN must lie next to the test program";
    core::MainClient = client;
    FillElementTables();
    core::HitCapacity = 100;
    core::HitBitmap.assign(101, 0);
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages.push_back(text);
      return platform::IdOk;
    });
    core::RegisterStatusLine({[this](int16_t code) { statusMessages.push_back(code); },
                              [](int16_t) {}, {}});
    core::CreateDisplayWindow = [this]() -> platform::Form* {
      lists.push_back({core::NewWindowKind, core::NewWindowTitle, core::HitCount,
                       RecordsOf(core::HitBitmap)});
      return new platform::Form;
    };
  }

  void TearDown() override {
    platform::SetMessageBoxHook({});
    core::RegisterStatusLine({});
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (core::MainClient) FREECLIENT(core::MainClient);
    core::ResetHitLists();
    core::ResetInfoState();
    core::ResetDatabaseSlots();
    core::ResetSharedState();
  }

  // A main database as the windows see it, without a file behind it.
  static void Counts(int32_t compounds, int32_t properties = 0, int32_t references = 0,
                     int16_t level = core::LevelEdit) {
    core::Slots[core::SlotMain].CompoundCount = compounds;
    core::Slots[core::SlotMain].PropertyCount = properties;
    core::Slots[core::SlotMain].ReferenceCount = references;
    core::Slots[core::SlotMain].SlotLevel = level;
  }

  // Writes code into the window's slot with CommandReply set beforehand;
  // returns CommandReply afterwards.
  static int16_t Send(platform::Form* window, int16_t code, int16_t reply) {
    core::CommandReply = reply;
    core::SendCommand(window, code);
    return core::CommandReply;
  }

  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::vector<QString> messages;
  std::vector<int16_t> statusMessages;
  std::vector<OpenedList> lists;
};

}  // namespace searchtest
