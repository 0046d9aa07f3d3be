/*
 * Turns a connection state, plus for the cards a few shown values, into what the dashboard
 * displays: state and face colours from the colour table of a brightness, the status word, the
 * hint, the duration text and the four statistics items. Every switch treats verifying the same as
 * connecting. Disconnected breaks out of most switches so the return after the switch gives its
 * value. statItems builds the cards by calling statItem once per card in a fixed order, and
 * statItem hands the IP card to ipItem; nothing here keeps state between calls.
 */
#include "app/ui/dashboard/dashboard_rules.h"

namespace ui {

using S = ConnectionStateType;

bool isConnectingShown(ConnectionStateType state) {
  return state == S::connecting || state == S::verifying;
}

bool isBusy(ConnectionStateType state) {
  return isConnectingShown(state) || state == S::reconnecting;
}

// The return after the switch gives the disconnected colour, and also any value outside the listed
// cases.
QColor stateColor(ConnectionStateType state, Brightness brightness) {
  const ColorTable& t = colors(brightness);
  switch (state) {
    case S::connecting:
    case S::verifying:
      return t.stateConnecting;
    case S::connected:
      return t.stateConnected;
    case S::reconnecting:
      return t.stateReconnecting;
    case S::error:
      return t.stateError;
    case S::disconnected:
      break;
  }
  return t.stateDisconnected;
}

// The lambda copies a colour-table face into a ToggleFace field by field, so each state only picks
// which table entry to use.
ToggleFace toggleFace(ConnectionStateType state, bool dark) {
  const ColorTable& t = colors(dark ? Brightness::dark : Brightness::light);
  const auto face = [](const ColorTable::Face& f) { return ToggleFace{f.from, f.to, f.rim}; };
  switch (state) {
    case S::connecting:
    case S::verifying:
      return face(t.faceConnecting);
    case S::connected:
      return face(t.faceConnected);
    case S::reconnecting:
      return face(t.faceReconnecting);
    case S::error:
      return face(t.faceError);
    case S::disconnected:
      break;
  }
  return face(t.faceDisconnected);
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

// A label counts as named only if it is non-empty after trimming and is not "auto" in any letter
// case. For example " Auto " trims to "Auto", so connected shows "Tap to disconnect" rather than
// "Connected via Auto". The trimmed text is what gets appended.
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
      // The error hint ignores the protocol label.
      return QStringLiteral("Resolve the last connection error");
    case S::disconnected:
      break;
  }
  return QStringLiteral("Tap to connect");
}

// Negative input is clamped to 0. Example: 3725 gives 3725/3600 = 1 hour, 125/60 = 2 minutes and
// 3725%60 = 5 seconds, so "01:02:05". Hours are only padded, not capped, so 360000 gives
// "100:00:00".
QString formatDuration(int seconds) {
  const int total = qMax(0, seconds);
  const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return two(total / 3600) + u':' + two(total % 3600 / 60) + u':' + two(total % 60);
}

std::optional<StatToneColors> statToneColors(StatTone tone, Brightness brightness) {
  const ColorTable& t = colors(brightness);
  const auto pair = [](const ColorTable::Tone& c) { return StatToneColors{c.tone, c.tint}; };
  switch (tone) {
    case StatTone::secure:
      return pair(t.toneSecure);
    case StatTone::warning:
      return pair(t.toneWarning);
    case StatTone::danger:
      return pair(t.toneDanger);
    case StatTone::neutral:
      break;
  }
  // Neutral, or any value outside the listed cases, has no tone colours.
  return std::nullopt;
}

namespace {

QString sessionValue(const StatInputs& in) {
  switch (in.state) {
    case S::connected:
      // While connected, 0 or fewer elapsed seconds shows "< 1s" rather than "00:00:00".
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
  // Disconnected and error both show a dash.
  return QStringLiteral("—");
}

StatItem ipItem(const StatInputs& in) {
  // The card is labelled "Public IP" only when disconnected or in error. Every busy state is
  // already labelled "VPN IP". The IP text is shown unchanged in all states.
  const bool exposed = in.state == S::disconnected || in.state == S::error;
  StatItem item{exposed ? QStringLiteral("Public IP") : QStringLiteral("VPN IP"),
                in.ipText,
                QStringLiteral("public"),
                &ColorTable::statIp,
                false,
                {},
                StatTone::neutral};
  // Disconnected keeps the initialiser's "public" icon and neutral tone. The other states swap in
  // an icon and tone.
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

// The braced values follow StatItem's field order: label, value, icon, accent, tappable, chips,
// tone. Only the protocol and DNS cards are tappable, and only DNS carries chips.
StatItem statItem(StatCard card, const StatInputs& in) {
  switch (card) {
    case StatCard::time:
      return {QStringLiteral("Session time"),
              sessionValue(in),
              QStringLiteral("schedule"),
              &ColorTable::statSession,
              false,
              {},
              StatTone::neutral};
    case StatCard::ip:
      return ipItem(in);
    case StatCard::protocol:
      return {QStringLiteral("Protocol"),
              in.protocolLabel,
              QStringLiteral("public"),
              &ColorTable::statProtocol,
              true,
              {},
              StatTone::neutral};
    case StatCard::dns:
      return {QStringLiteral("DNS protection"),
              in.dnsLabel,
              QStringLiteral("dns"),
              &ColorTable::statDns,
              true,
              in.dnsFeatures,
              StatTone::neutral};
  }
  // Reached only for a card value outside the enum; it gives a default StatItem.
  return {};
}

std::vector<StatItem> statItems(const StatInputs& inputs) {
  return {statItem(StatCard::time, inputs), statItem(StatCard::ip, inputs),
          statItem(StatCard::protocol, inputs), statItem(StatCard::dns, inputs)};
}

// Below 190 wide, only these three exact labels are shortened. For example, at width 150 "Public
// IP" becomes "IP", while "VPN IP" and "Protocol" stay as they are.
QString statCardLabel(const QString& label, qreal cardWidth) {
  if (cardWidth >= kStatShortLabelWidth) return label;
  if (label == QLatin1String("Session time")) return QStringLiteral("Session");
  if (label == QLatin1String("Public IP")) return QStringLiteral("IP");
  if (label == QLatin1String("DNS protection")) return QStringLiteral("DNS");
  return label;
}

// For example, width 900 gives 4 cards per row and width 899.5 gives 2.
int statCardsPerRow(qreal width) { return width >= kStatCardsWideWidth ? 4 : 2; }

}  // namespace ui
