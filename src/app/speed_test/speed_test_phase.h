// What the speed test is doing, as the speed test screen shows it. The runner reports only the
// three running phases (ping, download, upload); the screen sets the others.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class SpeedTestPhase {
  idle,       // nothing run yet; a start leads to ping
  ping,       // measuring latency; leads to download, or to failed or cancelled
  download,   // measuring download throughput; leads to upload, or to failed or cancelled
  upload,     // measuring upload throughput; leads to done, or to failed or cancelled
  done,       // the last run finished; a start leads to ping again
  failed,     // the last run failed; a start leads to ping again
  cancelled,  // the last run was stopped; a start leads to ping again
};

inline constexpr std::array kAllSpeedTestPhases = {
    SpeedTestPhase::idle, SpeedTestPhase::ping,   SpeedTestPhase::download,  SpeedTestPhase::upload,
    SpeedTestPhase::done, SpeedTestPhase::failed, SpeedTestPhase::cancelled,
};

QString name(SpeedTestPhase phase);
// The status text beside the screen's status dot ("Measuring latency…").
QString label(SpeedTestPhase phase);
// "SpeedTestPhase.download"
QString toString(SpeedTestPhase phase);
std::optional<SpeedTestPhase> speedTestPhaseFromName(const QString& name);

// True for ping, download and upload.
bool isRunning(SpeedTestPhase phase);
