// The user-facing text of a failed backend or native call. It may hold text the backend sent:
// screens show it as plain text.
#pragma once

#include <QString>
#include <exception>

namespace home {

// Native bridge failures give their message; backend answers their JSON "message", "detail",
// "error" fields or first validation error, or their plain body shortened to 240 characters;
// anything else its text form.
QString friendlyApiError(const std::exception& error);
QString friendlyApiError(const std::exception_ptr& error);

}  // namespace home
