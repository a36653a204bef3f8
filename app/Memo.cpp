// SPDX-License-Identifier: MIT
// TMemo: character limit, refused Enter key and the shown lines of a
// plain-text memo.
#include "app/Memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace app {

namespace {

QString NormalizeBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    return text;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // The document tells of every change, whoever made it: keys with any
    // modifier, input methods, pasting, dropping, and the program itself.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int /*removed*/, int added) { KeepToLimit(position, added); });
}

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
    // Each line ends with a line break, as the lines of a memo do, so an
    // empty line is a line too; text typed or set without a closing break
    // gets one first.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QString lead = cursor.block().text().isEmpty() ? QString() : QStringLiteral("\n");
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    cursor.insertText(lead + NormalizeBreaks(text) + QChar('\n'));
    if (atBottom) bar->setValue(bar->maximum());  // the log follows its newest line
}

void TMemo::KeepToLimit(int position, int added) {
    if (maxLength_ <= 0 || cutting_ || added <= 0) return;
    int excess = TextLength() - maxLength_;
    if (excess <= 0) return;
    // The document's last position is its closing block end, never text.
    const int end = std::min(position + added, document()->characterCount() - 1);
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();  // a line break reads as U+2029
    // Drop whole characters from the end of what went in until the rest fits.
    qsizetype keep = inserted.size();
    while (keep > 0 && excess > 0) {
        QChar last = inserted.at(keep - 1);
        --keep;
        if (last.isLowSurrogate() && keep > 0 && inserted.at(keep - 1).isHighSurrogate()) --keep;
        excess -= (last == QChar::ParagraphSeparator) ? 2 : 1;
    }
    cursor.setPosition(position + static_cast<int>(keep));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    const QScopedValueRollback guard(cutting_, true);
    cursor.removeSelectedText();
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !wantReturns_) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    textCursor().insertText(NormalizeBreaks(source->text()));
    ensureCursorVisible();
}

}  // namespace app
