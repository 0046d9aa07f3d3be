// Every file the app stores, against every fault a disk, a crash or another program can leave in
// its place. Each cell puts one fault at one file's name, then runs what a start and a change do
// with that file through the real code on a temp folder, and checks the same things: a decoy a
// link points at is unchanged byte for byte, nothing appears where a dangling link points, the app
// goes on (from memory where the disk fails it), a fault is said at most once, what was saved
// before is still there, and no temporary is left behind. Every link points into the test's own
// temp folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/home/diagnostic_log_file.h"
#include "app/single_instance.h"
#include "common/errors.h"
#include "host/autostart_entry.h"
#include "platform/files.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "support/run_sync.h"
#include "support/virtual_time.h"

namespace {

enum class Fault {
  none,
  linkToDecoy,
  danglingLink,
  folder,
  fifo,
  mode000,
  ownedReadOnly,
  empty,
  garbage,
  wrongTypes,
  overCap,
  leftoverTemporary,   // an older write's temporary, never renamed
  killAfterCreate,     // the write's temporary made, nothing in it yet
  killMidWrite,        // half of the new bytes written
  killBeforeRename,    // every new byte written and synced, the rename not made
  leftoverLink,        // a link at a temporary's name, to the decoy file
  leftoverFolderLink,  // a link at a temporary's name, to a decoy folder
};

const char* faultName(Fault f) {
  switch (f) {
    case Fault::none:
      return "none";
    case Fault::linkToDecoy:
      return "linkToDecoy";
    case Fault::danglingLink:
      return "danglingLink";
    case Fault::folder:
      return "folder";
    case Fault::fifo:
      return "fifo";
    case Fault::mode000:
      return "mode000";
    case Fault::ownedReadOnly:
      return "ownedReadOnly";
    case Fault::empty:
      return "empty";
    case Fault::garbage:
      return "garbage";
    case Fault::wrongTypes:
      return "wrongTypes";
    case Fault::overCap:
      return "overCap";
    case Fault::leftoverTemporary:
      return "leftoverTemporary";
    case Fault::killAfterCreate:
      return "killAfterCreate";
    case Fault::killMidWrite:
      return "killMidWrite";
    case Fault::killBeforeRename:
      return "killBeforeRename";
    case Fault::leftoverLink:
      return "leftoverLink";
    case Fault::leftoverFolderLink:
      return "leftoverFolderLink";
  }
  return "?";
}

// Faults after which the file's saved content is still there to be read. A file of mode 000, or
// one given to another user, is still readable to root only.
bool leavesTheFileIntact(Fault f) {
  switch (f) {
    case Fault::none:
    case Fault::leftoverTemporary:
    case Fault::killAfterCreate:
    case Fault::killMidWrite:
    case Fault::killBeforeRename:
    case Fault::leftoverLink:
    case Fault::leftoverFolderLink:
      return true;
    case Fault::mode000:
    case Fault::ownedReadOnly:
      return ::geteuid() == 0;
    default:
      return false;
  }
}

bool isLinkFault(Fault f) { return f == Fault::linkToDecoy || f == Fault::danglingLink; }

const QByteArray kDecoyBytes = "decoy: not the app's\n";
const QString kService = QStringLiteral("org.marlunevpn.stored-files-test");
const QString kProgram = QStringLiteral("/opt/marlune/marlune-vpn");
// Far over the largest answer the app takes; sparse, so it costs no disk.
constexpr qint64 kHugeDocumentBytes = 100 * 1024 * 1024;

bool present(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isPlainFile(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The test's own reads never follow a link or wait on a FIFO either.
QByteArray readPlain(const QString& path) {
  if (!isPlainFile(path)) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePlain(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void removeAny(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    QDir(path).removeRecursively();
  } else {
    ::unlink(QFile::encodeName(path).constData());
  }
}

void setModificationTime(const QString& path, const QDateTime& time) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The names the stores give their temporaries: "<file>.new-" and a random tail.
QStringList temporariesIn(const QString& folder) {
  static const QRegularExpression kTemporary(QStringLiteral(R"(\.new-[A-Za-z0-9]{6,16}$)"));
  QStringList out;
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
    if (kTemporary.match(name).hasMatch()) out.append(name);
  }
  return out;
}

struct World {
  World() {
    folder = root.path() + QStringLiteral("/support");
    elsewhere = root.path() + QStringLiteral("/elsewhere");
    configHome = root.path() + QStringLiteral("/config");
    QDir().mkpath(folder);
    QDir().mkpath(elsewhere);
    // No session bus: the secure store keeps its entries in its encrypted file.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName(QStringLiteral("unix:path=") + root.path() + "/no-bus"));
  }

  LogSink sink() {
    return [this](const QString& level, const QString& message) {
      said.push_back(level + u' ' + message);
    };
  }
  QString at(const QString& name) const { return folder + u'/' + name; }
  QString decoy() const { return elsewhere + QStringLiteral("/decoy"); }
  QString nowhere() const { return elsewhere + QStringLiteral("/nowhere"); }
  QString decoyFolder() const { return elsewhere + QStringLiteral("/decoy-folder"); }
  QString preferencesPath() const { return at(QStringLiteral("preferences.json")); }
  QString lockPath() const { return at(QStringLiteral("marlunevpn.lock")); }

  QTemporaryDir root;
  QString folder;
  QString elsewhere;
  QString configHome;
  std::vector<QString> said;
};

struct Outcome {
  bool works = false;        // the start went on and the change took, on disk or in memory
  bool keptSaved = false;    // what was saved before the fault is still there
  bool tookOverCap = false;  // a file over its cap was handed on as it is
  bool bounded = true;       // the file stayed within its bound
};

struct Subject {
  const char* name = "";
  std::function<QString(const World&)> path;
  std::function<void(World&)> seed;  // the state saved before the fault
  std::function<Outcome(World&)> run;
  std::vector<Fault> faults;   // the faults that mean something for this file
  std::vector<Fault> mayStop;  // faults after which the file's work may fail, said
  std::vector<Fault> mustSay;  // faults that must be said
  QByteArray wrongTypes;
  qint64 overCapBytes = 0;
  bool linkLeftAlone = true;  // a link in its place stays (false: it is replaced or removed)
  bool keepsSaved = true;     // it has saved content that faults leaving it intact keep
  // A kill's leftovers for this file; none to put the module's temporary beside it.
  std::function<void(World&, Fault)> abandon;
  // The name of this file's temporaries, when not "<file>.new-Ab3dE9".
  std::function<QString(const World&)> temporary;
};

bool contains(const std::vector<Fault>& faults, Fault f) {
  return std::find(faults.begin(), faults.end(), f) != faults.end();
}

// ---- the preferences file and the documents beside it

Outcome runPreferences(World& w) {
  Outcome out;
  platform::JsonFilePreferencesStore store(w.preferencesPath(), w.sink());
  out.keptSaved = store.getString(QStringLiteral("marlunevpn.saved")) == QStringLiteral("before");
  runSync(store.setString(QStringLiteral("marlunevpn.new"), QStringLiteral("one")));
  runSync(store.setString(QStringLiteral("marlunevpn.new"), QStringLiteral("two")));
  out.works = store.getString(QStringLiteral("marlunevpn.new")) == QStringLiteral("two");
  return out;
}

void seedPreferences(World& w) {
  writePlain(w.preferencesPath(), R"({"marlunevpn.saved": "before"})"
                                  "\n");
}

const QByteArray kSavedDocument = R"({"updated_at":"2026-01-01T00:00:00.000Z","summary":{"a":1}})";

Outcome runDocument(World& w, const QString& name) {
  Outcome out;
  platform::JsonFilePreferencesStore store(w.preferencesPath(), w.sink());
  const std::optional<QByteArray> first = runSync(store.document(name));
  out.keptSaved = first == kSavedDocument;
  out.tookOverCap = first && first->size() >= kHugeDocumentBytes;
  runSync(store.setDocument(name, R"({"n":1})"));
  runSync(store.setDocument(name, R"({"n":2})"));
  out.works = runSync(store.document(name)) == QByteArray(R"({"n":2})");
  return out;
}

// ---- the secure store's files

Outcome runSecure(World& w) {
  Outcome out;
  platform::KeychainSecureStore store(kService, w.folder, w.sink());
  try {
    out.keptSaved =
        runSync(store.read(QStringLiteral("marlunevpn.secure.saved"))) == QStringLiteral("before");
    runSync(store.write(QStringLiteral("marlunevpn.secure.new"), QStringLiteral("one")));
    runSync(store.write(QStringLiteral("marlunevpn.secure.new"), QStringLiteral("two")));
    out.works =
        runSync(store.read(QStringLiteral("marlunevpn.secure.new"))) == QStringLiteral("two");
  } catch (const std::exception& e) {
    w.said.push_back(QStringLiteral("raised ") + QString::fromLocal8Bit(e.what()));
  }
  return out;
}

void seedSecure(World& w) {
  platform::KeychainSecureStore store(kService, w.folder, {});
  runSync(store.write(QStringLiteral("marlunevpn.secure.saved"), QStringLiteral("before")));
}

// ---- the lock and the folder's write check

Outcome runLock(World& w) {
  Outcome out;
  app::SingleInstanceLock lock(w.folder);
  out.works = lock.tryAcquire();
  if (!out.works) w.said.push_back(lock.refusal());
  out.keptSaved = true;
  return out;
}

// The write check runs when a lock that names no process cannot be taken over: another process
// holds it. The start is refused as "already running", not as a folder that cannot be written;
// once the other lets go, the next start goes ahead.
Outcome runWriteCheck(World& w) {
  Outcome out;
  const int held =
      ::open(QFile::encodeName(w.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0 || ::write(held, "garbage", 7) != 7) {
    ADD_FAILURE() << "could not hold the lock";
    return out;
  }
  {
    app::SingleInstanceLock lock(w.folder);
    const bool acquired = lock.tryAcquire();
    if (!acquired && lock.refusal() != app::SingleInstanceLock::kAlreadyRunning) {
      w.said.push_back(lock.refusal());
    }
    out.works = !acquired && lock.refusal() == app::SingleInstanceLock::kAlreadyRunning;
  }
  ::close(held);
  app::SingleInstanceLock next(w.folder);
  out.works = next.tryAcquire() && out.works;
  out.keptSaved = true;
  return out;
}

QString writeCheckPath(const World& w) {
  return w.at(QStringLiteral(".marlunevpn-write-check-%1").arg(::getpid()));
}

// ---- the diagnostics log and its rotated copy

const QByteArray kSavedLine = "2026-01-01T00:00:00.000 [INFO] saved before\n";

Outcome runLog(World& w) {
  Outcome out;
  VirtualTime time;
  platform::LocalFiles files(w.folder);
  {
    DiagnosticLogFile log(files, time, time);
    log.write(QStringLiteral("info"), QStringLiteral("one"));
    time.flush();
    log.write(QStringLiteral("info"), QStringLiteral("two"));
    time.flush();
  }
  const QString logPath = w.at(QStringLiteral("diagnostics.log"));
  const QByteArray text = readPlain(logPath);
  const QByteArray previous = readPlain(w.at(QStringLiteral("diagnostics.previous.log")));
  out.works = text.contains("[INFO] two\n");
  out.keptSaved = text.contains(kSavedLine) || previous.contains(kSavedLine);
  struct stat info {};
  out.bounded = ::lstat(QFile::encodeName(logPath).constData(), &info) != 0 ||
                info.st_size <= DiagnosticLogFile::kRotateAboveBytes + 4096;
  // What the log says of itself counts as said.
  for (const QByteArray& line : text.split('\n')) {
    if (line.contains("diagnostics.")) w.said.push_back(QString::fromUtf8(line));
  }
  return out;
}

void seedLog(World& w) { writePlain(w.at(QStringLiteral("diagnostics.log")), kSavedLine); }

// A log just past its bound, its newest line the saved one: the next append rotates it.
void seedFullLog(World& w) {
  QByteArray text;
  const QByteArray filler = "2026-01-01T00:00:00.000 [DEBUG] filler filler filler filler\n";
  while (text.size() <= DiagnosticLogFile::kRotateAboveBytes) text += filler;
  writePlain(w.at(QStringLiteral("diagnostics.log")), text + kSavedLine);
}

// ---- the copies damaged files are moved aside to

const QDateTime kDamagedAt = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
const QString kDamagedStamp = QStringLiteral("20200102T030405Z");
const QByteArray kDamaged = "\x01 damaged, not JSON {";

void seedDamagedPreferences(World& w) {
  writePlain(w.preferencesPath(), kDamaged);
  setModificationTime(w.preferencesPath(), kDamagedAt);
}

// The damaged bytes are kept in a plain file of the copy's naming.
bool damagedCopyKept(const World& w, const QString& prefix) {
  for (const QString& name : QDir(w.folder).entryList(QDir::Files | QDir::Hidden)) {
    if (name.startsWith(prefix) && readPlain(w.at(name)) == kDamaged) return true;
  }
  return false;
}

void seedDamagedSecure(World& w) {
  seedSecure(w);
  const QString data = w.at(QStringLiteral("secure-store.enc"));
  writePlain(data, kDamaged);
  setModificationTime(data, kDamagedAt);
}

// ---- the autostart entry

QString autostartPath(const World& w) {
  return w.configHome + QStringLiteral("/autostart/marlune-vpn.desktop");
}

Outcome runAutostart(World& w) {
  Outcome out;
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(w.configHome));
  try {
    host::writeAutostartEntry(kProgram);
    out.works = readPlain(autostartPath(w)) == host::autostartEntryText(kProgram).toUtf8();
  } catch (const Error& e) {
    w.said.push_back(e.message());
  }
  qputenv("XDG_CONFIG_HOME", before);
  out.keptSaved = true;
  return out;
}

void seedAutostart(World& w) {
  writePlain(autostartPath(w), "[Desktop Entry]\nExec=\"/opt/old/marlune-vpn\"\n");
}

// ---- the table

const std::vector<Fault> kAllFaults = {
    Fault::none,
    Fault::linkToDecoy,
    Fault::danglingLink,
    Fault::folder,
    Fault::fifo,
    Fault::mode000,
    Fault::ownedReadOnly,
    Fault::empty,
    Fault::garbage,
    Fault::wrongTypes,
    Fault::overCap,
    Fault::leftoverTemporary,
    Fault::killAfterCreate,
    Fault::killMidWrite,
    Fault::killBeforeRename,
};
// The faults of a file the app never reads back, only writes, renames or removes.
const std::vector<Fault> kWrittenOnly = {
    Fault::none,    Fault::linkToDecoy,   Fault::danglingLink, Fault::folder,  Fault::fifo,
    Fault::mode000, Fault::ownedReadOnly, Fault::empty,        Fault::garbage,
};
// A temporary's name taken by a link: the start removes the name, never what it points at.
const std::vector<Fault> kLeftoverLinks = {Fault::leftoverLink, Fault::leftoverFolderLink};
const std::vector<Fault> kInPlace = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder,
                                     Fault::fifo};

// A row of the table: its name, where the file is, what was saved before and what runs it.
Subject subject(const char* name, std::function<QString(const World&)> path,
                std::function<void(World&)> seed, std::function<Outcome(World&)> run,
                std::vector<Fault> faults) {
  Subject s;
  s.name = name;
  s.path = std::move(path);
  s.seed = std::move(seed);
  s.run = std::move(run);
  s.faults = std::move(faults);
  return s;
}

Subject documentSubject(const char* label, const QString& name) {
  Subject s = subject(
      label, [name](const World& w) { return w.at(name + QStringLiteral(".json")); },
      [name](World& w) { writePlain(w.at(name + QStringLiteral(".json")), kSavedDocument); },
      [name](World& w) { return runDocument(w, name); }, kAllFaults);
  s.faults.insert(s.faults.end(), kLeftoverLinks.begin(), kLeftoverLinks.end());
  s.mustSay = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder, Fault::fifo, Fault::overCap};
  s.wrongTypes = "[1, \"two\", {\"three\": 3}]";
  s.overCapBytes = kHugeDocumentBytes;
  return s;
}

// The name a damaged `file` is moved aside to; its damaged bytes must be kept somewhere.
Subject movedAsideSubject(const char* label, const QString& file, std::function<void(World&)> seed,
                          Outcome (*run)(World&)) {
  const QString prefix = file + QStringLiteral(".corrupt-");
  return subject(
      label, [prefix](const World& w) { return w.at(prefix + kDamagedStamp); }, std::move(seed),
      [prefix, run](World& w) {
        Outcome out = run(w);
        out.keptSaved = damagedCopyKept(w, prefix);
        return out;
      },
      kWrittenOnly);
}

std::vector<Subject> subjects() {
  std::vector<Subject> out;

  Subject preferences = subject(
      "preferences", [](const World& w) { return w.preferencesPath(); }, seedPreferences,
      runPreferences, kAllFaults);
  preferences.mustSay = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder, Fault::fifo,
                         Fault::garbage,     Fault::wrongTypes,   Fault::overCap};
  preferences.wrongTypes = "[\"not\", \"an\", \"object\"]";
  preferences.overCapBytes = 1024 * 1024 + 1;
  preferences.faults.insert(preferences.faults.end(), kLeftoverLinks.begin(), kLeftoverLinks.end());
  out.push_back(preferences);

  out.push_back(documentSubject("summary", QStringLiteral("marlunevpn.access_summary")));
  out.push_back(documentSubject("catalogIndex", QStringLiteral("marlunevpn.access_summary_index")));
  out.push_back(documentSubject("helpCenter", QStringLiteral("marlunevpn.help_center")));

  Subject data = subject(
      "secureData", [](const World& w) { return w.at(QStringLiteral("secure-store.enc")); },
      seedSecure, runSecure, kAllFaults);
  data.mustSay = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder,
                  Fault::fifo,        Fault::garbage,      Fault::overCap};
  data.wrongTypes = "{\"marlunevpn.secure.saved\": 1}";
  data.overCapBytes = 16 * 1024 * 1024 + 1;
  data.faults.insert(data.faults.end(), kLeftoverLinks.begin(), kLeftoverLinks.end());
  out.push_back(data);

  Subject key = subject(
      "secureKey", [](const World& w) { return w.at(QStringLiteral("secure-store.key")); },
      seedSecure, runSecure, kAllFaults);
  key.mustSay = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder, Fault::fifo,
                 Fault::garbage};
  key.wrongTypes = QByteArray(32, '\0');
  key.overCapBytes = 33;
  key.faults.insert(key.faults.end(), kLeftoverLinks.begin(), kLeftoverLinks.end());
  out.push_back(key);

  Subject lock = subject(
      "lock", [](const World& w) { return w.lockPath(); }, {}, runLock, kAllFaults);
  lock.mayStop = {Fault::folder};
  lock.mustSay = {Fault::folder};
  lock.wrongTypes = "not-a-pid\nMarluneVPN\n\n";
  lock.overCapBytes = 64 * 1024 * 1024;
  lock.linkLeftAlone = false;  // a link in the lock's place is removed, never followed
  lock.keepsSaved = false;
  // What a kill while the lock is written leaves: the file, then part of it, then all of it for
  // a process that is gone.
  lock.abandon = [](World& w, Fault f) {
    const QByteArray whole =
        "999999999\nMarluneVPN\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    writePlain(w.lockPath(), f == Fault::killAfterCreate ? QByteArray()
                             : f == Fault::killMidWrite  ? whole.left(4)
                                                         : whole);
  };
  out.push_back(lock);

  std::vector<Fault> checkFaults = kWrittenOnly;
  checkFaults.push_back(Fault::killAfterCreate);
  checkFaults.insert(checkFaults.end(), kLeftoverLinks.begin(), kLeftoverLinks.end());
  Subject check = subject("writeCheck", writeCheckPath, {}, runWriteCheck, checkFaults);
  check.keepsSaved = false;
  // A kill during the check leaves its fresh file.
  check.abandon = [](World& w, Fault) {
    writePlain(w.at(QStringLiteral(".marlunevpn-write-check.new-Ab3dE9")), "\n");
  };
  check.temporary = [](const World& w) {
    return w.at(QStringLiteral(".marlunevpn-write-check.new-Ab3dE9"));
  };
  out.push_back(check);

  Subject log = subject("diagnosticsLog",
                        [](const World& w) { return w.at(QStringLiteral("diagnostics.log")); },
                        seedLog, runLog,
                        {Fault::none, Fault::linkToDecoy, Fault::danglingLink, Fault::folder,
                         Fault::fifo, Fault::mode000, Fault::ownedReadOnly, Fault::empty,
                         Fault::garbage, Fault::overCap, Fault::leftoverTemporary,
                         Fault::killMidWrite, Fault::leftoverLink, Fault::leftoverFolderLink});
  log.mayStop = kInPlace;
  log.overCapBytes = DiagnosticLogFile::kRotateAboveBytes + 1;
  // A kill in the middle of an append leaves part of a line.
  log.abandon = [](World& w, Fault f) {
    if (f == Fault::killMidWrite) {
      writePlain(w.at(QStringLiteral("diagnostics.log")),
                 kSavedLine + "2026-01-01T00:00:01.000 [INFO] par");
    } else {  // a kill while the log was cut to its newest half
      writePlain(w.at(QStringLiteral("diagnostics.log.new-Ab3dE9")), "2026 [INFO] half\n");
    }
  };
  out.push_back(log);

  Subject previous = subject(
      "diagnosticsPrevious",
      [](const World& w) { return w.at(QStringLiteral("diagnostics.previous.log")); }, seedFullLog,
      runLog, kWrittenOnly);
  previous.mustSay = {Fault::folder};
  previous.linkLeftAlone = false;  // the rotation renames onto the name, link or not
  out.push_back(previous);

  out.push_back(movedAsideSubject("preferencesMovedAside", QStringLiteral("preferences.json"),
                                  seedDamagedPreferences, runPreferences));
  out.push_back(movedAsideSubject("secureMovedAside", QStringLiteral("secure-store.enc"),
                                  seedDamagedSecure, runSecure));

  Subject autostart =
      subject("autostartEntry", autostartPath, seedAutostart, runAutostart,
              {Fault::none, Fault::linkToDecoy, Fault::danglingLink, Fault::folder, Fault::fifo,
               Fault::mode000, Fault::ownedReadOnly, Fault::empty, Fault::garbage,
               Fault::leftoverTemporary, Fault::killAfterCreate, Fault::killMidWrite,
               Fault::killBeforeRename, Fault::leftoverLink, Fault::leftoverFolderLink});
  autostart.mayStop = {Fault::linkToDecoy, Fault::danglingLink, Fault::folder};
  autostart.mustSay = {Fault::linkToDecoy, Fault::danglingLink};
  autostart.keepsSaved = false;
  out.push_back(autostart);
  return out;
}

void applyFault(World& w, const Subject& s, Fault f) {
  const QString path = s.path(w);
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(path);
  const auto placeFile = [&](const QByteArray& bytes) {
    removeAny(path);
    writePlain(path, bytes);
  };
  switch (f) {
    case Fault::none:
      break;
    case Fault::linkToDecoy:
      removeAny(path);
      ASSERT_EQ(::symlink(QFile::encodeName(w.decoy()).constData(), name.constData()), 0);
      break;
    case Fault::danglingLink:
      removeAny(path);
      ASSERT_EQ(::symlink(QFile::encodeName(w.nowhere()).constData(), name.constData()), 0);
      break;
    case Fault::folder:
      removeAny(path);
      ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
      break;
    case Fault::fifo:
      removeAny(path);
      ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
      break;
    case Fault::mode000:
    case Fault::ownedReadOnly:
      if (!isPlainFile(path)) writePlain(path, "x\n");
      if (f == Fault::ownedReadOnly) {
        if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(name.constData(), 0444), 0);
      } else {
        ASSERT_EQ(::chmod(name.constData(), 0000), 0);
      }
      break;
    case Fault::empty:
      placeFile({});
      break;
    case Fault::garbage:
      placeFile(QByteArray("\x01\xfe\x00 garbage \xff\n", 14));
      break;
    case Fault::wrongTypes:
      placeFile(s.wrongTypes);
      break;
    case Fault::overCap: {
      placeFile({});
      ASSERT_EQ(::truncate(name.constData(), s.overCapBytes), 0);
      break;
    }
    case Fault::leftoverLink:
    case Fault::leftoverFolderLink: {
      const QString temporary = s.temporary ? s.temporary(w) : path + QStringLiteral(".new-Ab3dE9");
      const QString target = f == Fault::leftoverLink ? w.decoy() : w.decoyFolder();
      ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                          QFile::encodeName(temporary).constData()),
                0);
      break;
    }
    case Fault::leftoverTemporary:
    case Fault::killAfterCreate:
    case Fault::killMidWrite:
    case Fault::killBeforeRename: {
      if (s.abandon) {
        s.abandon(w, f);
        break;
      }
      // The new bytes as the store would write them, beside the saved file.
      const QByteArray newer =
          f == Fault::leftoverTemporary ? readPlain(path) + "older\n" : QByteArray(200, 'n');
      const QByteArray held = f == Fault::killAfterCreate ? QByteArray()
                              : f == Fault::killMidWrite  ? newer.left(newer.size() / 2)
                                                          : newer;
      writePlain(path + QStringLiteral(".new-Ab3dE9"), held);
      ASSERT_EQ(::chmod(QFile::encodeName(path + QStringLiteral(".new-Ab3dE9")).constData(), 0600),
                0);
      break;
    }
  }
}

struct Cell {
  Subject subject;
  Fault fault;
};

std::vector<Cell> cells() {
  std::vector<Cell> out;
  for (const Subject& s : subjects()) {
    for (const Fault f : s.faults) out.push_back({s, f});
  }
  return out;
}

class StoredFileMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(StoredFileMatrix, TheFaultChangesNothingElseAndTheAppGoesOn) {
  const Subject& s = GetParam().subject;
  const Fault f = GetParam().fault;
  World w;
  writePlain(w.decoy(), kDecoyBytes);
  ASSERT_EQ(::chmod(QFile::encodeName(w.decoy()).constData(), 0644), 0);
  writePlain(w.decoyFolder() + QStringLiteral("/inside.new-Ab3dE9"), kDecoyBytes);
  if (s.seed) s.seed(w);
  applyFault(w, s, f);
  if (HasFatalFailure() || IsSkipped()) return;
  const QString path = s.path(w);

  const Outcome out = s.run(w);

  // Nothing outside the app's files changed, and nothing was made through a link.
  EXPECT_EQ(readPlain(w.decoy()), kDecoyBytes);
  EXPECT_EQ(modeOf(w.decoy()), 0644u);
  EXPECT_EQ(readPlain(w.decoyFolder() + QStringLiteral("/inside.new-Ab3dE9")), kDecoyBytes);
  EXPECT_FALSE(present(w.nowhere())) << "made through the dangling link";
  if (isLinkFault(f) && s.linkLeftAlone) {
    EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was not left alone";
  }
  // The app goes on, from memory where the disk fails it.
  if (!contains(s.mayStop, f)) {
    EXPECT_TRUE(out.works) << "the app did not go on";
  }
  if (s.keepsSaved && leavesTheFileIntact(f)) {
    EXPECT_TRUE(out.keptSaved) << "lost what was saved";
  }
  EXPECT_FALSE(out.tookOverCap) << "a file over its cap was read whole";
  EXPECT_TRUE(out.bounded) << "the file grew past its bound";
  // A kill leaves nothing behind for good: the start removes what it left.
  EXPECT_EQ(temporariesIn(QFileInfo(path).absolutePath()), QStringList());
  // Said at most once, and said where it matters.
  const QString fileName = QFileInfo(path).fileName();
  QStringList naming;
  for (const QString& line : w.said) {
    if (line.contains(fileName)) naming.append(line);
  }
  EXPECT_LE(naming.size(), 1) << naming.join(u'\n').toStdString();
  if (contains(s.mustSay, f)) {
    EXPECT_EQ(naming.size(), 1)
        << "not said: " << QStringList(w.said.begin(), w.said.end()).join(u'\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, StoredFileMatrix, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return std::string(info.param.subject.name) + "_" +
                                  faultName(info.param.fault);
                         });

}  // namespace

namespace {

QStringList sourcesUnder(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out.append(it.next());
  return out;
}

// The calls that copy through a link at the destination are nowhere in the app, and the code of
// the stored files opens none of them with QFile: every such use goes through the one module.
TEST(StoredFileSources, NothingButTheModuleRenamesCopiesOrOpensAStoredFile) {
  const QString src = QStringLiteral(MARLUNE_SOURCE_DIR "/src");
  const QStringList sources = sourcesUnder(src);
  ASSERT_FALSE(sources.isEmpty()) << src.toStdString();
  static const QRegularExpression kCopying(QStringLiteral(R"(QFile::(rename|copy)\b|QSaveFile)"));
  static const QRegularExpression kOpening(QStringLiteral(
      R"(\bQFile\s+\w+\s*[({]|QFile::(remove|setPermissions|exists)\b|(^|[^\w:>])::(open|rename|unlink|link)\s*\()"));
  const QStringList storedFileCode = {
      QStringLiteral("/platform/files.cpp"),
      QStringLiteral("/platform/preferences_store.cpp"),
      QStringLiteral("/platform/secure_store.cpp"),
      QStringLiteral("/app/home/diagnostic_log_file.cpp"),
      QStringLiteral("/app/home/profile_store.cpp"),
      QStringLiteral("/app/single_instance.cpp"),
      QStringLiteral("/host/autostart_entry.cpp"),
  };
  for (const QString& path : sources) {
    if (path.contains(QStringLiteral("/platform/stored_file."))) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    int line = 0;
    for (const QString& code : text.split(u'\n')) {
      ++line;
      if (code.trimmed().startsWith(QStringLiteral("//"))) continue;
      const QString where = path.mid(src.size()) + u':' + QString::number(line);
      EXPECT_FALSE(kCopying.match(code).hasMatch())
          << where.toStdString() << ": " << code.toStdString();
      const bool stored = std::any_of(storedFileCode.begin(), storedFileCode.end(),
                                      [&](const QString& end) { return path.endsWith(end); });
      if (stored) {
        EXPECT_FALSE(kOpening.match(code).hasMatch())
            << where.toStdString() << ": " << code.toStdString();
      }
    }
  }
}

}  // namespace
