// Texts and paths at the engine boundary.  Engine texts are Latin-1 bytes;
// characters outside Latin-1 cross as "&#n;", a literal "&#" as "&#38;#".
#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace platform {

QString fromEngine(const std::string& text);
std::string toEngine(const QString& text);

// Paths hold the file system's own bytes.
std::filesystem::path toPath(const QString& path);
QString fromPath(const std::filesystem::path& path);

}  // namespace platform
