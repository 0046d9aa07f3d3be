// The XDG autostart entry behind launch at startup: its path, its text and writing it safely.
#include "host/autostart_entry.h"

#include <QDir>
#include <QFileInfo>

#include "common/errors.h"
#include "platform/stored_file.h"

namespace host {

namespace {

const QString kEntryName = QStringLiteral("marlune-vpn.desktop");

[[noreturn]] void fail(const QString& message) {
  throw PlatformError(QStringLiteral("launch_at_startup_failed"), message);
}

// A link in the entry's place is not ours to replace or remove: named, and left alone.
void refuseLink(const QString& path) {
  if (platform::storedKind(path) == platform::StoredKind::link) {
    fail(QStringLiteral("%1 is a symbolic link; left as it is.").arg(path));
  }
}

// What a kill while the entry was written left beside it.
void removeLeftovers(const QString& path) {
  platform::removeLeftoverTemporaries(QFileInfo(path).absolutePath(),
                                      [](const QString& name) { return name == kEntryName; });
}

}  // namespace

QString autostartEntryPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return QDir(base).filePath(QStringLiteral("autostart/") + kEntryName);
}

QString desktopEntryExec(const QString& program) {
  // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; '%' would start a field
  // code and is doubled.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
      quoted += u'\\';
      quoted += c;
    } else if (c == u'%') {
      quoted += QStringLiteral("%%");
    } else {
      quoted += c;
    }
  }
  quoted += u'"';
  // The file's string escapes are undone before the quoting is read, so they go on last.
  QString value;
  for (const QChar c : quoted) {
    if (c == u'\\') {
      value += QStringLiteral("\\\\");
    } else if (c == u'\n') {
      value += QStringLiteral("\\n");
    } else if (c == u'\t') {
      value += QStringLiteral("\\t");
    } else if (c == u'\r') {
      value += QStringLiteral("\\r");
    } else {
      value += c;
    }
  }
  return value;
}

QString autostartEntryText(const QString& program) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Version=1.0\n"
             "Name=Marlune VPN\n"
             "Comment=Start Marlune VPN when you log in\n"
             "Exec=%1\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(desktopEntryExec(program));
}

bool autostartEntryExists() { return QFileInfo::exists(autostartEntryPath()); }

void writeAutostartEntry(const QString& program) {
  if (program.isEmpty()) fail(QStringLiteral("The application's own path is unknown."));
  const QString path = autostartEntryPath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    fail(QStringLiteral("Could not create the autostart folder for %1.").arg(path));
  }
  refuseLink(path);
  removeLeftovers(path);
  // Readable by the session that starts it, as desktop entries are.
  QString problem;
  if (!platform::replaceStoredFile(path, autostartEntryText(program).toUtf8(), &problem, 0644)) {
    fail(QStringLiteral("Could not write %1: %2").arg(path, problem));
  }
}

void removeAutostartEntry() {
  const QString path = autostartEntryPath();
  refuseLink(path);
  removeLeftovers(path);
  QString problem;
  if (!platform::removeStoredFile(path, &problem) && !problem.isEmpty()) {
    fail(QStringLiteral("Could not remove %1: %2").arg(path, problem));
  }
}

}  // namespace host
