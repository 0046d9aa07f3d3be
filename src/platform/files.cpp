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
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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
  return QFileInfo(target).isDir() && QFile::setPermissions(target, kOwnerFolder);
}

bool restrictToOwner(const QString& filePath) {
  return QFile::setPermissions(filePath, kOwnerFile);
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
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  // Buffered bytes count as written; only the flush shows whether they reached the file.
  return file.write(bytes) == bytes.size() && file.flush();
}

bool LocalFiles::appendPrivate(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Unbuffered, so a write the disk refuses fails here and not unseen in a later flush.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    return false;
  }
  // An append that failed half-way (a full disk) leaves part of a line; the next one starts on
  // a line of its own instead of being glued to it.
  QByteArray text = bytes;
  const qint64 size = file.size();
  if (size > 0 && file.seek(size - 1) && file.read(1) != "\n") text.prepend('\n');
  const bool written = file.write(text) == text.size() && file.flush();
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

bool LocalFiles::restrictToOwner(const QString& folder) {
  return QFile::setPermissions(
      folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool LocalFiles::rename(const QString& from, const QString& to) {
  // Without a source the target must stay: removing it first would lose it for nothing.
  if (!QFileInfo::exists(from)) return false;
  if (QFile::exists(to) && !QFile::remove(to)) return false;
  return QFile::rename(from, to);
}

bool LocalFiles::remove(const QString& path) { return QFile::remove(path); }

bool LocalFiles::exists(const QString& path) const { return QFileInfo::exists(path); }

qint64 LocalFiles::size(const QString& path) const {
  const QFileInfo info(path);
  return info.exists() ? info.size() : -1;
}

QByteArray LocalFiles::read(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace platform
