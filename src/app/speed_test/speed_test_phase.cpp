// Names and status texts of the speed-test phases.
#include "app/speed_test/speed_test_phase.h"

namespace {

struct PhaseInfo {
  const char16_t* name;
  const char16_t* label;
};

constexpr PhaseInfo kInfo[] = {
    {u"idle", u"Ready to test"},
    {u"ping", u"Measuring latency\u2026"},
    {u"download", u"Testing download\u2026"},
    {u"upload", u"Testing upload\u2026"},
    {u"done", u"Test complete"},
    {u"failed", u"Test failed"},
    {u"cancelled", u"Test stopped"},
};

}  // namespace

QString name(SpeedTestPhase phase) {
  return QString::fromUtf16(kInfo[static_cast<int>(phase)].name);
}
QString label(SpeedTestPhase phase) {
  return QString::fromUtf16(kInfo[static_cast<int>(phase)].label);
}
QString toString(SpeedTestPhase phase) { return QStringLiteral("SpeedTestPhase.") + name(phase); }

std::optional<SpeedTestPhase> speedTestPhaseFromName(const QString& text) {
  for (const auto p : kAllSpeedTestPhases) {
    if (text == QStringView(kInfo[static_cast<int>(p)].name)) return p;
  }
  return std::nullopt;
}

bool isRunning(SpeedTestPhase phase) {
  return phase == SpeedTestPhase::ping || phase == SpeedTestPhase::download ||
         phase == SpeedTestPhase::upload;
}
