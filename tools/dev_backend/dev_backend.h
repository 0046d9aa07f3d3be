// A runnable stand-in for the Marlune service on one machine: the API under two base paths of
// one loopback server (so failover can be shown), the tunnel nodes' handshake, the help-center
// document, a public-IP echo and the speed-test paths. Tests start it on an ephemeral port and
// read back what it received; the program marlune-dev-backend wraps it for the demo.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"

namespace dev_backend {

struct Options {
  int port = 0;            // 0: any free port (read it back from start())
  std::uint64_t seed = 1;  // the catalog's seed
  std::string stateFile;   // empty: state in memory only
  int servers = 0;         // the catalog's server count; 0: one to three per location
};

// Switches for tests and demos; all off by default.
struct Faults {
  // Handshakes with nodes of this location (region slug) are refused, so its tunnels never verify.
  std::string refusingLocation;
  // Every API request under base path number N (0 or 1) answers 503; -1 for none.
  int unavailableBase = -1;
  // Every API answer waits this long first.
  std::chrono::milliseconds slowAnswers{0};
};

class DevBackend {
 public:
  explicit DevBackend(Options options);
  ~DevBackend();  // stops the server
  DevBackend(const DevBackend&) = delete;
  DevBackend& operator=(const DevBackend&) = delete;

  // Listens on 127.0.0.1 and serves from a thread of its own. Returns the port; throws
  // std::runtime_error when the port cannot be bound or the state file cannot be read.
  int start();
  // Stops serving; calls in flight finish first. Safe to call twice.
  void stop();

  int port() const;
  std::string origin() const;                 // "http://127.0.0.1:<port>"
  std::vector<std::string> baseUrls() const;  // the two API base URLs, primary first
  std::string echoUrl() const;                // the public-IP echo
  // The same for a backend at `origin` (one that runs in another process).
  static std::vector<std::string> baseUrlsAt(const std::string& origin);
  static std::string echoUrlAt(const std::string& origin);

  void setFaults(Faults faults);
  Faults faults() const;

  const Catalog& catalog() const;
  // The visitor address of a device with no verified tunnel.
  static const char* homeAddress();

  // What arrived, for tests: session events ({"profile_id", "event_type", "body"}), issue
  // reports ({"id", "body", "identity"}) and the tunnels whose handshake was accepted and that
  // are still up ({"profile_id", "installation_id", "exit_ip"}).
  Json events() const;
  Json issueReports() const;
  Json tunnels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dev_backend
