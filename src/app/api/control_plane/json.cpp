// Lenient readers of backend JSON: every shape mismatch reads as absent or empty.
#include "app/api/control_plane/json.h"

namespace control_plane {

const Json& emptyObject() {
  // A function-local static, built once and alive for the whole program, so every reference that
  // asMapRef and the readers hand out stays valid.
  static const Json kEmpty = Json::object();
  return kEmpty;
}

Json asMap(const Json& value) { return value.is_object() ? value : Json::object(); }

const Json& asMapRef(const Json& value) { return value.is_object() ? value : emptyObject(); }

std::optional<Json> nullableMap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  return value;
}

const Json& dataMap(const Json& object) {
  const Json& data = field(object, "data");
  return data.is_object() ? data : object;
}

// Moves the "data" object out of the answer when there is one; otherwise the whole answer, object
// or not, is moved out unchanged.
Json dataMap(Json&& object) {
  if (object.is_object()) {
    const auto it = object.find("data");
    if (it != object.end() && it->is_object()) return std::move(*it);
  }
  return std::move(object);
}

// A top-level object is read through its "data" member, and items that are not objects are
// skipped. The pointers refer into value, so value must outlive the result.
JsonObjectRefs asMapListView(const Json& value) {
  JsonObjectRefs out;
  const Json* list = &value;
  if (value.is_object()) list = &field(value, "data");
  if (!list->is_array()) return out;
  out.reserve(list->size());
  for (const Json& item : *list) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::vector<Json> asMapList(const Json& value) {
  std::vector<Json> out;
  const JsonObjectRefs refs = asMapListView(value);
  out.reserve(refs.size());
  for (const Json* item : refs) out.push_back(*item);
  return out;
}

}  // namespace control_plane
