// Feeds arbitrary bytes as the stored preferences file: the store must start (empty when the
// file is unusable), answer every getter, and write the file back when asked.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/preferences_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ensureApplication();
  static QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("preferences.json"));
  for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
    QFile::remove(QDir(folder.path()).filePath(name));
  }
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(fuzz::bytesOf(data, size));
  }
  {
    platform::JsonFilePreferencesStore store(path, {});
    for (const QString& key : store.keys()) {
      if (!store.contains(key)) std::abort();
      store.getBool(key);
      store.getInt(key);
      store.getString(key);
      store.getStringList(key);
    }
    // A write goes out with the next turn of the event loop.
    store.setString(QStringLiteral("fuzz.written"), QStringLiteral("yes"));
    QCoreApplication::processEvents();
  }
  platform::JsonFilePreferencesStore reopened(path, {});
  if (reopened.getString(QStringLiteral("fuzz.written")) != QStringLiteral("yes")) std::abort();
  return 0;
}
