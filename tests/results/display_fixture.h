// Opening data display windows the way the rest of the program does: the
// registry's cells, then the registry's OpenWindowInSlot.  Without a
// database the engine's reads give empty records, which is all the paging
// and key tests need.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <initializer_list>
#include <vector>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "platform/form.h"
#include "results/display.h"
#include "results/paging.h"

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetDatabaseSlots();
    core::ResetHitLists();
    core::ResetSettings();
    core::HitCapacity = 100;
    core::HitBitmap.assign(101, 0);
    results::RegisterDisplayWindow();
  }

  void TearDown() override {
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::ResetHitLists();
    core::ResetDatabaseSlots();
    results::EnableGraphButton = nullptr;
  }

  // Records 1..n as the shared hit list.
  static void HitsOneTo(int32_t n) {
    std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
    for (int32_t r = 1; r <= n; ++r) setBit(core::HitBitmap, r, true);
    core::HitCount = n;
  }

  static results::Display* Open(int16_t kind, int16_t slot = 1) {
    core::NewWindowKind = kind;
    core::NewWindowSlot = slot;
    auto* d = qobject_cast<results::Display*>(core::OpenWindowInSlot());
    EXPECT_NE(d, nullptr);
    if (d) QApplication::processEvents();
    return d;
  }

  static results::Display* OpenList(int16_t kind, int32_t hits, int16_t slot = 1) {
    HitsOneTo(hits);
    return Open(kind, slot);
  }

  // Pairs (i, 100 + i, 200 + i) for i = 1..n.
  static results::Display* OpenPairs(int32_t n, int16_t columns) {
    core::PairCount = n;
    core::PairColumns = columns;
    for (int32_t i = 1; i <= n; ++i) {
      core::PairFirst[static_cast<size_t>(i)] = i;
      core::PairSecond[static_cast<size_t>(i)] = 100 + i;
      core::PairThird[static_cast<size_t>(i)] = 200 + i;
    }
    return Open(core::WinPairList);
  }

  static std::vector<int32_t> Rows(const results::Display* d) {
    std::vector<int32_t> out;
    for (int r = 1; r <= results::MaxRows; ++r) out.push_back(d->RowIds[static_cast<size_t>(r)]);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }
};
