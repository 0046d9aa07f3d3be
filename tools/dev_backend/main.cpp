// marlune-dev-backend: the development backend as a program. Serves on 127.0.0.1 until it gets
// SIGINT or SIGTERM; prints the base URLs once it listens, so a script can wait for that line.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "dev_backend.h"

namespace {

// Written only by the signal handler and polled by main. sig_atomic_t makes that single write from
// a handler well defined.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

// Returns 2, which main passes on as the exit status for any bad argument; --help prints the same
// text but exits with 0.
int usage(const char* program) {
  std::cerr << "usage: " << program
            << " [--port N] [--seed N] [--servers N] [--state-file PATH]\n"
               "       [--refuse-location SLUG] [--unavailable-base 0|1] [--slow-ms N]\n"
               "Serves the Marlune API, node handshakes, the help center, a public-IP echo and\n"
               "the speed-test paths on 127.0.0.1 (port 0 picks a free port).\n";
  return 2;
}

// Succeeds only if stoll consumed the whole text: "12" gives true, "12x" gives false. A non-number
// or an out-of-range value throws, which yields false.
bool number(const std::string& text, long long& out) {
  try {
    std::size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  dev_backend::Options options;
  // The program defaults to a fixed port, unlike Options, where 0 means any free port; --port 0
  // brings that behaviour back.
  options.port = 8790;
  dev_backend::Faults faults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(argv[0]), 0;
    // Every option takes a value, so a flag in last place is an error.
    if (i + 1 >= argc) return usage(argv[0]);
    const std::string value = argv[++i];
    long long n = 0;
    // An unknown flag, or a value that fails its range check, ends in usage() with status 2. For
    // example, --unavailable-base 2 and --port 70000 are both rejected.
    if (arg == "--port" && number(value, n) && n >= 0 && n <= 65535) {
      options.port = static_cast<int>(n);
    } else if (arg == "--seed" && number(value, n)) {
      options.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--servers" && number(value, n) && n >= 0 && n <= 1000000) {
      options.servers = static_cast<int>(n);
    } else if (arg == "--state-file" && !value.empty()) {
      options.stateFile = value;
    } else if (arg == "--refuse-location") {
      faults.refusingLocation = value;
    } else if (arg == "--unavailable-base" && number(value, n) && (n == 0 || n == 1)) {
      faults.unavailableBase = static_cast<int>(n);
    } else if (arg == "--slow-ms" && number(value, n) && n >= 0) {
      faults.slowAnswers = std::chrono::milliseconds(n);
    } else {
      return usage(argv[0]);
    }
  }

  // The handlers are installed before the backend starts, so a signal that arrives during startup
  // only sets the flag, and the loop below ends at once.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  dev_backend::DevBackend backend(options);
  try {
    backend.start();
  } catch (const std::exception& e) {
    std::cerr << "marlune-dev-backend: " << e.what() << "\n";
    return 1;
  }
  // Faults take effect only from here on; requests served between start() and this call run
  // without them.
  backend.setFaults(faults);
  const auto bases = backend.baseUrls();
  // Flushed at once so that a script reading stdout through a pipe sees these lines as soon as the
  // server listens.
  std::cout << "marlune-dev-backend listening on " << backend.origin() << "\n"
            << "  API base URLs: " << bases[0] << ", " << bases[1] << "\n"
            << "  locations: " << backend.catalog().regions().size()
            << ", servers: " << backend.catalog().servers().size() << "\n"
            << std::flush;
  while (!gStop) {
    // 100 * 1000 * 1000 ns is 100 ms, so a signal is noticed within about a tenth of a second.
    // stop() then lets calls in flight finish.
    struct timespec pause {
      0, 100 * 1000 * 1000
    };
    nanosleep(&pause, nullptr);
  }
  backend.stop();
  return 0;
}
