// The bridge's channel side: turns each operation into a call on the "vpn_platform" method
// channel and the engine's events into records, and decides which channel failures are
// tolerated. It holds no state and never retries.
#pragma once

#include "channels/channel_registry.h"
#include "platform/clock.h"
#include "vpn_platform/vpn_platform_interface.h"

class MethodChannelVpnPlatform final : public VpnPlatformInterface {
 public:
  // The registry and the clock (which dates log events that carry no time) must outlive the
  // bridge and every stream it hands out.
  MethodChannelVpnPlatform(channels::ChannelRegistry& registry, const platform::Clock& clock);

  QCoro::Task<> initialize() override;
  QCoro::Task<PlatformCapabilities> getCapabilities() override;
  QCoro::Task<bool> requestVpnPermission() override;
  QCoro::Task<> connect(VpnProfile profile, bool killSwitch) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<bool> restartTunnel() override;
  QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshot() override;
  QCoro::Task<> setKillSwitch(bool killSwitch) override;
  QCoro::Task<bool> getLaunchAtStartup() override;
  QCoro::Task<> setLaunchAtStartup(bool enabled) override;
  QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() override;
  channels::EventStream<VpnConnectionSnapshot> watchConnectionSnapshots() override;
  channels::EventStream<VpnLogEntry> watchLogs() override;
  channels::EventStream<VpnNetworkPathSnapshot> watchNetworkPath() override;

  const channels::MethodChannel& methodChannel() const { return methodChannel_; }
  const channels::EventChannel& snapshotChannel() const { return snapshotChannel_; }
  const channels::EventChannel& logChannel() const { return logChannel_; }
  const channels::EventChannel& networkPathChannel() const { return networkPathChannel_; }

 private:
  channels::MethodChannel methodChannel_;
  channels::EventChannel snapshotChannel_;
  channels::EventChannel logChannel_;
  channels::EventChannel networkPathChannel_;
  const platform::Clock* clock_;
};
