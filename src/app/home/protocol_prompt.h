// The protocol sheet and the "Protocol unavailable" dialog as the controller sees them: a seam
// that answers later, so the controller runs headless and never spins a nested event loop. The
// screens implement it with their widgets; tests script it. The fixed texts live here so the
// dashboard's sheet and the settings screen's show the same words.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "app/home/protocol_options.h"

namespace home {

// The dialog's answers; Cancel and dismissing give none.
enum class UnavailableProtocolAction { useAuto, chooseProtocol };

// What the sheet shows: the Auto row, then one row per option in order.
struct ProtocolSheetRequest {
  ProtocolPreferenceOptions options;
  // "auto" or the key of the selected option.
  QString selectedKey;
};

// What the dialog shows: Cancel, "Choose another" (only when the location offers any option),
// and "Use Auto", which has the initial focus.
struct UnavailableProtocolRequest {
  bool offerChooseAnother = false;
};

class ProtocolPrompt {
 public:
  virtual ~ProtocolPrompt() = default;
  // "auto", the key of the tapped option, or none when the sheet was dismissed.
  virtual QCoro::Task<std::optional<QString>> chooseProtocol(ProtocolSheetRequest request) = 0;
  virtual QCoro::Task<std::optional<UnavailableProtocolAction>> confirmUnavailableProtocol(
      UnavailableProtocolRequest request) = 0;
};

// The sheet's texts.
inline const QString kProtocolSheetTitle = QStringLiteral("Protocol");
inline const QString kProtocolSheetSubtitle =
    QStringLiteral("Choose the protocol preference for new sessions.");
inline const QString kAutoProtocolTitle = QStringLiteral("Auto");
inline const QString kAutoProtocolSubtitle = QStringLiteral("Let Marlune choose the best option");
inline const QString kProtocolsNotLoaded = QStringLiteral("Backend protocols are not loaded yet.");

// The dialog's texts.
inline const QString kProtocolUnavailableTitle = QStringLiteral("Protocol unavailable");
inline const QString kProtocolUnavailableContent =
    QStringLiteral("This protocol is not available for this location. Use Auto protocol instead?");
inline const QString kCancelButton = QStringLiteral("Cancel");
inline const QString kChooseAnotherButton = QStringLiteral("Choose another");
inline const QString kUseAutoButton = QStringLiteral("Use Auto");

// Below a long list: "7 protocols loaded"; none for six options or fewer.
std::optional<QString> protocolsLoadedLine(int optionCount);

}  // namespace home
