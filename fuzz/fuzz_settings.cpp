// The settings file: any bytes in it, a few keys read and one written.  The
// written key reads back as written, the other keys read as before, and a
// file the write refuses is left as it was.
#include <QFile>
#include <QString>

#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = zfuzz::Scratch() / "settings.ini";
  zfuzz::WriteFile(file, data, size);
  const QString path = QString::fromStdString(file.string());

  struct Key {
    const char *section, *key;
  };
  const Key keys[] = {{"Screen", "FontName"}, {"Recent", "D1"}, {"Recent", "D2"},
                      {"Graphics", "MaxBondScreen"}, {"Directories", "3"}};
  QString before[std::size(keys)];
  for (size_t i = 0; i < std::size(keys); ++i) {
    before[i] = platform::GetPrivateProfileString(keys[i].section, keys[i].key, "<none>", 4096, path);
    platform::GetPrivateProfileInt(keys[i].section, keys[i].key, -1, path);
  }

  // Latin-1, a character beyond it and a line break: all must read back.
  const QString value = QString::fromUtf8("/data/K\xc3\xa4se \xe2\x82\xac\n[Screen]");
  const QByteArray old = Bytes(path);
  QString reason;
  if (!platform::WritePrivateProfileString("Recent", "D1", value, path, &reason)) {
    if (reason.isEmpty()) zfuzz::Fail("a refused write gives no reason");
    if (Bytes(path) != old) zfuzz::Fail("a refused write changed the file");
    return 0;
  }
  if (platform::GetPrivateProfileString("Recent", "D1", "", 4096, path) != value)
    zfuzz::Fail("the written key does not read back");
  for (size_t i = 0; i < std::size(keys); ++i)
    if (i != 1 && platform::GetPrivateProfileString(keys[i].section, keys[i].key, "<none>", 4096, path) != before[i])
      zfuzz::Fail(std::string("writing one key changed ") + keys[i].section + "/" + keys[i].key);
  return 0;
}
