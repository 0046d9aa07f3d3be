// Launch at startup on Linux desktops: an XDG autostart entry, marlune-vpn.desktop in
// $XDG_CONFIG_HOME/autostart, that starts the running executable when the user logs in.
#pragma once

#include <QString>

namespace host {

// $XDG_CONFIG_HOME/autostart/marlune-vpn.desktop; ~/.config stands in when the variable is unset,
// empty or not an absolute path (as the base-directory rules say).
QString autostartEntryPath();

// The Exec value that starts `program` with no arguments: the path in double quotes with the
// characters the desktop-entry rules reserve escaped, then the string escapes of the file format.
QString desktopEntryExec(const QString& program);

// The whole entry for `program`.
QString autostartEntryText(const QString& program);

bool autostartEntryExists();
// Writes the entry atomically, creating the folder as needed; a link in its place is named and left
// alone, never written through. Raises PlatformError on failure.
void writeAutostartEntry(const QString& program);
// Removes the entry if there is one (a link there is named and left alone). Raises PlatformError
// when it stays.
void removeAutostartEntry();

}  // namespace host
