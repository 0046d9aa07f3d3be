// User-facing error texts: native bridge failures, other errors, and backend answers by the
// shape of their body.
#include "app/home/friendly_api_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/api/control_plane/types.h"
#include "app/api/marlune_api_response.h"
#include "common/errors.h"

using home::friendlyApiError;

namespace {

// The 422 default status is what shows in the "Request failed (422)." fallback. The URL only fills
// the response.
QString fromBody(const QString& body, int status = 422) {
  return friendlyApiError(MarluneApiException(
      MarluneApiResponse(status, body, QUrl("https://api.example/api/v1/auth/login"))));
}

}  // namespace

TEST(FriendlyApiErrorTest, BackendBodies) {
  struct Case {
    const char* name;
    QString body;
    QString text;
  };
  // Precedence: message (trimmed), then detail when message is blank, then error.message,
  // error.detail, a validation error from errors, and error.code last. A validation error keeps
  // its spaces. An error given as a plain string, or any body that is not an object, falls back to
  // the status text.
  const Case cases[] = {
      {"message", R"({"message":" Invalid credentials ","detail":"d"})", "Invalid credentials"},
      {"blank message, detail", R"({"message":"  ","detail":"Email taken"})", "Email taken"},
      {"numeric message", R"({"message":42})", "42"},
      {"error.message", R"({"error":{"message":"Token expired","code":"expired"}})",
       "Token expired"},
      {"error.detail", R"({"error":{"detail":"Too many devices"}})", "Too many devices"},
      {"first validation error, untrimmed",
       R"({"errors":{"email":[],"password":["  ", "x"],"name":[" Name is required "]}})",
       " Name is required "},
      {"validation error as text", R"({"errors":{"email":"Email is invalid"}})",
       "Email is invalid"},
      {"validation list of non-texts", R"({"errors":{"email":[1]},"error":{"code":"invalid"}})",
       "invalid"},
      {"error.code last", R"({"error":{"code":"rate_limited"}})", "rate_limited"},
      {"error as text is ignored", R"({"error":"bad things"})", "Request failed (422)."},
      {"other JSON object", R"({"status":"failed"})", "Request failed (422)."},
      {"JSON list", R"(["Invalid credentials"])", "Request failed (422)."},
      {"JSON text", R"("Invalid credentials")", "Request failed (422)."},
      {"JSON number", "500", "Request failed (422)."},
      {"blank body", " \n ", "Request failed (422)."},
      {"plain text, white space folded", "  Bad\n\tGateway   from  proxy ",
       "Bad Gateway from proxy"},
      {"plain text of 240 characters", QString(240, u'x'), QString(240, u'x')},
      {"plain text of 300 characters", QString(300, u'y'),
       QString(240, u'y') + QStringLiteral("...")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fromBody(c.body), c.text);
  }
}

TEST(FriendlyApiErrorTest, LongPlainTextIsCutByCharacters) {
  // 300 characters outside the basic plane: each is two UTF-16 units, none may be cut in half.
  QString body;
  // Each emoji is one code point stored as two UTF-16 units, so the body is 300 characters but 600
  // units.
  for (int i = 0; i < 300; ++i) body += QStringLiteral("\U0001F600");
  const QString text = fromBody(body, 502);
  EXPECT_TRUE(text.endsWith(QStringLiteral("...")));
  // 240 code points remain, which means the cut counts characters rather than UTF-16 units, and no
  // surrogate pair is split.
  EXPECT_EQ(text.chopped(3).toUcs4().size(), 240);
  EXPECT_TRUE(text.chopped(3).isValidUtf16());
}

TEST(FriendlyApiErrorTest, StatusCodeInTheFallbackText) {
  // An empty body falls back as well, and the fallback text carries the given status.
  EXPECT_EQ(fromBody("", 503), QStringLiteral("Request failed (503)."));
}

TEST(FriendlyApiErrorTest, OtherErrorsGiveTheirTextForm) {
  EXPECT_EQ(friendlyApiError(PlatformError("VPN_PERMISSION", "Permission denied by the user.")),
            QStringLiteral("Permission denied by the user."));
  // A PlatformError with an empty message is reported by its code instead.
  EXPECT_EQ(friendlyApiError(PlatformError("VPN_PERMISSION", "")),
            QStringLiteral("VPN_PERMISSION"));
  EXPECT_EQ(friendlyApiError(ControlPlaneException("Backend API is not ready yet.")),
            QStringLiteral("Backend API is not ready yet."));
  EXPECT_EQ(friendlyApiError(StateError("Client is closed.")), QStringLiteral("Client is closed."));
  EXPECT_EQ(friendlyApiError(std::make_exception_ptr(std::runtime_error("socket closed"))),
            QStringLiteral("socket closed"));
  // A thrown value that is not an exception class gets the generic "unknown error".
  EXPECT_EQ(friendlyApiError(std::make_exception_ptr(42)), QStringLiteral("unknown error"));
  // An API exception wrapped in an exception_ptr is unwrapped and read by its body, here its
  // detail.
  EXPECT_EQ(friendlyApiError(std::make_exception_ptr(
                MarluneApiException(MarluneApiResponse(409, R"({"detail":"In use"})", QUrl())))),
            QStringLiteral("In use"));
}
