#pragma once

#include "settings/devicelist.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ta::settings {

// What the settings files hold, read from a file's bytes. SettingsFolder's loads
// are these applied to what it reads from disk.

// The file's text: code page 1254, or UTF-8 or UTF-16 behind an editor's
// byte order mark (left out); line breaks normalised to CR LF. What the
// program writes is code page 1254 without a mark.
QString settingsText(const QByteArray &bytes);

// A path file: the whole text, blanks and line breaks around it left out.
QString pathFromBytes(const QByteArray &bytes);

// An option file: the first line, blanks around it left out, as a Boolean, or
// nullopt when it is empty.
// Throws ta::TextError("'%s' is not a valid boolean value").
std::optional<bool> optionFromBytes(const QByteArray &bytes);

// The device list file: every line, at most `maxRows`.
QList<DeviceLine> deviceListFromBytes(const QByteArray &bytes, int maxRows);

} // namespace ta::settings
