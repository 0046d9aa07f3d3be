// What every target shares: turning the fuzzer's bytes into the decoded JSON a parser is handed,
// and a Qt application for the targets whose stores need an event loop.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/errors.h"
#include "common/json.h"

namespace fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The document as the app would decode it off the wire or a file; nothing when it is not JSON.
inline std::optional<Json> jsonOf(const std::uint8_t* data, std::size_t size) {
  try {
    return common::parseJson(bytesOf(data, size));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// One application object for the whole run; the stores post their writes to its event loop.
inline void ensureApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

}  // namespace fuzz
