// SPDX-License-Identifier: MIT
// TMemo: the window's multi-line text control. It adds to QPlainTextEdit what
// the window relies on: a character limit held by the document itself, however
// its text changed (a line break counts as two characters), an Enter key that
// can be refused, and the lines as the memo shows them, a wrapped paragraph
// giving one line per row.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace app {

class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool wantReturns READ wantReturns WRITE setWantReturns)

public:
    explicit TMemo(QWidget* parent = nullptr);

    // 0: no limit. Whatever goes into the document past the limit is cut
    // from the end of what went in.
    int maxLength() const { return maxLength_; }
    void setMaxLength(int value) { maxLength_ = value; }
    bool wantReturns() const { return wantReturns_; }
    void setWantReturns(bool value) { wantReturns_ = value; }

    // Characters (not UTF-16 units), a line break counting as two.
    static int TextLength(const QString& text);
    int TextLength() const { return TextLength(toPlainText()); }

    // The rows as laid out on screen; an empty last line is not counted, so
    // "Very brief\n" gives one line and an empty memo none.
    QStringList Lines() const;
    int LineCount() const { return static_cast<int>(Lines().size()); }
    // Appends text as a new last line, an empty text as an empty line.
    void AddLine(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Cuts what the change at position added down to what fits the limit.
    void KeepToLimit(int position, int added);

    int maxLength_ = 0;
    bool cutting_ = false;
    bool wantReturns_ = true;
};

}  // namespace app
