// SPDX-License-Identifier: MIT
// Text conversions between the window and the client's byte strings; the
// encoded words follow RFC 2047 sections 2, 4.1 and 5.
#include "app/MailText.h"

#include <QByteArray>
#include <QStringDecoder>

namespace app {

bool FitsLatin1(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

bool FitsLatin1(const QStringList& texts) {
    for (const QString& t : texts)
        if (!FitsLatin1(t)) return false;
    return true;
}

std::string MessageBytes(const QString& text, bool utf8) {
    // Latin-1 conversion turns a character it cannot hold into "?", which
    // only happens if the text changed after the character set was chosen.
    return (utf8 ? text.toUtf8() : text.toLatin1()).toStdString();
}

std::string HeaderText(const QString& text, bool utf8) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return text.toStdString();

    const std::string prefix = utf8 ? "=?utf-8?B?" : "=?iso-8859-1?B?";
    // 75 characters per encoded word; base64 turns 3 bytes into 4 characters.
    const size_t maxBytes = (75 - prefix.size() - 2) / 4 * 3;
    std::string out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.empty()) out += ' ';
        out += prefix + chunk.toBase64().toStdString() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One character whole (both halves of a surrogate pair).
        qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QByteArray piece = utf8 ? text.mid(i, n).toUtf8() : text.mid(i, n).toLatin1();
        i += n - 1;
        if (static_cast<size_t>(chunk.size() + piece.size()) > maxBytes) flush();
        chunk += piece;
    }
    flush();
    return out;
}

QString TextFromBytes(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!decoder.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString OneLine(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar lineBreak : {QChar('\r'), QChar('\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        line.replace(lineBreak, QChar(' '));
    return line;
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QChar('.');
    return message;
}

}  // namespace app
