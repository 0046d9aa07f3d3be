// One assertion shared by the tests of the stored catalog: two catalogs hold the same profiles,
// protocols, DNS profiles, policy, account label and recommendation.
#pragma once

#include <gtest/gtest.h>

#include "app/api/control_plane/types.h"

inline void expectSameCatalog(const ControlPlaneCatalog& got, const ControlPlaneCatalog& want) {
  EXPECT_EQ(got.profiles(), want.profiles());
  ASSERT_EQ(got.protocols().size(), want.protocols().size());
  for (std::size_t i = 0; i < want.protocols().size(); ++i) {
    const ControlPlaneProtocol& a = got.protocols()[i];
    const ControlPlaneProtocol& b = want.protocols()[i];
    SCOPED_TRACE(b.name().toStdString());
    EXPECT_EQ(a.protocol(), b.protocol());
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.slug(), b.slug());
    EXPECT_EQ(a.protocolType(), b.protocolType());
    EXPECT_EQ(a.configFormat(), b.configFormat());
    EXPECT_EQ(a.category(), b.category());
    EXPECT_EQ(a.description(), b.description());
    EXPECT_EQ(a.access().raw(), b.access().raw());
  }
  ASSERT_EQ(got.dnsProfiles().size(), want.dnsProfiles().size());
  for (std::size_t i = 0; i < want.dnsProfiles().size(); ++i) {
    EXPECT_EQ(got.dnsProfiles()[i].name(), want.dnsProfiles()[i].name());
    EXPECT_EQ(got.dnsProfiles()[i].slug(), want.dnsProfiles()[i].slug());
    EXPECT_EQ(got.dnsProfiles()[i].features(), want.dnsProfiles()[i].features());
  }
  EXPECT_EQ(got.securityPolicy(), want.securityPolicy());
  EXPECT_EQ(got.accountLabel(), want.accountLabel());
  EXPECT_EQ(got.connectionRecommendation(), want.connectionRecommendation());
  EXPECT_EQ(got.recommendedServerId(), want.recommendedServerId());
  EXPECT_EQ(got.isStale(), want.isStale());
}
