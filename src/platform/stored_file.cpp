// Stored files on POSIX calls that never follow a link.
#include "platform/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

const QByteArray kTemporaryMark = ".new-";
constexpr int kTemporaryTail = 6;

void setProblem(QString* problem, const QString& text) {
  if (problem) *problem = text;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString linkRefusal(const QString& path) {
  return path + QStringLiteral(" is a symbolic link; left as it is");
}

// The reason an open of `path` failed, naming the file.
QString openFailure(const QString& path, int error) {
  return error == ELOOP ? linkRefusal(path) : path + QStringLiteral(": ") + systemReason(error);
}

// Refuses anything but a plain file on an open descriptor; a folder is named with the system's
// own reason.
bool plainFile(int fd, const QString& path, QString* problem, struct stat* info) {
  if (::fstat(fd, info) != 0) {
    setProblem(problem, path + QStringLiteral(": ") + systemReason(errno));
    return false;
  }
  if (S_ISREG(info->st_mode)) return true;
  setProblem(problem,
             path + QStringLiteral(" is not a plain file") +
                 (S_ISDIR(info->st_mode) ? QStringLiteral(" (") + systemReason(EISDIR) + u')'
                                         : QString()) +
                 QStringLiteral("; left as it is"));
  return false;
}

// Opens a stored file for reading without following a link, checks that it is a plain file and
// narrows it to its owner on the open descriptor. -1 when any of that failed.
int openStoredFile(const QString& filePath, QString* problem) {
  const int fd =
      ::open(encoded(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    setProblem(problem, openFailure(filePath, errno));
    return -1;
  }
  struct stat info {};
  if (plainFile(fd, filePath, problem, &info) &&
      ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0)) {
    return fd;
  }
  if (S_ISREG(info.st_mode))
    setProblem(problem, filePath + QStringLiteral(": ") + systemReason(errno));
  ::close(fd);
  return -1;
}

// Every byte to `fd`; 0 or the system's error.
int writeAll(int fd, const char* data, qsizetype size) {
  for (qsizetype at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, static_cast<size_t>(size - at));
    if (n > 0) {
      at += n;
    } else if (n < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Flushes the folder holding `path`, so a rename or link in it survives a power cut.
void syncFolderOf(const QString& path) {
  const int fd = ::open(encoded(QFileInfo(path).absolutePath()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A new temporary "<filePath>.new-XXXXXX" with `mode`, created exclusively and never through a
// link. -1 with errno set when none could be made.
int createTemporary(const QString& filePath, mode_t mode, QByteArray* name) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    QByteArray candidate = encoded(filePath) + kTemporaryMark;
    for (int i = 0; i < kTemporaryTail; ++i) {
      candidate += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))];
    }
    const int fd =
        ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The umask may have narrowed it further; a file others must read gets its mode here.
      if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(candidate.constData());
        errno = error;
        return -1;
      }
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A synced temporary beside `filePath` holding `bytes`; its name, or none with the reason.
std::optional<QByteArray> writtenTemporary(const QString& filePath, const QByteArray& bytes,
                                           mode_t mode, QString* problem) {
  QByteArray temporary;
  const int fd = createTemporary(filePath, mode, &temporary);
  if (fd < 0) {
    setProblem(problem, systemReason(errno));
    return std::nullopt;
  }
  int error = writeAll(fd, bytes.constData(), bytes.size());
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return temporary;
  ::unlink(temporary.constData());
  setProblem(problem, systemReason(error));
  return std::nullopt;
}

}  // namespace

StoredKind storedKind(const QString& path) {
  struct stat info {};
  if (::lstat(encoded(path).constData(), &info) != 0) return StoredKind::absent;
  if (S_ISLNK(info.st_mode)) return StoredKind::link;
  if (S_ISDIR(info.st_mode)) return StoredKind::folder;
  return S_ISREG(info.st_mode) ? StoredKind::file : StoredKind::other;
}

qint64 storedFileSize(const QString& path) {
  struct stat info {};
  if (::lstat(encoded(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool restrictFolderToOwner(const QString& folder) {
  const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool narrowed =
      ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return narrowed;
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

bool replaceStoredFile(const QString& filePath, const QByteArray& bytes, QString* problem,
                       mode_t mode) {
  const std::optional<QByteArray> temporary = writtenTemporary(filePath, bytes, mode, problem);
  if (!temporary) return false;
  if (::rename(temporary->constData(), encoded(filePath).constData()) != 0) {
    const int error = errno;
    ::unlink(temporary->constData());
    setProblem(problem, systemReason(error));
    return false;
  }
  syncFolderOf(filePath);
  return true;
}

Placed placeStoredFile(const QString& filePath, const QByteArray& bytes, QString* problem) {
  const std::optional<QByteArray> temporary = writtenTemporary(filePath, bytes, 0600, problem);
  if (!temporary) return Placed::failed;
  // link(2) never replaces: another process's file there first stays.
  const int placed = ::link(temporary->constData(), encoded(filePath).constData());
  const int error = errno;
  ::unlink(temporary->constData());
  if (placed == 0) {
    syncFolderOf(filePath);
    return Placed::placed;
  }
  setProblem(problem, systemReason(error));
  return error == EEXIST ? Placed::taken : Placed::failed;
}

bool createStoredFile(const QString& filePath, QString* problem) {
  const int fd = ::open(encoded(filePath).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    setProblem(problem, openFailure(filePath, errno));
    return false;
  }
  ::close(fd);
  return true;
}

bool appendStoredFile(const QString& filePath, const QByteArray& bytes, mode_t createMode,
                      bool ownLine, QString* problem) {
  // Never blocks on a FIFO in the file's place; it is refused below.
  const int fd =
      ::open(encoded(filePath).constData(),
             O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, createMode);
  if (fd < 0) {
    setProblem(problem, openFailure(filePath, errno));
    return false;
  }
  struct stat info {};
  if (!plainFile(fd, filePath, problem, &info)) {
    ::close(fd);
    return false;
  }
  QByteArray text = bytes;
  char last = '\n';
  if (ownLine && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
    text.prepend('\n');
  }
  int error = writeAll(fd, text.constData(), text.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  setProblem(problem, filePath + QStringLiteral(": ") + systemReason(error));
  return false;
}

bool keepNewestOfStoredFile(const QString& filePath, qint64 bytes, QString* problem) {
  const int fd =
      ::open(encoded(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    setProblem(problem, openFailure(filePath, errno));
    return false;
  }
  struct stat info {};
  QByteArray tail;
  bool read = plainFile(fd, filePath, problem, &info);
  if (read) {
    const qint64 from = std::max<qint64>(0, info.st_size - bytes);
    tail.resize(static_cast<qsizetype>(info.st_size - from));
    qsizetype at = 0;
    while (at < tail.size()) {
      const ssize_t n =
          ::pread(fd, tail.data() + at, static_cast<size_t>(tail.size() - at), from + at);
      if (n > 0) {
        at += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read = false;
        setProblem(problem, filePath + QStringLiteral(": ") + systemReason(errno));
      }
      break;
    }
    tail.truncate(at);
    // A cut in the middle of a line drops that line's head.
    if (read && from > 0) {
      const qsizetype lineEnd = tail.indexOf('\n');
      tail.remove(0, lineEnd < 0 ? tail.size() : lineEnd + 1);
    }
  }
  ::close(fd);
  return read && replaceStoredFile(filePath, tail, problem, info.st_mode & 0777);
}

bool renameStoredFile(const QString& from, const QString& to, QString* problem) {
  if (::rename(encoded(from).constData(), encoded(to).constData()) == 0) {
    syncFolderOf(to);
    return true;
  }
  setProblem(problem, systemReason(errno));
  return false;
}

bool removeStoredFile(const QString& filePath, QString* problem) {
  if (::unlink(encoded(filePath).constData()) == 0) return true;
  if (errno != ENOENT) setProblem(problem, systemReason(errno));
  return false;
}

std::optional<QString> writeProblemBeside(const QString& filePath) {
  QByteArray temporary;
  const int fd = createTemporary(filePath, 0600, &temporary);
  if (fd < 0) return systemReason(errno);
  const char byte = '\n';
  int error = writeAll(fd, &byte, 1);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  ::unlink(temporary.constData());
  if (error != 0) return systemReason(error);
  return std::nullopt;
}

int removeLeftoverTemporaries(const QString& folder,
                              const std::function<bool(const QString& fileName)>& ours) {
  // This module's tails, and the sixteen hex digits of the key file's older temporaries.
  static const QRegularExpression kTemporary(
      QStringLiteral(R"(^(.+)\.new-(?:[A-Za-z0-9]{%1}|[0-9a-f]{16})$)").arg(kTemporaryTail));
  int removed = 0;
  // Every entry, then judged by lstat: QDir sorts a link by what it points at, and a link to a
  // folder at a temporary's name is still only a name to remove.
  const QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = kTemporary.match(name);
    if (!match.hasMatch() || !ours(match.captured(1))) continue;
    const QString path = QDir(folder).filePath(name);
    const StoredKind kind = storedKind(path);
    if (kind != StoredKind::file && kind != StoredKind::link) continue;
    if (::unlink(encoded(path).constData()) == 0) ++removed;
  }
  return removed;
}

}  // namespace platform
