// File operations on the local disk.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

void setProblem(QString* problem, const QString& text) {
  if (problem) *problem = text;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens a stored file for reading without following a link, checks that it is a plain file and
// narrows it to its owner on the open descriptor. -1 when any of that failed.
int openStoredFile(const QString& filePath, QString* problem) {
  const int fd = ::open(QFile::encodeName(filePath).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    setProblem(problem, error == ELOOP
                            ? filePath + QStringLiteral(" is a symbolic link; left as it is")
                            : filePath + QStringLiteral(": ") + systemReason(error));
    return -1;
  }
  struct stat info {};
  QString failure;
  if (::fstat(fd, &info) != 0) {
    failure = filePath + QStringLiteral(": ") + systemReason(errno);
  } else if (!S_ISREG(info.st_mode)) {
    // A folder in the file's place is named with the system's own reason.
    failure = filePath + QStringLiteral(" is not a plain file") +
              (S_ISDIR(info.st_mode) ? QStringLiteral(" (") + systemReason(EISDIR) + u')'
                                     : QString()) +
              QStringLiteral("; left as it is");
  } else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    failure = filePath + QStringLiteral(": ") + systemReason(errno);
  }
  if (failure.isEmpty()) return fd;
  ::close(fd);
  setProblem(problem, failure);
  return -1;
}

// Opens `path` for appending, created with `mode` when missing, never through a symbolic link:
// a link in the log's place is left alone and the append fails.
bool openForAppend(QFile& file, const QString& path, int flags, mode_t mode,
                   QIODevice::OpenMode openMode) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        flags | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  if (file.open(fd, openMode | QIODevice::Append, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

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

bool restrictToOwner(const QString& filePath, QString* problem) {
  const int fd = openStoredFile(filePath, problem);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<QByteArray> readStoredFile(const QString& filePath, qint64 limit, QString* problem) {
  const int fd = openStoredFile(filePath, problem);
  if (fd < 0) return std::nullopt;
  QByteArray bytes;
  char buffer[16384];
  while (bytes.size() < limit) {
    const ssize_t n = ::read(
        fd, buffer, static_cast<size_t>(std::min<qint64>(sizeof buffer, limit - bytes.size())));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      setProblem(problem, filePath + QStringLiteral(": ") + systemReason(errno));
      ::close(fd);
      explicit_bzero(buffer, sizeof buffer);
      return std::nullopt;
    }
    bytes.append(buffer, n);
  }
  ::close(fd);
  // The file may hold a key.
  explicit_bzero(buffer, sizeof buffer);
  return bytes;
}

bool replaceStoredFile(const QString& filePath, const QByteArray& bytes, QString* problem) {
  QByteArray temporary = QFile::encodeName(filePath) + ".new-XXXXXX";
  // Created owner-only and exclusively, so nothing else's file is ever opened here.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    setProblem(problem, systemReason(errno));
    return false;
  }
  int error = 0;
  for (qsizetype at = 0; error == 0 && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n > 0) {
      at += n;
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(filePath).constData()) != 0) {
    error = errno;
  }
  if (error == 0) return true;
  ::unlink(temporary.constData());
  setProblem(problem, systemReason(error));
  return false;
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
  QFile file;
  if (!openForAppend(file, path, O_WRONLY, 0666, QIODevice::WriteOnly)) return false;
  // Buffered bytes count as written; only the flush shows whether they reached the file.
  return file.write(bytes) == bytes.size() && file.flush();
}

bool LocalFiles::appendPrivate(const QString& path, const QByteArray& bytes) {
  QFile file;
  // Unbuffered, so a write the disk refuses fails here and not unseen in a later flush.
  if (!openForAppend(file, path, O_RDWR, 0600, QIODevice::ReadWrite | QIODevice::Unbuffered)) {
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
