// Judging an answer by its endpoint's rule.
#include "app/api/marlune_answer_rule.h"

#include "common/json.h"

namespace {

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The body as JSON, or nothing when it is not JSON.
std::optional<Json> decoded(const QString& body) {
  // A throwaway 200 response with no URL reuses the response's own JSON decoding. A FormatError
  // becomes nothing here instead of propagating.
  try {
    return MarluneApiResponse(200, body, QUrl()).json();
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

// A blank body passes only under emptyOrObject; otherwise the body must decode to an object that
// satisfies `holds` when one is set.
bool MarluneAnswerRule::accepts(int status, const QString& text) const {
  if (!isSuccessStatus(status)) return false;
  if (body == Body::any) return true;
  if (text.trimmed().isEmpty()) return body == Body::emptyOrObject;
  const std::optional<Json> answer = decoded(text);
  return answer && answer->is_object() && (!holds || holds(*answer));
}

// Unlike accepts, this throws FormatError carrying the rule's refusal text. A blank body yields an
// empty object except under Body::record, which refuses it.
Json MarluneAnswerRule::read(const MarluneApiResponse& response) const {
  const auto refuse = [this] { return FormatError(QString::fromUtf8(refusal)); };
  if (!isSuccessStatus(response.statusCode())) throw refuse();
  if (body == Body::any || response.body().trimmed().isEmpty()) {
    if (body == Body::record) throw refuse();
    return Json::object();
  }
  Json answer = response.json();
  if (!answer.is_object() || (holds && !holds(answer))) throw refuse();
  return answer;
}
