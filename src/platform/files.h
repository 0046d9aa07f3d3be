// Plain file operations on the application-support folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// Creates `path` (and missing parents) readable by its owner only, and narrows an existing folder
// to its owner. False when the folder is missing or could not be narrowed.
bool ensureOwnerOnlyFolder(const QString& path);
// Narrows an existing file to its owner (read and write), on the open file: a symbolic link is
// never followed but refused and left as it is. False when that failed, with the reason, which
// names the file, in `problem`.
bool restrictToOwner(const QString& filePath, QString* problem = nullptr);
// Reads a stored file the same way: opened without following a link, narrowed to its owner,
// at most `limit` bytes. None when it could not be read, with the reason in `problem`.
std::optional<QByteArray> readStoredFile(const QString& filePath, qint64 limit,
                                         QString* problem = nullptr);
// Replaces a stored file with `bytes` at once, never through a link: the new file is made
// owner-only beside it and renamed over the path, which replaces a link put there rather than
// writing through it (as QSaveFile, which resolves links, would). False with the system's reason
// in `problem`.
bool replaceStoredFile(const QString& filePath, const QByteArray& bytes,
                       QString* problem = nullptr);

class Files {
 public:
  virtual ~Files() = default;
  // The folder for the app's own files; created when missing, and owner-only.
  virtual QString appSupportDirectory() = 0;
  // True only when every byte reached the file.
  virtual bool append(const QString& path, const QByteArray& bytes) = 0;
  // Appends like append(); a file it has to create is readable and writable by its owner only.
  virtual bool appendPrivate(const QString& path, const QByteArray& bytes) = 0;
  // Makes a folder usable by its owner only; false when that fails.
  virtual bool restrictToOwner(const QString& folder) = 0;
  virtual bool rename(const QString& from, const QString& to) = 0;  // replaces `to`
  virtual bool remove(const QString& path) = 0;
  virtual bool exists(const QString& path) const = 0;
  // Size in bytes, or -1 when the file does not exist.
  virtual qint64 size(const QString& path) const = 0;
  virtual QByteArray read(const QString& path) const = 0;
};

class LocalFiles final : public Files {
 public:
  // An empty folder means the platform's application-data location.
  explicit LocalFiles(QString appSupportDirectory = {});
  QString appSupportDirectory() override;
  bool append(const QString& path, const QByteArray& bytes) override;
  bool appendPrivate(const QString& path, const QByteArray& bytes) override;
  bool restrictToOwner(const QString& folder) override;
  bool rename(const QString& from, const QString& to) override;
  bool remove(const QString& path) override;
  bool exists(const QString& path) const override;
  qint64 size(const QString& path) const override;
  QByteArray read(const QString& path) const override;

 private:
  QString directory_;
};

}  // namespace platform
