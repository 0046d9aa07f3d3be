// What the backend saw of the caller: whether the request came through the VPN, and from where.
#pragma once

#include <QString>
#include <optional>

#include "common/json_fwd.h"

class VisitorNetworkStatus {
 public:
  VisitorNetworkStatus(bool isBehindMarlune, std::optional<QString> visitorIp);

  // Reads the data object of a /network/visitor answer. Only the JSON boolean true counts as
  // behind the VPN; the address is "visitor_ip", else "user_ip".
  static VisitorNetworkStatus fromJson(const Json& object);

  bool isBehindMarlune() const { return isBehindMarlune_; }
  const std::optional<QString>& visitorIp() const { return visitorIp_; }

 private:
  bool isBehindMarlune_;
  std::optional<QString> visitorIp_;
};
