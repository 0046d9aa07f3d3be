// The XDG autostart entry behind launch at startup: its path, its text and writing it safely.
#include "host/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/errors.h"

namespace host {

namespace {

const QString kEntryName = QStringLiteral("marlune-vpn.desktop");

[[noreturn]] void fail(const QString& message) {
  throw PlatformError(QStringLiteral("launch_at_startup_failed"), message);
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
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  }
  file.write(autostartEntryText(program).toUtf8());
  if (!file.commit()) fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void removeAutostartEntry() {
  const QString path = autostartEntryPath();
  QFile file(path);
  if (!file.exists()) return;
  if (!file.remove()) {
    fail(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
  }
}

}  // namespace host
