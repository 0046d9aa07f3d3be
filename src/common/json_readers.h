// Lenient readers of JSON from outside: a wrong shape reads as absent or empty, never as an
// error. Two rules turn a value into text, and each reader says which one it uses.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json_fwd.h"

namespace common {

// A text as it is, anything else in its compact JSON form ("null", "true", "443", "443.0",
// "[1,2]", "{"a":1}").
QString textOrJson(const Json& value);

// The text form of a scalar: a text unchanged, an integer in decimal, a real with at least one
// decimal place ("12.0"), a boolean as "true"/"false". Null, objects and lists have no text form
// and give empty text, so a reader never turns a whole object into a name.
QString scalarText(const Json& value);

// Members looked up by pointer: the member of an object, or null when the value is no object or
// has no such member. A member holding JSON null is returned as it is.
const Json* member(const Json& object, const char* key);
// textOrJson of a member, or the empty text when it is absent or null.
QString memberText(const Json& object, const char* key);
// intOf a member.
std::optional<std::int64_t> memberInteger(const Json& object, const char* key);

// Members looked up by reference: the member `key` of an object, or a null value when the value
// is not an object or lacks it. The result refers into `object`.
const Json& field(const Json& object, std::string_view key);
const Json& field(const Json&& object, std::string_view key) = delete;

// The trimmed scalarText when the value is not null and the result is not empty.
std::optional<QString> stringOf(const Json& value);
// An integer as it is (nothing beyond 64 bits); a text parsed as an integer literal (surrounding
// white space, optional sign, decimal digits or 0x and hexadecimal digits). Reals never read as
// integers ("3.0" gives nothing), nor do other kinds.
std::optional<std::int64_t> intOf(const Json& value);
// A boolean as it is; otherwise the trimmed, lower-cased scalarText: "true"/"1" or "false"/"0".
std::optional<bool> boolOf(const Json& value);

// The same readers applied to the member `key` of an object.
std::optional<QString> readString(const Json& object, std::string_view key);
std::optional<std::int64_t> readInt(const Json& object, std::string_view key);
std::optional<bool> readBool(const Json& object, std::string_view key);
// readString parsed as an ISO-8601 date-time, in UTC; nothing when absent, blank or unparsable.
std::optional<QDateTime> readDateTime(const Json& object, std::string_view key);

}  // namespace common
