// The controller's side of the API code: the log sink every API object writes to.
#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"

LogSink HomePageState::logSink() {
  // API objects may outlive the controller; their lines are dropped then.
  return [this, alive = lifetime_.weak()](const QString& level, const QString& message) {
    if (!alive.expired()) addDiagnosticLog(level, message);
  };
}

void HomePageState::addDiagnosticLog(const QString& level, const QString& message) {
  if (!mounted_) return;
  seams_.logFile.write(level, message);
  appendLogEntry(VpnLogEntry(level, message, seams_.clock.now().toLocalTime()));
}

void HomePageState::appendLogEntry(VpnLogEntry entry) {
  setState(Change::log, [&entry](HomeState& s) {
    auto& entries = s.diagnostics.logEntries;
    entries.push_back(std::move(entry));
    if (entries.size() > home::kMaxLogEntries) {
      entries.erase(entries.begin(),
                    entries.end() - static_cast<std::ptrdiff_t>(home::kMaxLogEntries));
    }
  });
}
