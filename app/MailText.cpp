// SPDX-License-Identifier: MIT
// Text conversions between the window and the client's byte strings.
#include "app/MailText.h"

#include <QByteArray>
#include <QCoreApplication>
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

QString TranslatedError(const QString& message) {
    // The texts the client raises while the window drives it.
    static const char* const kFixed[] = {
        QT_TRANSLATE_NOOP("ErrorBox", "SMTP component already connected"),
        QT_TRANSLATE_NOOP("ErrorBox", "SMTP component not connected"),
        QT_TRANSLATE_NOOP("ErrorBox", "SMTP not ready"),
        QT_TRANSLATE_NOOP("ErrorBox", "SMTP not ready: a message is being sent"),
        QT_TRANSLATE_NOOP("ErrorBox", "RcptName list is empty"),
    };
    for (const char* fixed : kFixed)
        if (message == QLatin1String(fixed)) return QCoreApplication::translate("ErrorBox", fixed);
    // The settings file that cannot be written, and an attachment that is gone.
    static const char* const kPrefixed[][2] = {
        {"Unable to write to ", QT_TRANSLATE_NOOP("ErrorBox", "Unable to write to %1")},
        {"File not found '", QT_TRANSLATE_NOOP("ErrorBox", "File not found '%1'")},
    };
    for (const auto& [prefix, text] : kPrefixed) {
        const QLatin1String lead(prefix);
        if (!message.startsWith(lead)) continue;
        QString rest = message.mid(lead.size());
        const bool quoted = QLatin1String(text).endsWith(QLatin1Char('\''));
        if (quoted && !rest.endsWith(QLatin1Char('\''))) continue;
        if (quoted) rest.chop(1);
        return QCoreApplication::translate("ErrorBox", text).arg(rest);
    }
    return message;
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QChar('.');
    return message;
}

}  // namespace app
