// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// UTF-8 bytes as text. Unlike QString::fromUtf8, a byte order mark at the start stays
// in the text as U+FEFF: a password or path may begin with that character. Bytes that
// are not UTF-8 become U+FFFD; *valid, when given, tells whether there were none.
inline QString utf8Text(QByteArrayView bytes, bool* valid = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}
