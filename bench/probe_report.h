// What the benches' probe programs share: the clocks they report and an event loop that runs
// for a while. CPU is the process's CPU time in ms since it started; WALL the ms since the
// parent's fork, whose CLOCK_MONOTONIC time in ns it passes in MARLUNE_PROBE_T0.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

inline double msOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
inline double cpuMs() { return msOf(CLOCK_PROCESS_CPUTIME_ID); }
inline double wallMs() {
  const char* t0 = std::getenv("MARLUNE_PROBE_T0");
  return msOf(CLOCK_MONOTONIC) - (t0 ? std::strtod(t0, nullptr) / 1e6 : 0);
}

inline void report(const char* what, double a, double b) {
  std::printf("%s %.3f %.3f\n", what, a, b);
  std::fflush(stdout);
}

// Runs the event loop itself (QTest's waits wake every 10 ms, which would be measured too)
// until `done` holds, checked every 50 ms, or `ms` have passed.
inline bool runUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(50);
  if (!done()) loop.exec();
  return done();
}

inline void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The idle measurement: after a settling time, the CPU the process used over `seconds`.
inline void reportIdle(int seconds) {
  runFor(3000);
  std::printf("ready\n");
  std::fflush(stdout);
  const double before = cpuMs();
  runFor(seconds * 1000);
  report("cpu", cpuMs() - before, seconds * 1000.0);
}
