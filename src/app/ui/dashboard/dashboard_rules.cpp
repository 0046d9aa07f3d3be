#include "app/ui/dashboard/dashboard_rules.h"

namespace ui {

using S = ConnectionStateType;

bool isConnectingShown(ConnectionStateType state) {
  return state == S::connecting || state == S::verifying;
}

bool isBusy(ConnectionStateType state) {
  return isConnectingShown(state) || state == S::reconnecting;
}

QColor stateColor(ConnectionStateType state) {
  switch (state) {
    case S::connecting:
    case S::verifying:
      return QColor(0xF59E0B);
    case S::connected:
      return QColor(0x10B981);
    case S::reconnecting:
      return QColor(0x38BDF8);
    case S::error:
      return QColor(0xEF4444);
    case S::disconnected:
      break;
  }
  return QColor(0x94A3B8);
}

ToggleFace toggleFace(ConnectionStateType state, bool dark) {
  switch (state) {
    case S::connecting:
    case S::verifying:
      return {QColor(0xF59E0B), QColor(0xF97316), QColor(0xFCD34D)};
    case S::connected:
      return {QColor(0x10B981), QColor(0x0F766E), QColor(0x6EE7B7)};
    case S::reconnecting:
      return {QColor(0x38BDF8), QColor(0x0EA5E9), QColor(0x7DD3FC)};
    case S::error:
      return {QColor(0xEF4444), QColor(0xB91C1C), QColor(0xFCA5A5)};
    case S::disconnected:
      break;
  }
  return dark ? ToggleFace{QColor(0x1A2430), QColor(0x0C141D), std::nullopt}
              : ToggleFace{QColor(0xE8F1F6), QColor(Qt::white), std::nullopt};
}

QString connectionStatusWord(ConnectionStateType state) {
  switch (state) {
    case S::connecting:
    case S::verifying:
      return QStringLiteral("CONNECTING");
    case S::connected:
      return QStringLiteral("PROTECTED");
    case S::reconnecting:
      return QStringLiteral("RECONNECTING");
    case S::error:
      return QStringLiteral("ACTION NEEDED");
    case S::disconnected:
      break;
  }
  return QStringLiteral("UNPROTECTED");
}

QString connectionHint(ConnectionStateType state, const QString& protocolLabel) {
  const QString p = protocolLabel.trimmed();
  const bool named = !p.isEmpty() && p.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0;
  switch (state) {
    case S::connected:
      return named ? QStringLiteral("Connected via ") + p : QStringLiteral("Tap to disconnect");
    case S::connecting:
    case S::verifying:
      return named ? QStringLiteral("Connecting via ") + p + QStringLiteral(" · tap to cancel")
                   : QStringLiteral("Tap to cancel");
    case S::reconnecting:
      return named ? QStringLiteral("Reconnecting via ") + p + QStringLiteral(" · tap to cancel")
                   : QStringLiteral("Reconnecting · tap to cancel");
    case S::error:
      return QStringLiteral("Resolve the last connection error");
    case S::disconnected:
      break;
  }
  return QStringLiteral("Tap to connect");
}

QString formatDuration(int seconds) {
  const int total = qMax(0, seconds);
  const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return two(total / 3600) + u':' + two(total % 3600 / 60) + u':' + two(total % 60);
}

std::optional<StatToneColors> statToneColors(StatTone tone) {
  switch (tone) {
    case StatTone::secure:
      return StatToneColors{QColor(0x059669), QColor(0xECFDF5)};
    case StatTone::warning:
      return StatToneColors{QColor(0xD97706), QColor(0xFFFBEB)};
    case StatTone::danger:
      return StatToneColors{QColor(0xDC2626), QColor(0xFFF1F2)};
    case StatTone::neutral:
      break;
  }
  return std::nullopt;
}

namespace {

QString sessionValue(const StatInputs& in) {
  switch (in.state) {
    case S::connected:
      return in.elapsedSeconds > 0 ? formatDuration(in.elapsedSeconds) : QStringLiteral("< 1s");
    case S::connecting:
    case S::verifying:
      return QStringLiteral("Starting…");
    case S::reconnecting:
      return QStringLiteral("Reconnecting…");
    case S::disconnected:
    case S::error:
      break;
  }
  return QStringLiteral("—");
}

StatItem ipItem(const StatInputs& in) {
  const bool exposed = in.state == S::disconnected || in.state == S::error;
  StatItem item{exposed ? QStringLiteral("Public IP") : QStringLiteral("VPN IP"),
                in.ipText,
                QStringLiteral("public"),
                QColor(0x64748B),
                false,
                {},
                StatTone::neutral};
  switch (in.state) {
    case S::connecting:
    case S::verifying:
    case S::reconnecting:
      item.icon = QStringLiteral("shield_outline");
      item.tone = StatTone::warning;
      break;
    case S::connected:
      item.icon = QStringLiteral("verified_user");
      item.tone = StatTone::secure;
      break;
    case S::error:
      item.icon = QStringLiteral("warning");
      item.tone = StatTone::danger;
      break;
    case S::disconnected:
      break;
  }
  return item;
}

}  // namespace

StatItem statItem(StatCard card, const StatInputs& in) {
  switch (card) {
    case StatCard::time:
      return {QStringLiteral("Session time"),
              sessionValue(in),
              QStringLiteral("schedule"),
              QColor(0x0F766E),
              false,
              {},
              StatTone::neutral};
    case StatCard::ip:
      return ipItem(in);
    case StatCard::protocol:
      return {QStringLiteral("Protocol"),
              in.protocolLabel,
              QStringLiteral("public"),
              QColor(0x0EA5E9),
              true,
              {},
              StatTone::neutral};
    case StatCard::dns:
      return {QStringLiteral("DNS protection"),
              in.dnsLabel,
              QStringLiteral("dns"),
              QColor(0x10B981),
              true,
              in.dnsFeatures,
              StatTone::neutral};
  }
  return {};
}

std::vector<StatItem> statItems(const StatInputs& inputs) {
  return {statItem(StatCard::time, inputs), statItem(StatCard::ip, inputs),
          statItem(StatCard::protocol, inputs), statItem(StatCard::dns, inputs)};
}

QString statCardLabel(const QString& label, qreal cardWidth) {
  if (cardWidth >= kStatShortLabelWidth) return label;
  if (label == QLatin1String("Session time")) return QStringLiteral("Session");
  if (label == QLatin1String("Public IP")) return QStringLiteral("IP");
  if (label == QLatin1String("DNS protection")) return QStringLiteral("DNS");
  return label;
}

int statCardsPerRow(qreal width) { return width >= kStatCardsWideWidth ? 4 : 2; }

}  // namespace ui
