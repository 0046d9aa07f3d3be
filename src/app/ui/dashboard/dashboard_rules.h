// What the dashboard shows for a connection state, as functions of values: the status word and
// hint, the face and state colours, the four statistics cards and their grid, the duration
// text. The widgets only paint what these give.
#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include "app/home/dns_protection_rules.h"
#include "app/home/home_state_models.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// Verifying looks like connecting everywhere on screen.
bool isConnectingShown(ConnectionStateType state);
// Connecting, verifying or reconnecting.
bool isBusy(ConnectionStateType state);

// The state colours read the same in both brightnesses.
QColor stateColor(ConnectionStateType state, Brightness brightness = Brightness::light);

struct ToggleFace {
  QColor from;
  QColor to;
  // None: the theme's border colour.
  std::optional<QColor> rim;
};
ToggleFace toggleFace(ConnectionStateType state, bool dark);

QString connectionStatusWord(ConnectionStateType state);
QString connectionHint(ConnectionStateType state, const QString& protocolLabel);

// hh:mm:ss, hours not capped.
QString formatDuration(int seconds);

enum class StatTone { neutral, danger, warning, secure };

struct StatToneColors {
  QColor tone;
  QColor tint;
};
// None for neutral.
std::optional<StatToneColors> statToneColors(StatTone tone,
                                             Brightness brightness = Brightness::light);

struct StatItem {
  QString label;
  QString value;
  QString icon;
  // The colour-table role of the icon on a neutral card.
  QColor ColorTable::*accent = &ColorTable::statIp;
  bool tappable = false;
  std::vector<home::DnsFeatureStatus> chips;
  StatTone tone = StatTone::neutral;
  bool operator==(const StatItem&) const = default;
};

enum class StatCard { time, ip, protocol, dns };

struct StatInputs {
  ConnectionStateType state = ConnectionStateType::disconnected;
  int elapsedSeconds = 0;
  QString ipText;
  QString protocolLabel;
  QString dnsLabel;
  std::vector<home::DnsFeatureStatus> dnsFeatures;
};

// Session time, IP, protocol, DNS, in that order.
std::vector<StatItem> statItems(const StatInputs& inputs);
StatItem statItem(StatCard card, const StatInputs& inputs);

// Cards narrower than this show the short label.
constexpr int kStatShortLabelWidth = 190;
QString statCardLabel(const QString& label, qreal cardWidth);

// Four in a row from this width, else two.
constexpr qreal kStatCardsWideWidth = 900;
int statCardsPerRow(qreal width);

}  // namespace ui
