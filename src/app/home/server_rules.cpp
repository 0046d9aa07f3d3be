// Location list rules over values.
#include "app/home/server_rules.h"

#include <algorithm>

#include "app/api/control_plane/profile_tags.h"

namespace home {
namespace {

namespace tags = profile_tags;

bool isExactServerProfile(const VpnProfile& profile) {
  static const QString kServerKind = tags::tag(tags::kLocationKind, tags::kLocationKindServer);
  return profile.tags().contains(kServerKind);
}

}  // namespace

bool canConnectProfile(const VpnProfile& profile) {
  return profile.hasConfig() || profile.tags().contains(tags::kBackend);
}

int catalogExactNodeCount(const ControlPlaneCatalog& catalog) {
  return static_cast<int>(
      std::count_if(catalog.profiles().begin(), catalog.profiles().end(), isExactServerProfile));
}

int catalogLocationCount(const ControlPlaneCatalog& catalog) {
  return static_cast<int>(catalog.profiles().size()) - catalogExactNodeCount(catalog);
}

QString catalogSummaryLabel(const ControlPlaneCatalog& catalog) {
  QString label = QString::number(catalogLocationCount(catalog)) + QStringLiteral(" locations");
  if (const int exact = catalogExactNodeCount(catalog); exact != 0) {
    label += QStringLiteral(", %1 exact nodes").arg(exact);
  }
  return label + QStringLiteral(", %1 protocols").arg(catalog.protocols().size());
}

}  // namespace home
