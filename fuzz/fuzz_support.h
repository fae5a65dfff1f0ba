// Shared set-up of the fuzz targets: one engine client for the whole run, a
// scratch folder, and the input written to a file there (the engine reads
// files by name, as it does in the program).
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/device_context.h"
#include "engine/engine.h"

namespace zfuzz {

namespace fs = std::filesystem;

// Stops the run with the input as a finding: an expectation that must hold
// for every input did not.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz expectation failed: %s\n", what.c_str());
  std::abort();
}

inline const fs::path& Scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zt-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("no scratch folder");
    const fs::path made = pattern;
    static const fs::path removed = made;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return made;
  }();
  return dir;
}

inline void WriteFile(const fs::path& file, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) Fail("cannot write " + file.string());
  if (size > 0 && std::fwrite(data, 1, size, f) != size) Fail("short write " + file.string());
  std::fclose(f);
}

// The offscreen GUI the renderer needs; created once.
inline void StartGui() {
  static int argc = 1;
  static char name[] = "zt-fuzz";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// The engine's main client, connected once.
inline int32_t Client() {
  static const int32_t client = [] {
    int32_t version = 0, main = 0;
    if (CONNECTCLIENT(100, version, 0, main) != EngineOk || main <= 0)
      Fail("the engine does not connect (is ZT1_X000.BIN beside the program?)");
    return main;
  }();
  return client;
}

inline std::string Message(int32_t session) {
  std::string m;
  GETENGINEMESSAGE(m, session);
  return m;
}

// Reads compound n of the open database with its first property, and
// draws its stored structure as a list row would.  False when it cannot be
// read.
inline bool ReadCompound(int32_t n, int32_t session) {
  int32_t registry = 0, number = 0, first = 0, cas = 0, mass = 0;
  int16_t kind = 0;
  std::string label, names, formula;
  if (GETSINGLECOMPOUND(n, registry, label, kind, number, first, names, formula, cas, mass,
                        session) != EngineOk)
    return false;
  if (first > 0) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t binaryKind = 0;
    std::string compoundLabel, referenceLabel, text;
    GETSINGLEPROPERTY(first, compound, reference, compoundLabel, referenceLabel, text, next, 0,
                      binaryKind, value, session);
  }
  if (kind == 2 && SETDRAWING(kind, number, 0, 0, 0, 0, session) == EngineOk) {
    QImage image(200, 120, QImage::Format_ARGB32);
    QPainter painter(&image);
    DeviceContext dc(&painter);
    DRAWSTRUCTUREDC(dc, EngineRect{0, 0, 200, 120}, 0, session);
  }
  return true;
}

}  // namespace zfuzz
