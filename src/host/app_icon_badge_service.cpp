// Answers the app-icon badge channel: checks the state it is sent, keeps it and logs it.
#include "host/app_icon_badge_service.h"

#include "common/errors.h"
#include "common/json.h"

namespace host {

namespace {

// The same name is used to register and to clear the handler, and it is named in the error for an
// unknown method.
const QString kChannel = QStringLiteral("org.marlunevpn.app_icon_badge");

}  // namespace

AppIconBadgeService::AppIconBadgeService(channels::ChannelRegistry& registry, LogSink log)
    : registry_(registry), log_(std::move(log)) {
  // The handler holds a raw this; the destructor clears it, so the registry stops calling into a
  // service that is gone.
  registry_.setMethodHandler(kChannel, [this](QString method, Json arguments) {
    return dispatch(this, std::move(method), std::move(arguments));
  });
}

// Answers at once: nothing is awaited, so the service cannot go away mid-call.
QCoro::Task<Json> AppIconBadgeService::dispatch(AppIconBadgeService* service, QString method,
                                                Json arguments) {
  // Only one method is served; any other name raises MissingHandlerError for this channel.
  if (method != u"setConnectionBadge") throw MissingHandlerError(method, kChannel);
  co_return service->setConnectionBadge(arguments);
}

AppIconBadgeService::~AppIconBadgeService() { registry_.setMethodHandler(kChannel, {}); }

Json AppIconBadgeService::setConnectionBadge(const Json& arguments) {
  const auto state = arguments.is_object() ? arguments.find("state") : arguments.end();
  // Passes only for a map whose "state" is one of the three strings: {"state":"connecting"}
  // passes, while {"state":1}, a list or a missing key raises invalid_arguments.
  const bool known = arguments.is_object() && state != arguments.end() && state->is_string() &&
                     (*state == "connected" || *state == "connecting" || *state == "clear");
  if (!known) {
    throw PlatformError(QStringLiteral("invalid_arguments"),
                        QStringLiteral("setConnectionBadge needs \"state\": connected, "
                                       "connecting or clear."));
  }
  // State and count change only after the check, so a rejected message leaves both as they were.
  state_ = state->get<QString>();
  ++updates_;
  common::log(log_, common::kDebug, QStringLiteral("App-icon badge: %1").arg(state_));
  // The listener runs after the state is stored, so badgeState() inside it already gives the new
  // value; repeats reach it too.
  if (listener_) listener_(state_);
  return Json();
}

}  // namespace host
