// Systems whose facts a test fixes, so the metadata a client sends is known.
#pragma once

#include "platform/system_info.h"

namespace testing_support {

// A system that reports nothing: every fact falls back to the client's defaults.
class EmptySystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override { return {}; }
};

// A system in Berlin's time zone and nothing else.
class BerlinSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override {
    platform::SystemFacts f;
    f.timeZoneName = QStringLiteral("Europe/Berlin");
    return f;
  }
};

}  // namespace testing_support
