// Lenient readers of backend JSON, shared by all API code: a wrong shape reads as absent, an
// empty object or an empty list, never as an error.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace control_plane {

// Objects of a list, by reference into the document they came from (no copies).
using JsonObjectRefs = std::vector<const Json*>;

// The text form of a scalar: a text unchanged, an integer in decimal, a real with at least one
// decimal place ("12.0"), a boolean as "true"/"false". Null, objects and lists have no text form
// and give empty text, so a reader never turns a whole object into a name.
QString textForm(const Json& value);

// The member `key` of an object, or a null value when the value is not an object or lacks it.
// The result refers into `object`.
const Json& field(const Json& object, std::string_view key);
const Json& field(const Json&& object, std::string_view key) = delete;

// Value-level forms of the readers below, for values already looked up (list items).
std::optional<QString> stringOf(const Json& value);
std::optional<std::int64_t> intOf(const Json& value);
std::optional<bool> boolOf(const Json& value);

// The trimmed text form when the key is present, not null and the result is not empty.
std::optional<QString> readString(const Json& object, std::string_view key);
// An integer as it is; otherwise the text form parsed as an integer literal (surrounding white
// space, optional sign, decimal digits or 0x and hexadecimal digits). Reals never read as
// integers ("3.0" gives nothing).
std::optional<std::int64_t> readInt(const Json& object, std::string_view key);
// A boolean as it is; otherwise the trimmed, lower-cased text form: "true"/"1" or "false"/"0".
std::optional<bool> readBool(const Json& object, std::string_view key);
// readString parsed as an ISO-8601 date-time, in UTC; nothing when absent, blank or unparsable.
std::optional<QDateTime> readDateTime(const Json& object, std::string_view key);

// A copy of the value when it is an object, else a new empty object.
Json asMap(const Json& value);
// The value itself when it is an object, else a shared empty object; never copies.
const Json& asMapRef(const Json& value);
const Json& asMapRef(const Json&& value) = delete;
// A copy of the value when it is an object, else nothing.
std::optional<Json> nullableMap(const Json& value);

// The object's "data" when that is an object, else the object itself. Answers may or may not
// wrap their payload in "data"; read through this before reading fields. The result refers into
// `object`: copy it where it must outlive the answer.
const Json& dataMap(const Json& object);
// The same for a temporary answer: the payload is moved out of it, so nothing dangles.
Json dataMap(Json&& object);

// Copies of the objects of a list (other items skipped), or of the list under an object's
// "data"; an empty list for anything else.
std::vector<Json> asMapList(const Json& value);
// The same objects by reference, for reading large documents without copying them.
JsonObjectRefs asMapListView(const Json& value);
JsonObjectRefs asMapListView(const Json&& value) = delete;

}  // namespace control_plane
