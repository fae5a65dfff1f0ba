// Shared set-up of the fuzz targets: one engine client for the whole run, a
// scratch folder, and the input written to a file there (the engine reads
// files by name, as it does in the program).
#pragma once

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace zfuzz
