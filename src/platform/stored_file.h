// The one way the app's own files are read, written, replaced, appended to, renamed, removed and
// narrowed: the preferences and cached documents, the secure store's files, the lock and its
// write check, the diagnostics logs, the copies damaged files are moved aside to, the autostart
// entry and the temporaries of them all. Every call is a POSIX call that never follows a symbolic
// link: a link in a file's place is refused by name or replaced as a name, never written through,
// and there is no fallback that copies. Modes are set on the open descriptor.
//
// QFile::rename and QFile::copy fall back to copying through the destination and QSaveFile
// resolves links, so neither they nor a bare QFile::open touch a stored path anywhere else;
// tests/e2e/stored_files_test.cpp checks the sources for them (`grep -rnE
// 'QFile::(rename|copy)|QSaveFile' src` lists none outside this module's own words).
//
// A replacement is written to "<file>.new-XXXXXX" beside the file (created O_CREAT|O_EXCL|
// O_NOFOLLOW, synced), then renamed onto the file's name. A kill in between leaves that temporary;
// a start removes them with removeLeftoverTemporaries().
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace platform {

// What is at a path, without following a link.
enum class StoredKind { absent, file, link, folder, other };
StoredKind storedKind(const QString& path);
// The size of the plain file at `path`; -1 when there is none (a link or a folder is none).
qint64 storedFileSize(const QString& path);

// Narrows a folder to its owner (read, write, search) on its open descriptor; false when that
// failed or it is no folder.
bool restrictFolderToOwner(const QString& folder);
// Narrows an existing file to its owner (read and write), on the open file: a symbolic link is
// never followed but refused and left as it is. False when that failed, with the reason, which
// names the file, in `problem`.
bool restrictToOwner(const QString& filePath, QString* problem = nullptr);
// Reads a stored file the same way: opened without following a link, narrowed to its owner,
// at most `limit` bytes. None when it could not be read, with the reason in `problem`.
std::optional<QByteArray> readStoredFile(const QString& filePath, qint64 limit,
                                         QString* problem = nullptr);
// Replaces a stored file with `bytes` at once, never through a link: the new file is made beside
// it with `mode` and renamed over the path, which replaces a link put there rather than writing
// through it. False with the system's reason in `problem`; the temporary is then gone.
bool replaceStoredFile(const QString& filePath, const QByteArray& bytes, QString* problem = nullptr,
                       mode_t mode = 0600);
// Puts `bytes` owner-only at `filePath` only where nothing is there yet: written and synced under
// a temporary name, then linked in, so it appears whole or not at all and never replaces another.
enum class Placed { placed, taken, failed };
Placed placeStoredFile(const QString& filePath, const QByteArray& bytes,
                       QString* problem = nullptr);
// Creates an empty owner-only file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW); false when anything,
// a link included, is there already or the folder refuses it.
bool createStoredFile(const QString& filePath, QString* problem = nullptr);
// Appends `bytes` to a plain file (O_APPEND|O_NOFOLLOW), creating it with `createMode`. With
// `ownLine`, bytes that would continue a part line left by a failed append start a line of
// their own. A link, a folder or a FIFO in the file's place is refused.
bool appendStoredFile(const QString& filePath, const QByteArray& bytes, mode_t createMode,
                      bool ownLine, QString* problem = nullptr);
// Keeps only the newest `bytes` of a plain file, from the start of a line, replaced at once.
bool keepNewestOfStoredFile(const QString& filePath, qint64 bytes, QString* problem = nullptr);
// rename(2): replaces whatever name is at `to`, a link included, and never follows it; no copy.
bool renameStoredFile(const QString& from, const QString& to, QString* problem = nullptr);
// Removes the name at `filePath` (a link itself, never what it points at). True when something
// was removed; false when there was nothing, or it stays (a folder, or the system refused:
// `problem` then says why).
bool removeStoredFile(const QString& filePath, QString* problem = nullptr);
// Makes a fresh temporary beside `filePath` and checks that a byte reaches the disk in it; the
// temporary is removed. None when that worked, else the system's reason.
std::optional<QString> writeProblemBeside(const QString& filePath);
// Removes what a kill left of this module's writes in `folder`: the temporaries of the stored
// files whose names `ours` accepts. The number removed.
int removeLeftoverTemporaries(const QString& folder,
                              const std::function<bool(const QString& fileName)>& ours);

}  // namespace platform
