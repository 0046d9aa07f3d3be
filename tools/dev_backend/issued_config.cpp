// Builds the configuration texts of issued profiles.
#include "issued_config.h"

#include <sodium.h>

#include <cstdio>

namespace dev_backend {

namespace {

// Writes each byte as two lower-case hex digits, so a 32-byte digest becomes 64 characters. The
// three-char buffer holds the two digits plus the NUL that snprintf appends.
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string out;
  char buffer[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    out += buffer;
  }
  return out;
}

// Uses only the low eight bits of each random.next() value, one draw per byte. For example, 16
// bytes take 16 draws and give 32 hex characters.
std::string randomHex(SeededRandom& random, int bytes) {
  std::string out;
  char buffer[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(random.next() & 0xFF));
    out += buffer;
  }
  return out;
}

// The share-link fragment: the server's name with its blanks escaped.
std::string fragment(const std::string& name) {
  // Only spaces are escaped; every other character is copied as is. For example, "New York"
  // becomes "New%20York".
  std::string out;
  for (const char c : name) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

// The double-brace placeholders are left in the text for the client to fill with its own key and
// address; only the endpoint comes from the arguments. AmneziaWG differs only in the extra
// interface lines and in which server key placeholder it names.
std::string wireGuardText(bool amnezia, const std::string& host, int port) {
  std::string text =
      "[Interface]\n"
      "PrivateKey = {{client.private_key}}\n"
      "Address = {{client.address}}\n"
      "DNS = 10.64.0.1\n";
  if (amnezia)
    text += "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 15\nS2 = 42\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\n";
  text += "\n[Peer]\n";
  text += amnezia ? "PublicKey = {{server.amneziawg_public_key}}\n"
                  : "PublicKey = {{server.wireguard_public_key}}\n";
  text += "AllowedIPs = 0.0.0.0/0, ::/0\n";
  text += "Endpoint = " + host + ":" + std::to_string(port) + "\n";
  text += "PersistentKeepalive = 25\n";
  return text;
}

std::string openVpnText(const std::string& host, int port, SeededRandom& random) {
  std::string text =
      "client\n"
      "dev tun\n"
      "proto udp\n"
      "remote " +
      host + " " + std::to_string(port) +
      "\n"
      "resolv-retry infinite\n"
      "nobind\n"
      "persist-key\n"
      "persist-tun\n"
      "remote-cert-tls server\n"
      "cipher AES-256-GCM\n"
      "auth SHA256\n"
      "verb 3\n"
      "auth-user-pass\n"
      "<ca>\n-----BEGIN CERTIFICATE-----\n";
  // The certificate body is six lines from random.base64Bytes(48), so for one seed and one order
  // of calls the text repeats exactly.
  for (int line = 0; line < 6; ++line) text += random.base64Bytes(48) + "\n";
  text += "-----END CERTIFICATE-----\n</ca>\n";
  return text;
}

}  // namespace

std::string sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

// Branches on protocol.type. Every branch except the WireGuard kinds draws from the shared seeded
// generator, so the order of issue calls decides which values each profile gets. Changing the
// order of draws inside a branch changes the output for a given seed. Any type other than
// wireguard, amneziawg, openvpn or vless falls through to the Hysteria2 link.
IssuedConfig issuedConfig(const Protocol& protocol, const Server& server, const std::string& host,
                          int port, const std::string& profileId, SeededRandom& random) {
  IssuedConfig out;
  // Starts as an empty object, so every branch that sets no credentials still returns an object
  // rather than null.
  out.runtimeCredentials = Json::object();
  const std::string endpoint = host + ":" + std::to_string(port);
  if (protocol.type == "wireguard" || protocol.type == "amneziawg") {
    out.clientConfig = wireGuardText(protocol.type == "amneziawg", host, port);
    out.format = "wireguard";
  } else if (protocol.type == "openvpn") {
    out.clientConfig = openVpnText(host, port, random);
    out.format = "openvpn";
    // One random 32-character hex string serves both as the OpenVPN password and as the proxy
    // credential.
    out.proxyCredential = randomHex(random, 16);
    out.runtimeCredentials =
        Json{{"username", "mrl-" + profileId}, {"password", out.proxyCredential}};
  } else if (protocol.type == "vless") {
    const std::string h = randomHex(random, 16);
    // The 32 hex characters are cut into groups of 8, 4, 4, 4 and 12 and joined by dashes, which
    // gives a 36-character UUID-shaped credential.
    out.proxyCredential = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
                          h.substr(16, 4) + "-" + h.substr(20, 12);
    std::string publicKey = random.base64Bytes(32);
    // Converts the base64 key to the URL-safe alphabet and then drops the trailing '=' padding, so
    // the key can sit in the query string unescaped.
    for (char& c : publicKey) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
    while (!publicKey.empty() && publicKey.back() == '=') publicKey.pop_back();
    // The short id is the last draw for this profile: 4 random bytes, written as 8 hex characters.
    out.clientConfig = "vless://" + out.proxyCredential + "@" + endpoint +
                       "?encryption=none&flow=xtls-rprx-vision&security=reality"
                       "&sni=www.example.com&fp=chrome&pbk=" +
                       publicKey + "&sid=" + randomHex(random, 4) + "&type=tcp#" +
                       fragment(server.name);
    out.format = "share_link";
  } else {
    out.proxyCredential = randomHex(random, 16);
    // The credential is the link's user part; the SNI is the server's slug under .nodes.example,
    // and the fragment is the escaped server name.
    out.clientConfig = "hysteria2://" + out.proxyCredential + "@" + endpoint +
                       "?sni=" + server.slug + ".nodes.example#" + fragment(server.name);
    out.format = "share_link";
  }
  return out;
}

}  // namespace dev_backend
