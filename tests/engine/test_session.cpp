// Session family of the engine: probe, client mode, connection, sessions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/graph.h"
#include "engine/session/registry.h"

namespace {

// Sessions live in a registry outside the fixture, so it is reset on both sides of each test;
// otherwise clients left by one test would still exist in the next.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { zt1::session::ResetForTests(); }
  void TearDown() override {
    // Some tests point this at a temporary directory that is removed when their body ends; left
    // set, it would send the next connect() there.
    unsetenv("ZT1_DATA_DIR");
    zt1::session::ResetForTests();
  }
  int32_t connect() {
    int32_t version = 0, client = 0;
    EXPECT_EQ(CONNECTCLIENT(100, version, 0, client), EngineOk);
    EXPECT_EQ(version, 100);
    return client;
  }
};

TEST_F(SessionTest, ProbeTextKeepsMarkupBytes) {
  std::string probe = "junk";
  ASSERT_EQ(GETTESTSTRING(probe), EngineOk);
  // The pieces are joined at run time because a hex escape takes in all hex digits after it: the B
  // of Bold would become part of \x84. The lengths add up to 2 + 4 + 2 + 4 = 12.
  const std::string expected = std::string("\x01\x84", 2) + "Bold" + std::string("\x01\x88", 2) + "suba";
  EXPECT_EQ(probe, expected);
  EXPECT_EQ(probe.size(), 12u);
}

TEST_F(SessionTest, ClientIdIsZeroOrOne) {
  for (auto [in, out] : {std::pair{0, 0}, {1, 1}, {7, 1}, {-3, 1}}) {
    int32_t id = in;
    EXPECT_EQ(GETCLIENTID(id), EngineOk);
    EXPECT_EQ(id, out) << in;
  }
}

TEST_F(SessionTest, ConnectsWithDataFileAndRefusesWithout) {
  const int32_t client = connect();
  EXPECT_GT(client, 0);

  QTemporaryDir empty;
  setenv("ZT1_DATA_DIR", empty.path().toLocal8Bit().constData(), 1);
  // Both start at values other than those a refusal leaves, so the checks show that the outputs
  // are written: -1 and 0.
  int32_t version = 0, refused = 99;
  EXPECT_EQ(CONNECTCLIENT(100, version, 0, refused), ErrFile);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(refused, 0);
}

TEST_F(SessionTest, DamagedDataFileRefusesTheConnection) {
  QTemporaryDir dir;
  QFile f(dir.filePath("ZT1_X000.BIN"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("ZT1X not really");
  // QFile buffers its writes; closing puts the bytes on disk before the engine opens the file, so
  // the refusal is for its content.
  f.close();
  setenv("ZT1_DATA_DIR", dir.path().toLocal8Bit().constData(), 1);
  int32_t version = 0, client = 0;
  EXPECT_EQ(CONNECTCLIENT(100, version, 0, client), ErrFile);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(client, 0);
}

TEST_F(SessionTest, SecondarySessionsAreNewAndReleasable) {
  const int32_t main = connect();
  const int32_t a = GETSECONDARYUSERID(main);
  const int32_t b = GETSECONDARYUSERID(main);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, main);

  std::string msg;
  // This call serves to tell whether the session exists: it succeeds before the release and gives
  // ErrNoSession after.
  EXPECT_EQ(GETENGINEMESSAGE(msg, a), EngineOk);
  EXPECT_EQ(RELEASESECONDARYUSER(a, main), EngineOk);
  EXPECT_EQ(GETENGINEMESSAGE(msg, a), ErrNoSession);
  EXPECT_EQ(RELEASESECONDARYUSER(a, main), EngineOk) << "releasing twice is harmless";
  EXPECT_EQ(RELEASESECONDARYUSER(main, main), ErrBadArgument) << "the main session stays";

  // A released id is never handed out again.
  const int32_t c = GETSECONDARYUSERID(main);
  EXPECT_NE(c, a);
  // New ids go on above the highest given out: with a = 2 and b = 3, c is at least 4 and the gap
  // at 2 stays.
  EXPECT_GT(c, b);
}

TEST_F(SessionTest, CallsAfterFreeClientFailHarmlessly) {
  const int32_t main = connect();
  const int32_t second = GETSECONDARYUSERID(main);
  EXPECT_EQ(FREECLIENT(main), EngineOk);
  std::string text;
  int32_t percent = 0;
  EXPECT_EQ(GETSECONDARYUSERID(main), ErrNoSession);
  // Freeing the client ends its secondary sessions too, without a release of their own.
  EXPECT_EQ(GETENGINEMESSAGE(text, second), ErrNoSession);
  EXPECT_EQ(SETGRAPHICOPTIONS(10, 10, 0, main), ErrNoSession);
  EXPECT_EQ(GETSEARCHINGSTATUS(text, percent, main), ErrNoSession);
  EXPECT_EQ(CANCELSEARCH(main), ErrNoSession);
  EXPECT_EQ(FREECLIENT(main), ErrNoSession);
  EXPECT_EQ(FREECURVANE(0), 0);
}

TEST_F(SessionTest, GraphicOptionsAreClamped) {
  const int32_t main = connect();
  // Values out of range are moved to the nearest limit and not refused: 2 becomes 5 and 65 becomes
  // 50.
  EXPECT_EQ(SETGRAPHICOPTIONS(2, 65, 65535, main), EngineOk);
  const auto* s = zt1::session::FindSession(main);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->graphics.maxBondScreenMm, 5);
  EXPECT_EQ(s->graphics.maxBondPrinterMm, 50);
  EXPECT_TRUE(s->graphics.casAbbreviation);
}

TEST_F(SessionTest, MessageSinkIsKept) {
  const int32_t main = connect();
  int16_t got = 0;
  EXPECT_EQ(SETMESSAGEADDRESS([&](int16_t code) { got = code; }, main), EngineOk);
  zt1::session::FindClient(main)->sink(70);
  EXPECT_EQ(got, 70);
}

TEST_F(SessionTest, QueuedJobStartIsDroppedWhenTheTargetChanged) {
  const int32_t main = connect();
  int first = 0, second = 0;
  ProgressTarget a;
  a.jobStart = [&] { ++first; };
  ProgressTarget b;
  b.jobStart = [&] { ++second; };
  // Starts are queued and run in processEvents, so b is already the target when the start queued
  // for a comes up and is dropped.
  CANCELSEARCHADDRESS(a, main);
  CANCELSEARCHADDRESS(b, main);
  QCoreApplication::processEvents();
  EXPECT_EQ(first, 0) << "a replaced target's start is stale";
  EXPECT_EQ(second, 1);

  CANCELSEARCHADDRESS(a, main);
  CANCELSEARCHADDRESS({}, main);
  QCoreApplication::processEvents();
  EXPECT_EQ(first, 0) << "a cleared target's start is stale";
}

TEST_F(SessionTest, ServerStatusNamesTheClient) {
  const int32_t main = connect();
  std::string text;
  ASSERT_EQ(GETSERVERSTATUS(text, main), EngineOk);
  EXPECT_NE(text.find("Client mode 0"), std::string::npos);
  EXPECT_NE(text.find("SQLite"), std::string::npos);
}

}  // namespace
