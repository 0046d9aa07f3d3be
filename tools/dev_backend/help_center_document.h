// The help-center document served at "/help-center/mobile-help-center.en.json".
#pragma once

#include "catalog.h"

namespace dev_backend {

Json helpCenterDocument();

}  // namespace dev_backend
