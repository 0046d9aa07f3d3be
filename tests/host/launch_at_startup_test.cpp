// Launch at startup as a real XDG autostart entry, through the bridge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine_fixture.h"
#include "host/autostart_entry.h"

using ::testing::HasSubstr;

namespace host_tests {
namespace {

// Points XDG_CONFIG_HOME at a fresh folder for one test and restores it after.
class ConfigHome {
 public:
  ConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")) { set(dir_.path()); }
  ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous_); }
  static void set(const QString& value) { qputenv("XDG_CONFIG_HOME", value.toUtf8()); }
  QString path() const { return dir_.path(); }
  QString entry() const { return dir_.path() + QStringLiteral("/autostart/marlune-vpn.desktop"); }

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
};

class LaunchAtStartupTest : public EngineTest {
 protected:
  ConfigHome home;
};

TEST_F(LaunchAtStartupTest, EntryIsWrittenAndRemoved) {
  EXPECT_FALSE(runSync(platform.getLaunchAtStartup()));
  runSync(platform.setLaunchAtStartup(true));
  ASSERT_TRUE(QFile::exists(home.entry()));
  EXPECT_TRUE(runSync(platform.getLaunchAtStartup()));

  QFile file(home.entry());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  EXPECT_EQ(lines.value(0), "[Desktop Entry]");
  EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Name=Marlune VPN")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") +
                             host::desktopEntryExec(QCoreApplication::applicationFilePath())));

  runSync(platform.setLaunchAtStartup(true));  // writing again replaces it
  EXPECT_EQ(QDir(home.path() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);

  runSync(platform.setLaunchAtStartup(false));
  EXPECT_FALSE(QFile::exists(home.entry()));
  EXPECT_FALSE(runSync(platform.getLaunchAtStartup()));
  runSync(platform.setLaunchAtStartup(false));  // already off: nothing to do
}

TEST_F(LaunchAtStartupTest, AnEntryThatCannotBeWrittenIsReportedNotIgnored) {
  QFile blocker(home.path() + QStringLiteral("/autostart"));  // a file where the folder belongs
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THAT(failureOf([&] { runSync(platform.setLaunchAtStartup(true)); }),
              HasSubstr("PlatformError: launch_at_startup_failed"));
  EXPECT_FALSE(runSync(platform.getLaunchAtStartup()));
}

// A link in the entry's place, to a file or to nothing: neither turning launch at startup on nor
// off goes through it. Each says so, naming the link, and leaves it and its target as they are.
TEST_F(LaunchAtStartupTest, ALinkInTheEntrysPlaceIsNamedAndLeftAlone) {
  QTemporaryDir elsewhere;
  const QString decoy = elsewhere.path() + QStringLiteral("/decoy.desktop");
  const QString nowhere = elsewhere.path() + QStringLiteral("/nowhere.desktop");
  {
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nName=Not ours\n");
  }
  ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/autostart")));
  for (const QString& pointsAt : {decoy, nowhere}) {
    SCOPED_TRACE(pointsAt.toStdString());
    QFile::remove(home.entry());
    ASSERT_TRUE(QFile::link(pointsAt, home.entry()));
    for (const bool on : {true, false}) {
      const std::string failure = failureOf([&] { runSync(platform.setLaunchAtStartup(on)); });
      EXPECT_THAT(failure, HasSubstr("launch_at_startup_failed"));
      EXPECT_THAT(failure, HasSubstr(home.entry().toStdString() + " is a symbolic link"));
    }
    EXPECT_EQ(QFileInfo(home.entry()).symLinkTarget(), pointsAt);
  }
  QFile kept(decoy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "[Desktop Entry]\nName=Not ours\n");
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(AutostartEntryTest, FolderFollowsXdgConfigHome) {
  ConfigHome home;
  EXPECT_EQ(host::autostartEntryPath(), home.entry());
  // Unset, empty or relative: the base-directory rules fall back to ~/.config.
  const QString fallback =
      QDir::homePath() + QStringLiteral("/.config/autostart/marlune-vpn.desktop");
  for (const char* value : {"", "relative/config"}) {
    SCOPED_TRACE(value);
    ConfigHome::set(QString::fromUtf8(value));
    EXPECT_EQ(host::autostartEntryPath(), fallback);
  }
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(host::autostartEntryPath(), fallback);
}

TEST(AutostartEntryTest, ExecQuotesTheProgramPath) {
  struct Case {
    const char* name;
    const char* program;
    const char* exec;  // as written in the file
  };
  const Case cases[] = {
      {"plain", "/usr/bin/marlune-vpn", R"("/usr/bin/marlune-vpn")"},
      {"space", "/opt/Marlune VPN/marlune-vpn", R"("/opt/Marlune VPN/marlune-vpn")"},
      {"dollar", "/home/$USER/bin/vpn", R"("/home/\\$USER/bin/vpn")"},
      {"backtick", "/tmp/`id`/vpn", R"("/tmp/\\`id\\`/vpn")"},
      {"double quote", "/tmp/a\"b/vpn", R"("/tmp/a\\"b/vpn")"},
      {"backslash", "/tmp/a\\b/vpn", R"("/tmp/a\\\\b/vpn")"},
      {"percent", "/tmp/100%u/vpn", R"("/tmp/100%%u/vpn")"},
      {"semicolon and ampersand", "/tmp/a;b&c/vpn", R"("/tmp/a;b&c/vpn")"},
      {"line break", "/tmp/a\nExec=evil/vpn", R"("/tmp/a\nExec=evil/vpn")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::desktopEntryExec(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec));
  }
}

}  // namespace
}  // namespace host_tests
