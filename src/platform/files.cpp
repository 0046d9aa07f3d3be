// File operations on the local disk.
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

LocalFiles::LocalFiles(QString appSupportDirectory) : directory_(std::move(appSupportDirectory)) {}

QString LocalFiles::appSupportDirectory() {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }
  QDir().mkpath(directory_);
  return directory_;
}

bool LocalFiles::append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  return file.write(bytes) == bytes.size();
}

bool LocalFiles::appendPrivate(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    return false;
  }
  return file.write(bytes) == bytes.size();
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
