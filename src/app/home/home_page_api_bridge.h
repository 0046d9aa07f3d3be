// The controller's runners for single backend actions: a fresh API client (or account service)
// per action, closed however the action ends. Included by the units that run such actions.
#pragma once

#include "app/api/account/account_service.h"
#include "app/api/account/account_store.h"
#include "app/api/control_plane/store.h"
#include "app/api/marlune_api_client.h"
#include "app/home/home_page.h"

namespace home::detail {

// Closes the client when the action's frame ends, returned, raised or abandoned.
class ApiClientCloser {
 public:
  explicit ApiClientCloser(MarluneApiClient& client) : client_(client) {}
  ~ApiClientCloser() { client_.close(); }
  ApiClientCloser(const ApiClientCloser&) = delete;
  ApiClientCloser& operator=(const ApiClientCloser&) = delete;

 private:
  MarluneApiClient& client_;
};

}  // namespace home::detail

template <class T>
QCoro::Task<T> HomePageState::withApiClient(ApiClientAction<T> action) {
  const auto scope = operationScope();
  const MarluneClientMetadata metadata = co_await scope(safeClientMetadata());
  ControlPlaneStore store = controlPlaneStore();
  MarluneApiConfig config = co_await scope(apiConfigFromStore(store));
  MarluneApiClient client(std::move(config), logSink(), metadata, seams_.backend.http);
  const home::detail::ApiClientCloser closer(client);
  if constexpr (std::is_void_v<T>) {
    co_await action(client, store, metadata);
  } else {
    co_return co_await action(client, store, metadata);
  }
}

template <class T>
QCoro::Task<T> HomePageState::withAccountService(AccountServiceAction<T> action) {
  return withApiClient<T>(
      std::bind_front(&HomePageState::runWithAccountService<T>, this, std::move(action)));
}

template <class T>
QCoro::Task<T> HomePageState::runWithAccountService(AccountServiceAction<T> action,
                                                    MarluneApiClient& client,
                                                    ControlPlaneStore& store,
                                                    MarluneClientMetadata metadata) {
  AccountService service(client, store,
                         AccountStore(seams_.backend.secureStore, seams_.backend.preferences),
                         seams_.clock, seams_.backend.systemInfo);
  if constexpr (std::is_void_v<T>) {
    co_await action(service, std::move(metadata));
  } else {
    co_return co_await action(service, std::move(metadata));
  }
}
