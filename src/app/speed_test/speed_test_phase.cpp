// Which speed-test phases are running.
#include "app/speed_test/speed_test_phase.h"

bool isRunning(SpeedTestPhase phase) {
  return phase == SpeedTestPhase::ping || phase == SpeedTestPhase::download ||
         phase == SpeedTestPhase::upload;
}
