// The yardstick: an empty Qt Widgets window of the same size, stopped after its first frame.
#include <QApplication>
#include <QMainWindow>

#include "startup_probe.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QMainWindow window;
  window.setMinimumSize(960, 640);
  QuitAfterFirstFrame probe(&window);
  window.show();
  return QApplication::exec();
}
