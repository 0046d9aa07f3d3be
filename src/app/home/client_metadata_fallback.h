// The request metadata used when the real facts of this installation cannot be collected, so a
// backend call never fails for want of its headers.
#pragma once

#include "app/api/marlune_client_metadata.h"

namespace home {

// The package identifier reported when the package information cannot be read.
inline const QString kFallbackPackageName = QStringLiteral("org.marlunevpn.app");

// Fixed values for the package, with this machine's operating-system version, locale, runtime
// version and processor count read directly.
MarluneClientMetadata fallbackClientMetadata();

}  // namespace home
