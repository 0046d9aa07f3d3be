// Lenient readers of backend JSON, shared by all API code: a wrong shape reads as absent, an
// empty object or an empty list, never as an error.
#pragma once

#include <vector>

#include "common/json.h"
#include "common/json_readers.h"

namespace control_plane {

// Objects of a list, by reference into the document they came from (no copies).
using JsonObjectRefs = std::vector<const Json*>;

// The readers by reference, whose text form of a value is a scalar's (scalarText): a reader never
// turns a whole object into a name.
using common::boolOf;
using common::field;
using common::intOf;
using common::readBool;
using common::readDateTime;
using common::readInt;
using common::readString;
using common::scalarText;
using common::stringOf;

// A copy of the value when it is an object, else a new empty object.
Json asMap(const Json& value);
// One empty object for the readers that hand out references.
const Json& emptyObject();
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
