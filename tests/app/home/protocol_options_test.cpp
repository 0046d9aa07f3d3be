// Protocol options of a location: preference keys, option tag decoding with its catalog
// fallback, the matching of a stored preference, the issued protocol label and the access rule
// with its badge and texts.
#include "app/home/protocol_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/protocol_access.h"
#include "app/home/protocol_prompt.h"
#include "common/json.h"

using namespace home;

namespace {

// Builds a profile whose fixed identity strings never vary, so only the tags and the protocol
// differ between tests; the protocol defaults to vless and the tag list is moved in.
VpnProfile profileWithTags(QStringList tags, VpnProtocol protocol = VpnProtocol::vless) {
  return VpnProfile("loc-1", "Frankfurt", protocol, "Germany", "Frankfurt", "", "", std::move(tags),
                    false, {});
}

// Id and slug are optional so tests can drop either and reach the next rule of the preference key;
// a nullptr access record means the protocol carries no access rule, and the protocol defaults to
// wireGuard.
ControlPlaneProtocol protocolRecord(std::optional<std::int64_t> id, std::optional<QString> slug,
                                    QString type, QString name,
                                    VpnProtocol protocol = VpnProtocol::wireGuard) {
  return ControlPlaneProtocol(protocol, std::move(name), nullptr, id, std::move(slug),
                              std::move(type));
}

// The four base64 spellings an option tag may arrive in; the decoder must accept each of them.
enum class Alphabet { urlUnpadded, urlPadded, standardPadded, standardUnpadded };

// Dumps the JSON, base64-encodes it in the chosen alphabet and puts the option tag prefix in
// front; the text after the first colon is the payload that protocolFromAvailableOptionTag reads.
QString payloadOptionTag(const Json& payload, Alphabet alphabet = Alphabet::urlUnpadded) {
  const QByteArray text = QByteArray::fromStdString(payload.dump());
  QByteArray::Base64Options options;
  switch (alphabet) {
    case Alphabet::urlUnpadded:
      options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
      break;
    case Alphabet::urlPadded:
      options = QByteArray::Base64UrlEncoding;
      break;
    case Alphabet::standardPadded:
      options = QByteArray::Base64Encoding;
      break;
    case Alphabet::standardUnpadded:
      options = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;
      break;
  }
  return QStringLiteral("backend-available-protocol-option:") +
         QString::fromLatin1(text.toBase64(options));
}

// Reduces options to their keys so ElementsAre can check both their order and that duplicates are
// gone.
std::vector<QString> keysOf(const ProtocolPreferenceOptions& options) {
  std::vector<QString> keys;
  for (const auto& option : options) keys.push_back(option.key());
  return keys;
}

// Has an id, so its key is "backend:3"; kVlessReality below has a slug but no id, so its key is
// "backend-slug:vless-reality".
const Json kWireGuardThree = {{"id", 3}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}};
// Bytes chosen so the standard and the url alphabets differ: "?>" encodes with '/' and '+'.
const Json kVlessReality = {
    {"slug", "vless-reality"}, {"name", "VLESS Reality ?>?>"}, {"protocol_type", "vless"}};

}  // namespace

// The key comes from the id if there is one, else from a non-empty slug, else from the type and
// name joined by colons. For example, id 3 with slug wg-fast gives "backend:3". Id 0 still counts
// because the test is whether the id is present, not its value. An empty slug falls through to
// "backend-type:WireGuard:Fast", and the type keeps its case.
TEST(ProtocolPreferenceKeyTest, FromIdThenSlugThenTypeAndName) {
  struct Case {
    const char* name;
    ControlPlaneProtocol protocol;
    QString key;
  };
  const Case cases[] = {
      {"id wins over slug", protocolRecord(3, "wg-fast", "wireguard", "WireGuard"), "backend:3"},
      {"id 0 is an id", protocolRecord(0, std::nullopt, "wireguard", "WireGuard"), "backend:0"},
      {"slug without id", protocolRecord(std::nullopt, "vless-reality", "vless", "VLESS"),
       "backend-slug:vless-reality"},
      {"empty slug reads as none", protocolRecord(std::nullopt, "", "WireGuard", "Fast"),
       "backend-type:WireGuard:Fast"},
      {"type keeps its case", protocolRecord(std::nullopt, std::nullopt, "WireGuard", "Fast"),
       "backend-type:WireGuard:Fast"},
  };
  for (const auto& c : cases) {
    // Labels each case in the failure output, because the loop otherwise reports every case at the
    // same line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backendProtocolPreferenceKey(c.protocol), c.key);
  }
}

// The same record must come back from every alphabet, with or without padding; the name holds
// bytes whose encodings differ between the url and standard alphabets, so a decoder that accepted
// only one of them would fail here.
TEST(ProtocolOptionTagTest, BothAlphabetsWithOrWithoutPadding) {
  for (auto alphabet : {Alphabet::urlUnpadded, Alphabet::urlPadded, Alphabet::standardPadded,
                        Alphabet::standardUnpadded}) {
    SCOPED_TRACE(static_cast<int>(alphabet));
    // section(u':', 1) drops the tag prefix; base64 has no colon in any alphabet, so this field is
    // the whole payload.
    const QString value = payloadOptionTag(kVlessReality, alphabet).section(u':', 1);
    const auto protocol = protocolFromAvailableOptionTag(value);
    ASSERT_TRUE(protocol.has_value());
    EXPECT_EQ(protocol->slug(), QStringLiteral("vless-reality"));
    EXPECT_EQ(protocol->name(), QStringLiteral("VLESS Reality ?>?>"));
  }
}

// A failure at any stage gives nullopt, never a partial record: strict base64 (no inner space, no
// stray length, no padding in the middle), Latin-1 text only, valid UTF-8, parseable JSON, and a
// top level that is an object.
TEST(ProtocolOptionTagTest, AnyFailureGivesNothing) {
  const auto encode = [](const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
  };
  struct Case {
    const char* name;
    QString value;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not base64", "!!not-base64!!"},
      {"inner white space", encode(R"({"id":3})").insert(2, u' ')},
      {"one character too many", encode(R"({"id":3})") + u'A'},
      {"padding in the middle", "eyJp=ZCI6M30"},
      {"non-latin character", QStringLiteral("eyJpZCI6M30\u00e9")},
      {"not UTF-8", encode(QByteArray("{\"name\":\"\xff\xfe\"}"))},
      {"not JSON", encode("id=3")},
      {"JSON list", encode(R"([{"id":3}])")},
      {"JSON text", encode(R"("backend:3")")},
      {"JSON null", encode("null")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(protocolFromAvailableOptionTag(c.value).has_value());
  }
}

// Only tags with the option prefix are decoded: "backend" is ignored and the undecodable "%%%" tag
// is skipped. Options keep tag order, and a later tag with a key already seen is dropped, so
// backend:3 keeps the label "WireGuard" and not "WireGuard copy". The protocol comes from
// protocol_type. The catalog is empty because decoded tags need no lookup.
TEST(ProtocolOptionsTest, OptionTagsInTagOrderWithoutDuplicateKeys) {
  const Json wireGuardAgain = {{"id", 3}, {"name", "WireGuard copy"}};
  const auto profile =
      profileWithTags({"backend", payloadOptionTag(kWireGuardThree), "backend-available-protocol-option:%%%",
                       payloadOptionTag(kVlessReality), payloadOptionTag(wireGuardAgain)});
  const auto options = protocolPreferenceOptionsForProfile({}, profile);
  EXPECT_THAT(keysOf(options), ::testing::ElementsAre("backend:3", "backend-slug:vless-reality"));
  EXPECT_EQ(options[0].label(), QStringLiteral("WireGuard"));
  EXPECT_EQ(options[0].protocol(), VpnProtocol::wireGuard);
  EXPECT_EQ(options[1].protocol(), VpnProtocol::vless);
}

// When no option tag decodes, the id, slug and type tags are looked up in the catalog. The type
// tag "hysteria2" matches the catalog type "Hysteria2", and the key takes the catalog spelling,
// giving "backend-type:Hysteria2:Hy2". Ids 1 and 7 are not tagged, so they are not offered.
TEST(ProtocolOptionsTest, CatalogFallbackWhenNoOptionTagDecodes) {
  const std::vector<ControlPlaneProtocol> catalog = {
      protocolRecord(1, "openvpn-udp", "openvpn", "OpenVPN", VpnProtocol::openVpn),
      protocolRecord(5, std::nullopt, "wireguard", "WireGuard"),
      protocolRecord(std::nullopt, "vless-reality", "vless", "VLESS", VpnProtocol::vless),
      protocolRecord(std::nullopt, std::nullopt, "Hysteria2", "Hy2", VpnProtocol::hysteria2),
      protocolRecord(7, std::nullopt, "trojan", "Trojan", VpnProtocol::trojan),
  };
  const auto profile = profileWithTags({
      "backend",
      "backend-available-protocol-option:not base64",
      "backend-available-protocol-id:5",
      "backend-available-protocol-slug:vless-reality",
      "backend-available-protocol-type:hysteria2",
  });
  EXPECT_THAT(keysOf(protocolPreferenceOptionsForProfile(catalog, profile)),
              ::testing::ElementsAre("backend:5", "backend-slug:vless-reality",
                                     "backend-type:Hysteria2:Hy2"));
}

// A profile without backend protocol tags, or no profile at all, offers nothing even when the
// catalog is full.
TEST(ProtocolOptionsTest, NoProtocolTagsOrNoProfileGiveNoOptions) {
  const std::vector<ControlPlaneProtocol> catalog = {
      protocolRecord(5, std::nullopt, "wireguard", "WireGuard")};
  EXPECT_TRUE(protocolPreferenceOptionsForProfile(
                  catalog, profileWithTags({"developer-import"}, VpnProtocol::wireGuard))
                  .empty());
  EXPECT_TRUE(protocolPreferenceOptionsForProfile(catalog, std::optional<VpnProfile>()).empty());
}

// The two stored-preference cases: a key saved in this session, and a preference read back after
// a restart, which may hold a protocol only ("local:wireGuard" or a bare name).
TEST(SelectedProtocolOptionTest, KeyFirstThenProtocol) {
  // The options keep the list order, so of the two wireGuard options, backend:5 comes before
  // backend:3.
  const ProtocolPreferenceOptions options = protocolPreferenceOptionsFromProtocols({
      protocolRecord(std::nullopt, "vless-reality", "vless", "VLESS", VpnProtocol::vless),
      protocolRecord(5, std::nullopt, "wireguard", "WireGuard 5"),
      protocolRecord(3, std::nullopt, "wireguard", "WireGuard 3"),
  });
  struct Case {
    const char* name;
    std::optional<QString> key;
    std::optional<VpnProtocol> protocol;
    std::optional<QString> selected;
  };
  // An exact key match wins. Otherwise the first option of the saved protocol is chosen
  // (backend:5, not backend:3). Otherwise nothing is chosen: a key with no protocol never falls
  // back to any option.
  const Case cases[] = {
      {"exact key", "backend:3", VpnProtocol::wireGuard, "backend:3"},
      {"key wins over an earlier option of the protocol", "backend:3", std::nullopt, "backend:3"},
      {"key not offered: first option of the saved protocol", "backend:9", VpnProtocol::wireGuard,
       "backend:5"},
      {"after restart: protocol only", std::nullopt, VpnProtocol::wireGuard, "backend:5"},
      {"key not offered, protocol not offered", "backend:9", VpnProtocol::openVpn, std::nullopt},
      {"key not offered, no protocol", "backend:9", std::nullopt, std::nullopt},
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto selected = selectedProtocolOption(options, c.key, c.protocol);
    ASSERT_EQ(selected.has_value(), c.selected.has_value());
    if (selected) {
      EXPECT_EQ(selected->key(), *c.selected);
    }
  }
  // With no options, nothing is selected even for a key and protocol that would otherwise match.
  EXPECT_FALSE(selectedProtocolOption({}, "backend:3", VpnProtocol::wireGuard).has_value());
}

// The label is the trimmed protocol name if it is not blank, else the trimmed slug, else the
// profile's protocol name; the protocol may also sit inside a "data" envelope.
TEST(IssuedProtocolLabelTest, NameThenSlugThenProfileProtocol) {
  // Only the issued data varies; the profile is wireGuard, so every fallback case ends at
  // "WireGuard".
  const auto issued = [](Json data) {
    return IssuedProfile(MarluneApiIdentity(), "p-1",
                         profileWithTags({"backend-issued"}, VpnProtocol::wireGuard),
                         std::move(data), Json::object(), {});
  };
  struct Case {
    const char* name;
    Json data;
    QString label;
  };
  const Case cases[] = {
      {"name", {{"protocol", {{"name", "WireGuard Fast"}, {"slug", "wg"}}}}, "WireGuard Fast"},
      {"blank name", {{"protocol", {{"name", "  "}, {"slug", "wg-fast"}}}}, "wg-fast"},
      {"inside a data envelope", {{"data", {{"protocol", {{"name", "AmneziaWG"}}}}}}, "AmneziaWG"},
      {"blank name and slug", {{"protocol", {{"name", ""}, {"slug", " "}}}}, "WireGuard"},
      {"protocol not an object", {{"protocol", "vless"}}, "WireGuard"},
      {"no protocol", Json::object(), "WireGuard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(issuedProtocolLabel(issued(c.data)), c.label);
  }
}

// backend-region-slug wins over backend-filter-region-slug. "backend-region-slugs:x" matches
// neither tag because keys are compared whole, not by prefix, so a profile with only that tag
// gives no slug.
TEST(RegionSlugTest, RegionSlugThenFilterSlugOnlyForWholeKeys) {
  EXPECT_EQ(
      regionSlugForProfile(profileWithTags(
          {"backend-region-slugs:x", "backend-filter-region-slug:de", "backend-region-slug:fr"})),
      QStringLiteral("fr"));
  EXPECT_EQ(regionSlugForProfile(
                profileWithTags({"backend-region-slugs:x", "backend-filter-region-slug:de"})),
            QStringLiteral("de"));
  EXPECT_FALSE(regionSlugForProfile(profileWithTags({"backend-region-slugs:x"})).has_value());
}

namespace {

// Builds the backend:3 wireGuard option around an access record, so the tests can vary
// can-connect, guest-allowed, the reason and the description on their own.
ProtocolPreferenceOption optionWithAccess(std::optional<bool> canConnect,
                                          std::optional<bool> guestAllowed,
                                          std::optional<QString> reason,
                                          std::optional<QString> description = std::nullopt) {
  auto access = std::make_shared<const ControlPlaneProtocolAccess>(
      canConnect, guestAllowed, std::move(reason), std::nullopt, std::nullopt, Json::object());
  ControlPlaneProtocol protocol(VpnProtocol::wireGuard, "WireGuard", access, 3, std::nullopt,
                                "wireguard", std::nullopt, std::nullopt, std::move(description));
  return ProtocolPreferenceOption("backend:3", VpnProtocol::wireGuard, "WireGuard", protocol);
}

}  // namespace

// An option is blocked only when can-connect is explicitly false; a missing value counts as
// allowed. The badge is "Free" whenever guests are allowed, even if the option is blocked,
// "Locked" when it is blocked otherwise, and none in all other cases. The subtitle shows only for
// a blocked option: the trimmed description if it is not blank, else the reason's message, else
// nothing.
TEST(ProtocolAccessTest, BlockedOnlyByCanConnectFalseWithBadgeAndSubtitle) {
  struct Case {
    const char* name;
    ProtocolPreferenceOption option;
    bool blocked;
    std::optional<QString> badge;
    std::optional<QString> subtitle;
  };
  const Case cases[] = {
      {"empty access", optionWithAccess(std::nullopt, std::nullopt, std::nullopt), false,
       std::nullopt, std::nullopt},
      {"no can_connect, whatever else", optionWithAccess(std::nullopt, false, "maintenance"), false,
       std::nullopt, std::nullopt},
      {"guest allowed", optionWithAccess(true, true, std::nullopt), false, "Free", std::nullopt},
      {"guest allowed wins the badge over blocked", optionWithAccess(false, true, "maintenance"),
       true, "Free", "This protocol is not available right now. Reason: maintenance"},
      {"guest policy", optionWithAccess(false, false, "guest_policy_required"), true, "Locked",
       "This protocol is not available for guest access."},
      {"blocked without reason", optionWithAccess(false, std::nullopt, std::nullopt), true,
       "Locked", std::nullopt},
      {"description first, trimmed",
       optionWithAccess(false, std::nullopt, "maintenance", "  Fast and light \n"), true, "Locked",
       "Fast and light"},
      {"blank description", optionWithAccess(false, std::nullopt, "maintenance", "  "), true,
       "Locked", "This protocol is not available right now. Reason: maintenance"},
      {"allowed with a reason shows no text", optionWithAccess(true, std::nullopt, "maintenance"),
       false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isProtocolOptionBlocked(c.option), c.blocked);
    EXPECT_EQ(protocolOptionBadge(c.option), c.badge);
    EXPECT_EQ(protocolOptionSubtitle(c.option), c.subtitle);
  }
}

// guest_policy_required has its own text, and any other reason is appended to the generic text; a
// blocked option without a reason reports "unavailable".
TEST(ProtocolAccessTest, UnavailableTextsAndDefaultReason) {
  EXPECT_EQ(protocolUnavailableMessage("guest_policy_required"),
            QStringLiteral("This protocol is not available for guest access."));
  EXPECT_EQ(protocolUnavailableMessage("maintenance"),
            QStringLiteral("This protocol is not available right now. Reason: maintenance"));
  EXPECT_EQ(blockedProtocolReason(optionWithAccess(false, std::nullopt, std::nullopt)),
            QStringLiteral("unavailable"));
  EXPECT_EQ(blockedProtocolReason(optionWithAccess(false, std::nullopt, "maintenance")),
            QStringLiteral("maintenance"));
}

// The count line appears only above six options: 6 gives none, 7 gives "7 protocols loaded".
TEST(ProtocolSheetTest, CountLineOnlyPastSixOptions) {
  EXPECT_FALSE(protocolsLoadedLine(0).has_value());
  EXPECT_FALSE(protocolsLoadedLine(6).has_value());
  EXPECT_EQ(protocolsLoadedLine(7), QStringLiteral("7 protocols loaded"));
}
