// Entry point: the Qt application, then the application root's window.
#include <QApplication>

#include "app/app.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Marlune VPN"));
  QApplication::setOrganizationName(QStringLiteral("Marlune"));
  QApplication::setOrganizationDomain(QStringLiteral("marlunevpn.org"));
  MarluneVpnApp app;
  app.window().show();
  return QApplication::exec();
}
