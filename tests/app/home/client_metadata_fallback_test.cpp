// The request metadata used when the installation's facts cannot be read.
#include "app/home/client_metadata_fallback.h"

#include <gtest/gtest.h>

// The fallback metadata mixes fixed package values (client, version, build, platform, ABI, build
// mode) with facts read from the running machine.
TEST(ClientMetadataFallbackTest, FixedPackageValuesAndThisMachinesFacts) {
  const MarluneClientMetadata metadata = home::fallbackClientMetadata();
  EXPECT_EQ(metadata.client(), QStringLiteral("MarluneVPN"));
  EXPECT_EQ(metadata.packageName(), home::kFallbackPackageName);
  EXPECT_EQ(metadata.appVersion(), QStringLiteral("1.0.0"));
  EXPECT_EQ(metadata.appBuild(), QStringLiteral("1"));
  EXPECT_EQ(metadata.platform(), QStringLiteral("windows"));
  EXPECT_EQ(metadata.cpuAbi(), QStringLiteral("unknown"));
  EXPECT_EQ(metadata.buildMode(), QStringLiteral("release"));
  // The machine's facts can't be pinned, so only their shape is checked: a runtime version that is
  // non-empty and has no spaces, and at least one processor.
  EXPECT_FALSE(metadata.runtimeVersion().contains(u' '));
  EXPECT_FALSE(metadata.runtimeVersion().isEmpty());
  EXPECT_GE(metadata.processors(), 1);
}
