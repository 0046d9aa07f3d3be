// The control plane's endpoints: for each one the method, the path, the identity and idempotency
// headers, the request body field by field and how the answer is read. Holds no state and makes
// no decisions; ControlPlaneService owns the one instance and decides identities and retries.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

#include "app/api/control_plane/types.h"
#include "app/api/marlune_answer_rule.h"
#include "app/api/marlune_api_identity.h"
#include "app/api/marlune_api_response.h"
#include "app/api/marlune_client_metadata.h"
#include "common/json_fwd.h"
#include "common/log_sink.h"

class MarluneApiClient;

namespace platform {
class Clock;
class SystemInfo;
}  // namespace platform

class ControlPlaneClient {
 public:
  // The client type this application reports inside "client_metadata" of an issue request.
  static constexpr char kClientSource[] = "marlune-desktop";

  // What a success answer of each endpoint must hold; an answer that does not fails the call
  // with FormatError.
  static const MarluneAnswerRule kBootstrapConfigAnswer;
  static const MarluneAnswerRule kGuestBootstrapAnswer;
  static const MarluneAnswerRule kAccessSummaryAnswer;
  static const MarluneAnswerRule kIssueAnswer;
  static const MarluneAnswerRule kNodePrepareAnswer;
  static const MarluneAnswerRule kVisitorAnswer;
  static const MarluneAnswerRule kEventAnswer;

  // A summary holds the catalog's lists: at least one of "regions", "servers" and "protocols"
  // (in "data" when that is an object) as a list, bare or as an object's "data", and none of
  // them of another kind. Anything else (an error object, a status word, a message) carries no
  // catalog, and taking it would replace the stored one with nothing. Pure, so it can run
  // wherever the summary is read.
  static bool holdsAccessSummary(const Json& answer);
  // A bootstrap configuration holds an "api" object; without one there is nothing to adopt.
  static bool holdsBootstrapConfig(const Json& answer);

  // Everything given must outlive the client and its calls in flight. The clock stamps
  // idempotency keys and event times; the system facts give the time-zone name. The log sink
  // hears only of node-prepare URLs that are refused.
  ControlPlaneClient(MarluneApiClient& api, MarluneClientMetadata metadata,
                     const platform::Clock& clock, const platform::SystemInfo& systemInfo,
                     LogSink log = {});

  // GET "/client/bootstrap-config" without identity: the answer object.
  QCoro::Task<Json> bootstrapConfig();
  // POST "/guest/bootstrap" with an idempotency key and no identity. A missing token gives a
  // credential with an empty token, which is never usable.
  QCoro::Task<GuestBootstrap> bootstrapGuest(QString installationId);
  // GET "/access/summary" with the identity's headers: the answer object.
  QCoro::Task<Json> accessSummary(MarluneApiIdentity identity);
  // The same answer undecoded: a real service's summary is decoded off the main thread.
  QCoro::Task<MarluneApiResponse> accessSummaryAnswer(MarluneApiIdentity identity);
  // POST "/connection-profiles": the selection's keys in their order, then "client_metadata",
  // "server_side_node_prepare" and the preferences and features when they are not empty.
  QCoro::Task<Json> issueProfile(MarluneApiIdentity identity, Json selection,
                                 Json clientPreferences, Json features);
  // The node-prepare step an issue answer asks for: its result, an empty object when the answer
  // asks for none. The authorization token in the body is the only credential sent. Raises
  // ControlPlaneException when the URL or the token is missing, or when an absolute URL is not
  // one the base-URL rule accepts.
  QCoro::Task<Json> prepareNode(Json issueAnswer, std::optional<QString> clientPublicKey);
  // GET "/network/visitor" on `baseUri` alone over a fresh connection: the answer object.
  QCoro::Task<Json> visitor(QUrl baseUri, std::optional<MarluneApiIdentity> identity);
  // POST "/connection-sessions/{profile id}/events"; the profile id is one path segment. The
  // answer is ignored.
  QCoro::Task<> event(MarluneApiIdentity identity, QString profileId, QString eventType,
                      std::optional<QString> failureReason,
                      std::optional<std::int64_t> durationSeconds, Json metadata);

 private:
  MarluneApiClient& api_;
  MarluneClientMetadata metadata_;
  const platform::Clock& clock_;
  const platform::SystemInfo& systemInfo_;
  LogSink log_;
};
