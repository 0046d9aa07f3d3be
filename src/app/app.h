// The application root: builds the platform seams and the channel registry once, hands them
// down, and shows the main window. main() puts the native side on its registry.
#pragma once

#include <QMainWindow>
#include <memory>

namespace channels {
class ChannelRegistry;
}
namespace platform {
class Clock;
class Timers;
}  // namespace platform

class MarluneVpnApp {
 public:
  MarluneVpnApp();
  ~MarluneVpnApp();

  channels::ChannelRegistry& registry();
  platform::Timers& timers();
  platform::Clock& clock();
  QMainWindow& window();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
