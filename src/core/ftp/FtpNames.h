// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Names as a console's server holds them: bytes. Most servers send UTF-8; older console
// servers send the bytes of a FATX name as they are, in a Western code page. Such a name
// is shown decoded and goes back to the server as the bytes it came as: the names the
// server sent as bytes that are not UTF-8 are kept (for the whole program, from any
// thread), and a path going to the server is encoded component by component, a kept
// name as its bytes, any other as UTF-8.
namespace FtpNames
{

// At most this many names are kept; a name seen after that goes back as UTF-8.
constexpr int MaxKept = 65536;

// Text the server sent: UTF-8 when the bytes are valid UTF-8 (also where they spell
// U+FFFD), else each byte as Windows-1252 (the five bytes it leaves undefined as the
// Latin-1 control characters). *legacy, when given, tells whether it was the latter.
QString decode(QByteArrayView bytes, bool* legacy = nullptr);

// A name the server sent as bytes that are not UTF-8: kept, so that a path holding it
// goes back as those bytes.
void keep(const QString& name);

// A path the server sent (PWD): decoded component by component, the components that
// are not UTF-8 kept.
QString decodePath(QByteArrayView bytes);

// A path as the server holds it: each kept name as the bytes it came as, every other
// component as UTF-8.
QByteArray encodePath(const QString& path);

} // namespace FtpNames
