// The main() of every test executable: a Qt application object on this thread, then gtest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#ifdef MARLUNE_TEST_WIDGETS
#include <QApplication>
#endif

// Leaks inside system libraries that the tests cannot free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libglib\nleak:libdbus\nleak:libgio\nleak:libsecret\n"
         "leak:libQt6DBus\n"
         // The gesture recognizer QScroller registers once per process and never frees.
         "leak:QScroller::grabGesture\n";
}

int main(int argc, char** argv) {
  // Each test process gets its own XDG folders so nothing touches the user's real ones and
  // parallel test processes never share files.
  QTemporaryDir home;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const QByteArray path = (home.path() + u'/' + QString::fromLatin1(var)).toUtf8();
    qputenv(var, path);
  }
  QStandardPaths::setTestModeEnabled(true);
#ifdef MARLUNE_TEST_WIDGETS
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
