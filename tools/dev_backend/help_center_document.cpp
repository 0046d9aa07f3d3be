// The help-center document the development backend publishes: a few categories and articles that
// between them use every block kind the help screens render.
#include "help_center_document.h"

namespace dev_backend {

namespace {

// Builds one body block as an object with "type" and "text". The "items" key is added only when
// items is non-empty. So paragraph, callout, warning and link blocks have no items key at all.
// Steps and bullets carry an array of strings, and faq blocks an array of question/answer objects;
// those three pass an empty text.
Json block(const char* type, const char* text, Json items = Json::array()) {
  Json b = Json{{"type", type}, {"text", text}};
  if (!items.empty()) b["items"] = std::move(items);
  return b;
}

// One entry of a faq block's items: an object with exactly the two keys question and answer.
Json faq(const char* question, const char* answer) {
  return Json{{"question", question}, {"answer", answer}};
}

}  // namespace

// Builds the whole document from literals on every call, so each call returns identical content;
// nothing is read from disk or kept between calls.
Json helpCenterDocument() {
  // Each article's category_id must equal one of these ids. sort_order numbers the categories 1 to
  // 4, and only the first has a description, so the other three cover a category without one. The
  // test that loads this document expects exactly four categories.
  Json categories = Json::array({
      Json{{"id", "getting-started"},
           {"title", "Getting started"},
           {"icon", "sparkles"},
           {"sort_order", 1},
           {"description", "First steps with the app."}},
      Json{{"id", "connection"},
           {"title", "Connection problems"},
           {"icon", "wifi"},
           {"sort_order", 2}},
      Json{{"id", "privacy"},
           {"title", "Privacy and security"},
           {"icon", "shield_check"},
           {"sort_order", 3}},
      Json{{"id", "account"},
           {"title", "Account and billing"},
           {"icon", "credit_card"},
           {"sort_order", 4}},
  });

  // Articles restart sort_order at 1 within each category. Entries in related_article_ids must be
  // ids from this list, and four articles have no such key. Together the bodies use seven block
  // kinds: paragraph, steps, bullets, callout, warning, faq and link. Warning appears only in
  // cannot-connect and link only in first-connection, so removing either would leave a kind unused
  // and fail the test that expects all seven.
  Json articles = Json::array({
      Json{{"id", "first-connection"},
           {"category_id", "getting-started"},
           {"title", "Connect for the first time"},
           {"summary", "Pick a location or Auto and press the button."},
           {"tags", {"connect", "vpn", "start"}},
           {"sort_order", 1},
           {"body",
            {block("paragraph", "Marlune picks the fastest location for you when you choose Auto."),
             block("steps", "", {"Open the app.", "Choose Auto or a location.", "Press Connect."}),
             block("callout", "The first connection may take a few seconds longer."),
             block("link", "See also: choosing a protocol")}},
           {"related_article_ids", {"choose-protocol", "cannot-connect"}}},
      Json{{"id", "choose-protocol"},
           {"category_id", "getting-started"},
           {"title", "Choosing a protocol"},
           {"summary", "WireGuard, AmneziaWG, OpenVPN, VLESS and Hysteria2 compared."},
           {"tags", {"protocol", "wireguard", "openvpn"}},
           {"sort_order", 2},
           {"body",
            {block("paragraph", "Auto lets the service choose the best protocol for you."),
             block("bullets", "",
                   {"WireGuard: fast and modern.", "AmneziaWG: WireGuard that is harder to block.",
                    "OpenVPN: works almost everywhere.",
                    "VLESS Reality: for networks that block VPNs (Plus plan).",
                    "Hysteria2: fast on lossy networks."}),
             block("faq", "",
                   {faq("Which protocol is the fastest?", "Usually WireGuard or Hysteria2."),
                    faq("Why can I not pick VLESS?", "It is part of the Plus plan.")})}},
           {"related_article_ids", {"first-connection"}}},
      Json{{"id", "cannot-connect"},
           {"category_id", "connection"},
           {"title", "The app cannot connect"},
           {"summary", "What to try when the connection does not come up."},
           {"tags", {"error", "connect", "troubleshooting"}},
           {"sort_order", 1},
           {"body",
            {block("paragraph", "Most connection problems go away with another location."),
             block("steps", "",
                   {"Check that your device is online.", "Try another location.",
                    "Switch the protocol to OpenVPN.", "Send us a report with logs."}),
             block("warning", "Some public networks block VPN traffic altogether.")}},
           {"related_article_ids", {"choose-protocol", "report-issue"}}},
      Json{{"id", "report-issue"},
           {"category_id", "connection"},
           {"title", "Sending a problem report"},
           {"summary", "Reports include sanitized diagnostics."},
           {"tags", {"support", "logs"}},
           {"sort_order", 2},
           {"body",
            {block("paragraph",
                   "Open Help, press Report, describe the problem and send. Keys, passwords "
                   "and tokens are removed from the logs before they leave your device.")}}},
      Json{{"id", "kill-switch"},
           {"category_id", "privacy"},
           {"title", "What the kill switch does"},
           {"summary", "Blocks traffic when the tunnel drops."},
           {"tags", {"kill switch", "privacy", "leak"}},
           {"sort_order", 1},
           {"body",
            {block("paragraph",
                   "With the kill switch on, nothing leaves your device outside the tunnel."),
             block("callout", "Turn it on in Settings, under Security.")}}},
      Json{{"id", "dns-protection"},
           {"category_id", "privacy"},
           {"title", "DNS protection profiles"},
           {"summary", "Block ads, trackers and malware at the DNS level."},
           {"tags", {"dns", "ads", "malware"}},
           {"sort_order", 2},
           {"body",
            {block("bullets", "",
                   {"Standard: plain private DNS.", "Ads and trackers blocked.",
                    "Family: malware and adult sites blocked."})}}},
      Json{{"id", "plans"},
           {"category_id", "account"},
           {"title", "Guest mode and plans"},
           {"summary", "What you get without an account and with Plus."},
           {"tags", {"account", "billing", "plus"}},
           {"sort_order", 1},
           {"body",
            {block("paragraph", "Guest mode uses the free pool at a capped speed."),
             block("faq", "",
                   {faq("Do I need an account?", "No. Guest mode works right away."),
                    faq("What does Plus add?", "All servers, all protocols, no speed cap.")})}}},
  });

  // The top level holds the title, content_version, locale, a support object (two texts plus a log
  // window in minutes) and the categories and articles built above.
  return Json{{"title", "Marlune help center"},
              {"content_version", 3},
              {"locale", "en"},
              {"support",
               {{"issue_report_entry", "Use Report Issue and we will get back to you."},
                {"privacy_note", "Diagnostics are sanitized before sending."},
                {"preferred_log_window_minutes", 30}}},
              {"categories", categories},
              {"articles", articles}};
}

}  // namespace dev_backend
