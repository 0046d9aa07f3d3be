// What the native engine says it supports; read from its "getCapabilities" answer.
#pragma once

#include "common/json_fwd.h"

class PlatformCapabilities {
 public:
  explicit PlatformCapabilities(bool supportsLifecycle = false, bool supportsTrafficStats = false,
                                bool supportsSplitTunnel = false)
      : supportsLifecycle_(supportsLifecycle),
        supportsTrafficStats_(supportsTrafficStats),
        supportsSplitTunnel_(supportsSplitTunnel) {}

  // An engine that answers nothing: all three flags false.
  static PlatformCapabilities none() { return PlatformCapabilities(); }

  // Absent or null flags read as false; a present flag that is not a bool raises TypeError.
  static PlatformCapabilities fromMap(const Json& map);

  // The controller binds the engine's streams and polls snapshots only when this is true.
  bool supportsLifecycle() const { return supportsLifecycle_; }
  bool supportsTrafficStats() const { return supportsTrafficStats_; }
  bool supportsSplitTunnel() const { return supportsSplitTunnel_; }

  bool operator==(const PlatformCapabilities&) const = default;

 private:
  bool supportsLifecycle_;
  bool supportsTrafficStats_;
  bool supportsSplitTunnel_;
};
