// Downloads the help-center document from its one fixed address on the primary API host,
// stores it, and reads back the stored copy. No failover, no identity, no client metadata.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "app/api/help_center/help_center_content.h"
#include "app/api/help_center/help_center_store.h"
#include "app/api/marlune_answer_rule.h"
#include "app/api/marlune_client_metadata.h"
#include "common/errors.h"

namespace platform {
class HttpTransport;
class Timers;
class Worker;
}  // namespace platform

// A failed help-center load; the text is the message.
class HelpCenterException : public Error {
 public:
  using Error::Error;
};

class HelpCenterClient {
 public:
  // The whole download, body included, must finish within this.
  static constexpr std::chrono::milliseconds kRequestLimit{15000};
  // A 2xx whose body is a JSON object: every member of the document has its default, so one
  // without lists is an empty help center, not a failed load.
  static const MarluneAnswerRule kContentAnswer;

  // `http`, `timers` and `worker` must outlive the client and its loads in flight. The document
  // is decoded and read on `worker`, off the main thread.
  HelpCenterClient(MarluneClientMetadata metadata, platform::HttpTransport& http,
                   platform::Timers& timers, platform::Worker& worker, HelpCenterStore store,
                   QUrl contentUri = defaultContentUri());

  // "/help-center/mobile-help-center.en.json" on the scheme, host and port of the built-in
  // primary API base URL.
  static QUrl defaultContentUri();
  // The same path on the host of `primaryBaseUrl`.
  static QUrl contentUriFor(const QUrl& primaryBaseUrl);

  const QUrl& contentUri() const;

  // Fetches, parses and stores the document. A status outside 2xx and a JSON answer that is not
  // an object raise HelpCenterException; transport errors, the time-out (TimeoutError) and a
  // body that is not JSON (FormatError) pass on as raised. The stored copy changes only after
  // a document parsed, and only while the client is open.
  QCoro::Task<HelpCenterContent> load();

  // The stored document, or nothing. A stored document that fails to parse is removed.
  QCoro::Task<std::optional<HelpCenterContent>> cached();

  // Later loads are refused with StateError; a load in flight stores nothing from then on (it
  // still gives its document).
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
