// Shared by the catalog mapper tests: the access-summary fixture and the option-tag codec.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "app/api/control_plane/profile_tags.h"
#include "common/json.h"

namespace catalog_test {

// A file under tests/data/catalog/.
inline Json loadFixture(const char* name) {
  QFile file(QStringLiteral(MARLUNE_TEST_DATA_DIR "/catalog/") + QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing catalog fixture");
  return Json::parse(file.readAll().toStdString());
}

// The option tag of a protocol whose compact JSON is `compactJson`, written out by hand.
inline QString optionTag(const char* compactJson) {
  return profile_tags::tag(
      profile_tags::kAvailableProtocolOption,
      QString::fromLatin1(QByteArray(compactJson).toBase64(QByteArray::Base64UrlEncoding)));
}

// The protocol objects of every option tag of a profile, in tag order.
inline std::vector<Json> decodedOptions(const QStringList& tags) {
  std::vector<Json> out;
  for (const QString& value :
       profile_tags::tagValues(tags, profile_tags::kAvailableProtocolOption)) {
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("option tag is not base64url");
    out.push_back(Json::parse(decoded.decoded.toStdString()));
  }
  return out;
}

}  // namespace catalog_test
