// What a success answer of one endpoint must hold, stated once beside the endpoint's reader: a
// 2xx status (the transport follows no redirect, so a 3xx delivered nothing) and a body of the
// endpoint's kind. Anything else fails the call whatever its status, so a captive portal, a
// proxy's page or a half-deployed backend is never taken for a done request.
#pragma once

#include <QString>

#include "app/api/marlune_api_response.h"
#include "common/json_fwd.h"

struct MarluneAnswerRule {
  enum class Body {
    // Not read: any body, an empty or a non-JSON one included.
    any,
    // Empty, or a JSON object that `holds` (when given) takes.
    emptyOrObject,
    // A JSON object that `holds` (when given) takes: the record the endpoint returns.
    record,
  };

  // The text of the FormatError an answer that is not a success raises ("The sign-in answer
  // carried no account token."); a body that is not JSON raises the decoder's own.
  const char* refusal;
  Body body;
  // The decoded answer holds what the endpoint's result needs; null takes any object.
  bool (*holds)(const Json& answer) = nullptr;

  // Whether an answer with this status and body is a success. Pure.
  bool accepts(int status, const QString& body) const;
  // The body decoded (an empty object for an allowed empty or unread body); FormatError when the
  // answer is not a success answer.
  Json read(const MarluneApiResponse& response) const;
};
