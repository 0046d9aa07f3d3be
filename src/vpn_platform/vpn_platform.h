// The one road every caller takes to the native VPN engine: a thin facade that forwards each
// operation unchanged to the platform implementation it was given.
#pragma once

#include "vpn_platform/vpn_platform_interface.h"

class VpnPlatform {
 public:
  // The implementation must outlive the facade and every task it returns.
  explicit VpnPlatform(VpnPlatformInterface& platform) : platform_(&platform) {}

  QCoro::Task<> initialize() const { return platform_->initialize(); }
  QCoro::Task<PlatformCapabilities> getCapabilities() const { return platform_->getCapabilities(); }
  QCoro::Task<bool> requestVpnPermission() const { return platform_->requestVpnPermission(); }
  QCoro::Task<> connect(VpnProfile profile, bool killSwitch) const {
    return platform_->connect(std::move(profile), killSwitch);
  }
  QCoro::Task<> disconnect() const { return platform_->disconnect(); }
  QCoro::Task<bool> restartTunnel() const { return platform_->restartTunnel(); }
  QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshot() const {
    return platform_->getConnectionSnapshot();
  }
  QCoro::Task<> setKillSwitch(bool killSwitch) const {
    return platform_->setKillSwitch(killSwitch);
  }
  QCoro::Task<bool> getLaunchAtStartup() const { return platform_->getLaunchAtStartup(); }
  QCoro::Task<> setLaunchAtStartup(bool enabled) const {
    return platform_->setLaunchAtStartup(enabled);
  }
  QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() const {
    return platform_->generateWireGuardKeyPair();
  }
  channels::EventStream<VpnConnectionSnapshot> watchConnectionSnapshots() const {
    return platform_->watchConnectionSnapshots();
  }
  channels::EventStream<VpnLogEntry> watchLogs() const { return platform_->watchLogs(); }
  channels::EventStream<VpnNetworkPathSnapshot> watchNetworkPath() const {
    return platform_->watchNetworkPath();
  }

 private:
  VpnPlatformInterface* platform_;
};
