// The contract of the native VPN engine as the application layer sees it. The application root
// creates the one implementation (MethodChannelVpnPlatform) and hands it down; tests may hand in
// their own.
#pragma once

#include <qcoro/qcorotask.h>

#include "channels/event_stream.h"
#include "vpn_domain/models/vpn_connection_snapshot.h"
#include "vpn_domain/models/vpn_profile.h"
#include "vpn_platform/network_path_snapshot.h"
#include "vpn_platform/platform_capabilities.h"
#include "vpn_platform/vpn_log_entry.h"
#include "vpn_platform/wire_guard_key_pair.h"

class VpnPlatformInterface {
 public:
  VpnPlatformInterface() = default;
  virtual ~VpnPlatformInterface() = default;
  VpnPlatformInterface(const VpnPlatformInterface&) = delete;
  VpnPlatformInterface& operator=(const VpnPlatformInterface&) = delete;

  virtual QCoro::Task<> initialize() = 0;
  virtual QCoro::Task<PlatformCapabilities> getCapabilities() = 0;
  virtual QCoro::Task<bool> requestVpnPermission() = 0;
  // Returns once the engine has taken the request; progress arrives as snapshots.
  virtual QCoro::Task<> connect(VpnProfile profile, bool killSwitch) = 0;
  virtual QCoro::Task<> disconnect() = 0;
  // True when the engine rebuilt the tunnel.
  virtual QCoro::Task<bool> restartTunnel() = 0;
  virtual QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshot() = 0;
  virtual QCoro::Task<> setKillSwitch(bool killSwitch) = 0;
  virtual QCoro::Task<bool> getLaunchAtStartup() = 0;
  virtual QCoro::Task<> setLaunchAtStartup(bool enabled) = 0;
  virtual QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPair() = 0;
  // Each call gives a new broadcast stream; an event that cannot be read arrives as an error
  // event and the stream goes on.
  virtual channels::EventStream<VpnConnectionSnapshot> watchConnectionSnapshots() = 0;
  virtual channels::EventStream<VpnLogEntry> watchLogs() = 0;
  virtual channels::EventStream<VpnNetworkPathSnapshot> watchNetworkPath() = 0;
};
