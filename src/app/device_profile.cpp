/*
 * Answers from the forced value when given, and false otherwise.
 */
#include "app/device_profile.h"

QCoro::Task<bool> DeviceProfile::isTelevision() const { co_return forced_.value_or(false); }
