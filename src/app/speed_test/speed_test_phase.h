// What the speed test is doing, as the speed test screen shows it. The runner reports only the
// three running phases (ping, download, upload); the screen sets the others.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "common/enum_table.h"

enum class SpeedTestPhase {
  idle,       // nothing run yet; a start leads to ping
  ping,       // measuring latency; leads to download, or to failed or cancelled
  download,   // measuring download throughput; leads to upload, or to failed or cancelled
  upload,     // measuring upload throughput; leads to done, or to failed or cancelled
  done,       // the last run finished; a start leads to ping again
  failed,     // the last run failed; a start leads to ping again
  cancelled,  // the last run was stopped; a start leads to ping again
};

// The label is the status text beside the screen's status dot ("Measuring latency…"); the
// text form reads "SpeedTestPhase.download".
template <>
struct EnumTable<SpeedTestPhase> {
  static constexpr std::u16string_view typeName = u"SpeedTestPhase";
  static constexpr EnumEntry<SpeedTestPhase> entries[] = {
      {SpeedTestPhase::idle, u"idle", u"Ready to test"},
      {SpeedTestPhase::ping, u"ping", u"Measuring latency\u2026"},
      {SpeedTestPhase::download, u"download", u"Testing download\u2026"},
      {SpeedTestPhase::upload, u"upload", u"Testing upload\u2026"},
      {SpeedTestPhase::done, u"done", u"Test complete"},
      {SpeedTestPhase::failed, u"failed", u"Test failed"},
      {SpeedTestPhase::cancelled, u"cancelled", u"Test stopped"},
  };
};

inline constexpr auto kAllSpeedTestPhases = allValues<SpeedTestPhase>();

inline std::optional<SpeedTestPhase> speedTestPhaseFromName(const QString& name) {
  return enumFromName<SpeedTestPhase>(name);
}

// True for ping, download and upload.
bool isRunning(SpeedTestPhase phase);
