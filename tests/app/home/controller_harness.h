// A controller on virtual time for scenario tests: the simulated engine behind the method
// channel, the scripted backend transport, in-memory stores and a scripted protocol prompt,
// with readers for the engine calls, backend requests, states and log lines a test asserts.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"
#include "app/home/home_preference_store.h"
#include "app/home/profile_store.h"
#include "app/home/protocol_prompt.h"
#include "channels/channel_registry.h"
#include "common/errors.h"
#include "host/simulated_vpn_engine.h"
#include "platform/system_info.h"
#include "support/fake_http_transport.h"
#include "support/fake_platform.h"
#include "support/memory_stores.h"
#include "support/virtual_time.h"
#include "vpn_platform/method_channel_vpn_platform.h"

namespace home_testing {

class FakeSystemInfo final : public platform::SystemInfo {
 public:
  platform::SystemFacts facts() const override { return {}; }
};

// Answers the dialog with the queued answers (none when empty), or raises when told to.
class ScriptedProtocolPrompt final : public home::ProtocolPrompt {
 public:
  QCoro::Task<std::optional<QString>> chooseProtocol(home::ProtocolSheetRequest) override {
    ++sheets;
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> confirmUnavailableProtocol(
      home::UnavailableProtocolRequest) override {
    ++dialogs;
    if (failure) throw StateError(*failure);
    if (answers.empty()) co_return std::nullopt;
    const auto answer = answers.front();
    answers.pop_front();
    co_return answer;
  }

  std::deque<std::optional<home::UnavailableProtocolAction>> answers;
  std::optional<QString> failure;
  int sheets = 0;
  int dialogs = 0;
};

// Records the connection state after every connection change, repeats collapsed.
class StateRecorder {
 public:
  explicit StateRecorder(HomePageState& page) {
    QObject::connect(&page, &HomePageState::connectionChanged, &page, [this, &page] {
      const auto shown = page.displayConnectionState();
      if (states.empty() || states.back() != shown) states.push_back(shown);
    });
  }
  std::vector<ConnectionStateType> states;
};

}  // namespace home_testing

using home_testing::FakeSystemInfo;
using home_testing::ScriptedProtocolPrompt;
