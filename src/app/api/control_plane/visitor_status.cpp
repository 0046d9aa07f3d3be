// Reads the backend's view of the caller's network.
#include "app/api/control_plane/visitor_status.h"

#include "app/api/control_plane/json.h"

VisitorNetworkStatus::VisitorNetworkStatus(bool isBehindMarlune, std::optional<QString> visitorIp)
    : isBehindMarlune_(isBehindMarlune), visitorIp_(std::move(visitorIp)) {}

VisitorNetworkStatus VisitorNetworkStatus::fromJson(const Json& object) {
  // A text "true" or a 1 is not trusted here: the verification step decides on this flag.
  const Json& flag = control_plane::field(object, "is_behind_marlune");
  const bool behind = flag.is_boolean() && flag.get<bool>();
  auto ip = control_plane::readString(object, "visitor_ip");
  if (!ip) ip = control_plane::readString(object, "user_ip");
  return VisitorNetworkStatus(behind, std::move(ip));
}
