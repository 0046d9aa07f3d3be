// The application root: builds the platform seams, the channel registry and the native side once,
// hands them down, and shows the main window.
#pragma once

#include <QMainWindow>
#include <memory>

class MarluneVpnApp {
 public:
  MarluneVpnApp();
  ~MarluneVpnApp();
  QMainWindow& window();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
