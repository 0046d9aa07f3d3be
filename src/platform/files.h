// Plain file operations on the application-support folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/stored_file.h"

namespace platform {

// Creates `path` (and missing parents) readable by its owner only, and narrows an existing folder
// to its owner. False when the folder is missing or could not be narrowed.
bool ensureOwnerOnlyFolder(const QString& path);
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
  // Replaces `to` as a name (a link there included, never followed); no copy.
  virtual bool rename(const QString& from, const QString& to) = 0;
  virtual bool remove(const QString& path) = 0;
  virtual bool exists(const QString& path) const = 0;
  // Size in bytes, or -1 when the file does not exist.
  virtual qint64 size(const QString& path) const = 0;
  virtual QByteArray read(const QString& path) const = 0;
  // Keeps only the newest `bytes` of a file, from a line's start; false when that failed.
  virtual bool keepNewest(const QString& path, qint64 bytes) = 0;
  // Removes what an interrupted replacement of `path` left beside it.
  virtual void removeLeftoverTemporaries(const QString& path) { (void)path; }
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
  bool keepNewest(const QString& path, qint64 bytes) override;
  void removeLeftoverTemporaries(const QString& path) override;

 private:
  QString directory_;
};

}  // namespace platform
