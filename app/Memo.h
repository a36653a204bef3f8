// TMemo: the window's multi-line text control. It adds to QPlainTextEdit what
// the window relies on: a character limit for the user's input (a line break
// counts as two characters), an Enter key that can be refused, and the lines
// as the memo shows them, a wrapped paragraph giving one line per row.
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

    // 0: no limit. Applies to typing, pasting and dropping, not to setPlainText().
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
    // Appends text as a new last line.
    void AddLine(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // The longest start of text that fits when it replaces the selection.
    QString Fitting(const QString& text) const;

    int maxLength_ = 0;
    bool wantReturns_ = true;
};

}  // namespace app
