// What the structure-file tests share: the three structure file formats
// with their save and read calls, whole-file reads and writes, the MOL
// blocks of an SD file, and RDKit's canonical SMILES as the independent
// check of a written structure.
#pragma once

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace ztest {

using SaveCall = int32_t (*)(const std::filesystem::path&, std::string&, int32_t);
using ReadCall = int32_t (*)(const std::filesystem::path&, std::string&, int32_t);

struct Format {
  const char* extension;
  SaveCall save;
  ReadCall read;
};

inline const Format Formats[] = {
    {".mol", SAVEMOLFILE, READDISKMOLFILE},
    {".skc", SAVESKCFILE, READDISKSKCFILE},
    {".plt", SAVEPLTFILE, READDISKPLTFILE},
};

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// The MOL blocks of every n-th record of an SD file.
inline std::vector<std::string> SdRecords(const std::filesystem::path& file, size_t every = 1) {
  std::vector<std::string> records;
  std::istringstream in(ReadBytes(file));
  std::string line, block;
  bool inMol = true;
  size_t index = 0;
  while (std::getline(in, line)) {
    if (line.rfind("$$$$", 0) == 0) {
      if (index++ % every == 0) records.push_back(block);
      block.clear();
      inMol = true;
      continue;
    }
    if (inMol) block += line + "\n";
    if (line.rfind("M  END", 0) == 0) inMol = false;
  }
  return records;
}

// RDKit's canonical isomeric SMILES of a MOL block, read as RDKit reads
// any MOL file; "unreadable" when it cannot.
inline std::string Smiles(const std::string& molblock) {
  try {
    std::unique_ptr<RDKit::RWMol> m(RDKit::MolBlockToMol(molblock));
    return m ? RDKit::MolToSmiles(*m) : "unreadable";
  } catch (...) {
    return "unreadable";
  }
}

}  // namespace ztest
