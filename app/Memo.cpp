// TMemo: input limit, refused Enter key and the shown lines of a plain-text
// memo.
#include "app/Memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

namespace app {

namespace {

QString NormalizeBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    return text;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

int TMemo::TextLength(const QString& text) {
    int length = 0;
    for (QChar c : text) {
        if (c.isLowSurrogate()) continue;  // its high surrogate counted the character
        length += (c == QChar('\n') || c == QChar::ParagraphSeparator) ? 2 : 1;
    }
    return length;
}

QStringList TMemo::Lines() const {
    QStringList lines;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (layout) layout->ensureBlockLayout(block);
        const QTextLayout* rows = block.layout();
        if (lineWrapMode() == NoWrap || !rows || rows->lineCount() <= 1) {
            lines << text;
            continue;
        }
        for (int i = 0; i < rows->lineCount(); ++i) {
            QTextLine row = rows->lineAt(i);
            QString part = text.mid(row.textStart(), row.textLength());
            if (part.endsWith(QChar::LineSeparator)) part.chop(1);
            lines << part;
        }
    }
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

void TMemo::AddLine(const QString& text) {
    // An empty memo holds one empty block; the line takes its place.
    if (document()->isEmpty() && document()->blockCount() == 1) setPlainText(NormalizeBreaks(text));
    else appendPlainText(NormalizeBreaks(text));
}

QString TMemo::Fitting(const QString& text) const {
    if (maxLength_ <= 0) return text;
    const int kept = TextLength() - TextLength(textCursor().selectedText());
    int room = maxLength_ - kept;
    QString fit;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        int cost = (c == QChar('\n')) ? 2 : 1;
        if (cost > room) break;
        room -= cost;
        fit += c;
        if (pair) fit += text.at(++i);
    }
    return fit;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !wantReturns_) {
        event->ignore();
        return;
    }
    const QString typed = isReturn ? QStringLiteral("\n") : event->text();
    const bool insertsText = !typed.isEmpty() && (isReturn || typed.at(0).isPrint()) &&
                             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (insertsText && maxLength_ > 0 && !isReadOnly()) {
        const QString fit = Fitting(typed);
        if (fit.isEmpty()) {
            event->accept();  // refused, as the platform's edit control does
            return;
        }
        if (fit != typed) {
            textCursor().insertText(fit);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (maxLength_ > 0 && !event->commitString().isEmpty()) {
        const QString fit = Fitting(event->commitString());
        if (fit != event->commitString()) {
            QInputMethodEvent trimmed(event->preeditString(), event->attributes());
            trimmed.setCommitString(fit, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&trimmed);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString fit = Fitting(NormalizeBreaks(source->text()));
    if (!fit.isEmpty()) textCursor().insertText(fit);
    ensureCursorVisible();
}

}  // namespace app
