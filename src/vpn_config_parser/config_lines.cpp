// Line conventions shared by the WireGuard and OpenVPN scans.
#include "vpn_config_parser/config_lines.h"

namespace vpn_config_parser {

bool isSkippedConfigLine(QStringView trimmedLine) {
  return trimmedLine.isEmpty() || trimmedLine.front() == u'#' || trimmedLine.front() == u';';
}

}  // namespace vpn_config_parser
