// File operations on the local disk.
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

}  // namespace

bool ensureOwnerOnlyFolder(const QString& path) {
  const QString target = QDir::cleanPath(QDir(path).absolutePath());
  // The missing folders from the top down, each created owner-only from the start.
  QStringList missing;
  for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).absolutePath()) {
    missing.prepend(at);
    if (QFileInfo(at).absolutePath() == at) break;
  }
  for (const QString& folder : missing) {
    if (!QDir().mkdir(folder, kOwnerFolder) && !QFileInfo(folder).isDir()) return false;
  }
  return restrictFolderToOwner(target);
}

LocalFiles::LocalFiles(QString appSupportDirectory) : directory_(std::move(appSupportDirectory)) {}

QString LocalFiles::appSupportDirectory() {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }
  ensureOwnerOnlyFolder(directory_);
  return directory_;
}

bool LocalFiles::append(const QString& path, const QByteArray& bytes) {
  return appendStoredFile(path, bytes, 0666, false);
}

bool LocalFiles::appendPrivate(const QString& path, const QByteArray& bytes) {
  // An append that failed half-way (a full disk) leaves part of a line; the next one starts on
  // a line of its own instead of being glued to it.
  return appendStoredFile(path, bytes, 0600, true);
}

bool LocalFiles::restrictToOwner(const QString& folder) {
  return restrictFolderToOwner(folder);
}

bool LocalFiles::rename(const QString& from, const QString& to) {
  // Without a source the target must stay.
  return storedKind(from) != StoredKind::absent && renameStoredFile(from, to);
}

bool LocalFiles::remove(const QString& path) { return removeStoredFile(path); }

bool LocalFiles::exists(const QString& path) const {
  return storedKind(path) != StoredKind::absent;
}

qint64 LocalFiles::size(const QString& path) const { return storedFileSize(path); }

QByteArray LocalFiles::read(const QString& path) const {
  // Far above the logs this reads; nothing of the app's is read past it.
  constexpr qint64 kReadLimit = 64 * 1024 * 1024;
  return readStoredFile(path, kReadLimit).value_or(QByteArray());
}

bool LocalFiles::keepNewest(const QString& path, qint64 bytes) {
  return keepNewestOfStoredFile(path, bytes);
}

void LocalFiles::removeLeftoverTemporaries(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  platform::removeLeftoverTemporaries(QFileInfo(path).absolutePath(),
                                      [&](const QString& stored) { return stored == name; });
}

}  // namespace platform
