// SPDX-License-Identifier: MIT
// Tests of the main window on the offscreen platform: the controls as
// designed, the settings file at show and close, the handlers' rules, the
// error box, and the request-done chain against the scripted fake server.
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QFontInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "app/WindowPlacement.h"
#include "platform/IniFile.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/QtTestMain.h"
#include "tests/app/WayForwardChecks.h"
#include "tests/support/FakeSmtpServer.h"
#include "tests/support/TlsTestServer.h"

using app::TApplication;
using testsupport::DialogDriver;
using testsupport::FakeSmtpServer;

namespace {

// The QTRY_ waits, qWaitFor and the wait for the child process return as soon as their condition
// holds, so a passing run does not pay for this ceiling.
constexpr int kLimit = 20000;  // ms; only a broken build waits that long

// Builds the texts whose exact length matters, such as the 120 characters before the colour
// warning, the 146 the memo holds and the 1023 kept of a stored value.
QString Repeat(char c, int n) { return QString(n, QChar(c)); }

// Types text key by key, any character (QTest::keyClicks takes Latin-1 only).
void Type(QWidget* w, const QString& text) {
    // One click event, press and release, goes out per UTF-16 unit. Key_unknown leaves the widget
    // nothing but the text to go by. A character beyond U+FFFF would arrive as two halves here,
    // which is why characterLimit has a sender of its own that keeps surrogate pairs together.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Verdana asked for; where it is missing the platform's matching stands in,
// told to pick a sans-serif font.
bool IsWindowFamily(const QFont& font) {
    // QFont::family() gives the family asked for, not the one the platform found, so this check
    // also holds on a machine without Verdana.
    return font.family() == QLatin1String("Verdana") && font.styleHint() == QFont::SansSerif;
}

// The status memo's request-done and error lines, the ones the table speaks of.
QStringList ResultLines(const app::TMemo* memo) {
    // The protocol trace, lines such as "< 220 fake ESMTP" or "> HELO me", is dropped and the
    // order of the rest is kept. Expected lists can so name the outcome of a chain without
    // repeating the dialogue with the server.
    QStringList out;
    // Request-done lines are known by how they begin, error lines by how they end, because the
    // reply text stands in front: "501 syntax <<- error in wsocket".
    for (const QString& line : memo->Lines())
        if (line.startsWith(QLatin1String("RequestDone")) || line.endsWith(QLatin1String(" <<- error in wsocket")))
            out << line;
    return out;
}

// The server's side of Open, Mail and Quit for one recipient, all accepted.
void ScriptFullExchange(FakeSmtpServer& server, const std::string& heloReply = "250 hello") {
    // The steps are consumed in this order. MAIL FROM and RCPT TO are matched by prefix, so a test
    // may set whatever addresses it likes, while DATA and QUIT have to match whole. The HELO reply
    // is a parameter because requestDone passes "500 what" and still needs the rest of the
    // exchange scripted.
    server.Reply("220 fake ESMTP")
        .ExpectPrefix("HELO ", heloReply)
        .ExpectPrefix("MAIL FROM:", "250 sender ok")
        .ExpectPrefix("RCPT TO:", "250 rcpt ok")
        .Expect("DATA", "354 go on")
        .ReadData("250 queued")
        .Expect("QUIT", "221 bye");
}

}  // namespace

// Runs each test and data row against a fresh window and an empty settings directory: init()
// points XDG_CONFIG_HOME at a new temporary directory, Create() or Show() builds the window, and
// cleanup() takes both down. A test that needs a settings file writes it before Show(), since the
// first show loads it. Error boxes are recorded in boxes_ and captions_ instead of being opened,
// and the end of a successful send is seen through the static TApplication::Terminated(). Network
// tests script a FakeSmtpServer first and then click Connect.
class TestMailWindow : public QObject {
    Q_OBJECT

public:
    // The loop comes from outside and is shared by the windows of the whole run.
    explicit TestMailWindow(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    // Held by reference, so it has to outlive this object. It goes to each window made by
    // Create(), and exceptionFromALoopCallShowsTheBox posts its calls to it directly.
    platform::QtEventLoop& loop_;
    // Destroying the QTemporaryDir deletes the directory with the settings file in it, so it has
    // to stay until the window that writes there is gone.
    std::unique_ptr<QTemporaryDir> config_;
    // Owns the current window. The raw pointers handed out by Create() and Show() are borrowed
    // from here and dangle once form_ is reset or replaced.
    std::unique_ptr<Tmform> form_;
    // The texts passed to the error box hook, in order; captions_ holds the matching caption at
    // the same index. An empty list at the end of a test means that no error box was asked for.
    QStringList boxes_;
    QStringList captions_;

    // Builds a window without showing it, so it still has its designed texts and sizes and has not
    // loaded the settings file.
    Tmform* Create() {
        // The new window is constructed before the assignment destroys the old one. Tests that
        // start a second window therefore reset form_ first, so that the first is gone before the
        // next one begins.
        form_ = std::make_unique<Tmform>(loop_);
        // Recording the text keeps a modal box from stopping the test with nobody to press OK. The
        // hook is set after the constructor has run, so it sees nothing that happens during
        // construction. It captures this, which is fine because form_ is a member and is reset in
        // cleanup().
        form_->ErrorBoxHook = [this](const QString& caption, const QString& text) {
            captions_ << caption;
            boxes_ << text;
        };
        return form_.get();
    }
    // The first show loads the settings and places the window, so a settings file has to be
    // written before this call, and field values set by a test have to come after it.
    Tmform* Show() {
        Create()->show();
        return form_.get();
    }
    // What the next window will read, written as a user would.
    QString IniPath() const {
        // The file lies directly in the temporary configuration directory, under the name the
        // window derives from the executable; for this program that is mailwindow_tests.ini.
        return config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName())));
    }
    // Replaces the whole file, since WriteOnly truncates. A failed QVERIFY returns from this
    // helper alone: the test is marked as failed, but its next line still runs.
    void WriteIni(const QByteArray& text) {
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opens the file anew for each call, so it sees what the last close wrote. The default
    // "<absent>" tells a missing key from one stored with an empty value, which
    // emptySubjectAtCloseRevealsFieldsNextTime relies on when it expects "".
    std::string Stored(const char* section, const char* key) const {
        return platform::TIniFile(IniPath().toStdString()).ReadString(section, key, "<absent>");
    }
    // The four setup fields and the Account button beside them.
    static bool SetupFieldsShown(Tmform* f) {
        // isHidden() asks whether the widget itself was hidden, not whether it is on the screen.
        // The answer therefore stays usable after the window was closed, where isVisible() would
        // be false for each of the fields.
        return !f->FromEdit->isHidden() && !f->HostEdit->isHidden() && !f->reedit->isHidden() &&
               !f->PortEdit->isHidden() && !f->AccountButton->isHidden();
    }
    // Not the negation of SetupFieldsShown(): when some of the five are shown and others are
    // hidden, both functions return false, so a half-done switch fails whichever one a test asks
    // for.
    static bool SetupFieldsHidden(Tmform* f) {
        return f->FromEdit->isHidden() && f->HostEdit->isHidden() && f->reedit->isHidden() &&
               f->PortEdit->isHidden() && f->AccountButton->isHidden();
    }
    // Has to follow Show(), because loading the settings fills the same two edit boxes and would
    // overwrite the address of the fake server.
    void PointAt(FakeSmtpServer& server) {
        form_->HostEdit->setText(QStringLiteral("127.0.0.1"));
        form_->PortEdit->setText(QString::fromStdString(server.PortText()));
    }
    // The message a click on Connect sends, after fill has set the fields;
    // empty when the chain does not end.
    QByteArray OneClickMessage(const std::function<void(Tmform*)>& fill) {
        // Runs one complete send and returns the message as the server stored it. form_ stays
        // alive afterwards, so the caller can still look at the client, as messageCharset does for
        // its CharSet().
        FakeSmtpServer server;
        ScriptFullExchange(server);
        Tmform* f = Show();
        PointAt(server);
        // After Show(), so the loaded defaults do not overwrite what fill sets, and before the
        // click, because the click starts the send from the fields as they stand.
        fill(f);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        // Returning an empty message on a timeout makes the caller's contains() or match() check
        // fail, so the caller needs no separate check that the chain ended.
        if (!QTest::qWaitFor([] { return TApplication::Terminated(); }, kLimit)) return {};
        return QByteArray::fromStdString(server.LastMessage());
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so rows do not see
    // each other's settings file or boxes.
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        // The variable is process-wide and has to be set before a window is created. It is set
        // anew here each time because the directory of the previous test is already deleted.
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        boxes_.clear();
        captions_.clear();
        // The flag is static and outlives the windows. Left set by an earlier test, it would
        // satisfy the next wait for Terminated() before that chain had begun.
        TApplication::ResetTerminated();
    }
    // Also runs after a failed test. The window goes first, while the directory its settings
    // belong to still exists.
    void cleanup() {
        form_.reset();
        config_.reset();
    }

    // ---- The window as designed ------------------------------------------

    void createdWindowAndClient() {
        // Create() without show(): the checks below are about the designed state, before the
        // settings file replaces field texts and the window is placed.
        Tmform* f = Create();
        QCOMPARE(f->windowTitle(), QStringLiteral("Ostrel Vorbel"));
        QCOMPARE(TApplication::Title(), QStringLiteral("Ostrel Vorbel"));
        QCOMPARE(f->size(), QSize(311, 256));
        // The program's icon as drawn for each size, not one size scaled.
        const QList<QSize> iconSizes = f->windowIcon().availableSizes();
        // availableSizes() lists the sizes the icon really has pixmaps for, so an icon scaled from
        // a single picture would fail here.
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) QVERIFY(iconSizes.contains(QSize(side, side)));
        QVERIFY(IsWindowFamily(f->font()));
        QCOMPARE(f->font().pixelSize(), 11);
        QVERIFY(f->font().bold());
        QVERIFY(f->DisplayMemo->toPlainText().isEmpty());
        QCOMPARE(f->mess->toPlainText(), QStringLiteral("Very brief\n"));
        // The designed text ends in a line break, but Lines() does not report an empty last line
        // for it. The body of the message follows the same count, see the rows "designed text" in
        // getData_data.
        QCOMPARE(f->mess->Lines(), QStringList{QStringLiteral("Very brief")});
        QCOMPARE(f->IniFileName, app::SettingsFileName(TApplication::ExeName()));
        // The name comes from the executable, so renaming the test program changes it here, and
        // also in the text that failedWriteAsksWhetherToCloseAnyway expects.
        QCOMPARE(QString::fromStdString(f->IniFileName), QStringLiteral("mailwindow_tests.ini"));
        QVERIFY(!f->SettingsLoaded);
        QCOMPARE(f->SmtpClient->Port(), std::string("smtp"));
        QCOMPARE(f->SmtpClient->CharSet(), std::string("iso-8859-1"));
        QCOMPARE(f->SmtpClient->ContentType(), smtp::smtpPlainText);
        // Starts from the client's RFC 5321 set and changes the one value the window changes.
        // Comparing the whole struct makes a difference in another timeout fail too.
        smtp::TSmtpTimeouts timeouts = smtp::TSmtpTimeouts::Rfc5321();
        timeouts.Connect = std::chrono::seconds(30);
        QVERIFY(f->SmtpClient->Timeouts() == timeouts);
        // The four callbacks the chain depends on: the trace lines, the end of a request, the body
        // lines and the editing of header lines.
        QVERIFY(f->SmtpClient->OnDisplay && f->SmtpClient->OnRequestDone && f->SmtpClient->OnGetData &&
                f->SmtpClient->OnHeaderLine);
        QVERIFY(f->mess->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
        QCOMPARE(f->mess->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(f->DisplayMemo->isReadOnly());
        QCOMPARE(f->DisplayMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // FormCreate made ApplicationException the application's handler.
        TApplication::HandleException(nullptr, platform::Exception("Installed"));
        // The full stop was added on the way, so the exception went through ApplicationException
        // to the hook and was not shown by some default handler.
        QCOMPARE(boxes_, QStringList{QStringLiteral("Installed.")});
    }

    // One row per control with its state before the window is shown. The row name is also the
    // object name that controls() searches for, and the geometry is relative to the named parent.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<bool>("bold");
        // Passing the values in the order of the columns above matters: QTestData's << checks each
        // one against its column's type at run time and aborts the run when they do not match.
        auto row = [](const char* name, const char* parent, QRect g, const char* text, const char* hint, bool visible,
                      int px, bool bold) {
            QTest::newRow(name) << name << parent << g << text << hint << visible << px << bold;
        };
        row("ToolsPanel", "Tmform", {0, 0, 311, 89}, "", "", true, 11, true);
        row("ToEdit", "ToolsPanel", {0, 8, 137, 22}, "to@example.org", "Addressee", true, 12, false);
        row("FromEdit", "ToolsPanel", {144, 8, 89, 22}, "from@example.org", "Author's EMail", false, 12, false);
        // "SMTP username" is the designed text. Once the settings are loaded the field shows
        // "Username", as firstStartWithoutFile checks.
        row("SignOnEdit", "ToolsPanel", {0, 32, 97, 22}, "SMTP username",
            "The name this computer gives the mail server in its greeting (HELO); the login is under Account", true,
            12, false);
        row("Setup", "ToolsPanel", {96, 32, 41, 25}, "Setup", "", true, 11, true);
        row("HostEdit", "ToolsPanel", {104, 32, 129, 22}, "mail.example.org", "SMTP mail server", false, 12, false);
        row("ConnectButton", "ToolsPanel", {0, 56, 65, 17}, "Connect", "Connect to the mail server", true, 11, true);
        row("QuitButton", "ToolsPanel", {72, 56, 65, 17}, "Quit", "Quit mail server", false, 11, true);
        row("reedit", "ToolsPanel", {144, 56, 49, 22}, "", "Message subject", false, 12, false);
        row("PortEdit", "ToolsPanel", {192, 56, 41, 22}, "smtp", "Mail port", false, 12, false);
        row("AccountButton", "ToolsPanel", {240, 32, 65, 22}, "Account...", "Security and login at the mail server",
            false, 11, true);
        row("MailButton", "ToolsPanel", {0, 72, 65, 17}, "Mail", "MailFrom, RcptTo and Data combined", false, 11, true);
        row("AbortButton", "ToolsPanel", {72, 72, 65, 17}, "Abort", "Abort current operation and close", false, 11,
            true);
        // The three stacked areas fill the client height of 256: the panel takes 89, this memo 89
        // + 88 = 177, and the status memo 177 + 79 = 256.
        row("mess", "Tmform", {0, 89, 311, 88}, "Very brief\n", "Enter the message text in this memo", true, 12, true);
        row("DisplayMemo", "Tmform", {0, 177, 311, 79}, "", "This memo shows info messages", true, 11, true);
        row("FileAttachMemo", "Tmform", {2, 177, 7, 104}, "", "Enter the attached file path, one per line", false, 11,
            true);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(bool, visible);
        QFETCH(int, fontPixels);
        QFETCH(bool, bold);
        Tmform* f = Create();
        // findChild searches the whole tree below the window, so controls on ToolsPanel are found
        // as well as direct children; the parent is checked separately.
        auto* w = f->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), geometry);
        // Stays empty for a widget that is none of the three kinds below, which is what the row of
        // ToolsPanel expects.
        QString shown;
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        else if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) shown = m->toPlainText();
        QCOMPARE(shown, text);
        QCOMPARE(w->toolTip(), hint);
        // isHidden() again, because the window has not been shown and isVisible() would be false
        // for each control.
        QCOMPARE(!w->isHidden(), visible);
        QCOMPARE(w->font().pixelSize(), fontPixels);
        QCOMPARE(w->font().bold(), bold);
        QVERIFY(IsWindowFamily(w->font()));
        // font() gives the size asked for, QFontInfo the size of the font the platform really
        // uses; a font without that size would differ only here.
        QCOMPARE(QFontInfo(w->font()).pixelSize(), fontPixels);
    }

    // The focus chain is a ring. The walk starts at mess, notes the widgets named in the list and
    // stops when it is back at mess.
    void tabOrder() {
        Tmform* f = Create();
        const QStringList expected = {"mess",          "FileAttachMemo", "DisplayMemo", "ToEdit",
                                      "SignOnEdit",    "FromEdit",       "HostEdit",    "reedit",
                                      "PortEdit",      "AccountButton",  "ConnectButton", "MailButton",
                                      "QuitButton",    "AbortButton",    "Setup"};
        QStringList chain;
        QWidget* w = f->mess;
        do {
            // Viewports, scroll bars and other helper widgets are also links of the ring; they are
            // passed over so that the list names just the controls.
            if (expected.contains(w->objectName())) chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != f->mess);
        QCOMPARE(chain, expected);
    }

    // The panel and the message memo keep their heights of 89 and 88 and follow the width; the
    // status memo takes what is left, 300 - 177 = 123.
    void resizeKeepsTheAlignment() {
        Tmform* f = Show();
        f->resize(400, 300);
        QCOMPARE(f->ToolsPanel->geometry(), QRect(0, 0, 400, 89));
        QCOMPARE(f->mess->geometry(), QRect(0, 89, 400, 88));
        QCOMPARE(f->DisplayMemo->geometry(), QRect(0, 177, 400, 123));
    }

    // Outer and client rectangles through the frame as the window manager
    // reports it: nothing is taken from a frame not known yet, a negative
    // one, or a window too small to show the controls (a 1 x 1 transient).
    void placementArithmetic_data() {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<bool>("frameKnown");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("outer");  // null: nothing to store
        // QMargins takes left, top, right, bottom, so this frame adds 2 to the width and 25 to the
        // height.
        const QMargins openbox(1, 20, 1, 5);
        QTest::newRow("frame unknown yet") << QRect(485, 404, 311, 256) << false << QMargins() << QRect();
        // Worked through: x 485 - 1 = 484, y 404 - 20 = 384, width 309 + 2 = 311, height 231 + 25
        // = 256.
        QTest::newRow("then known") << QRect(485, 404, 309, 231) << true << openbox << QRect(484, 384, 311, 256);
        QTest::newRow("no window manager") << QRect(484, 384, 311, 256) << true << QMargins() << QRect(484, 384, 311, 256);
        QTest::newRow("negative side") << QRect(485, 404, 309, 231) << true << QMargins(-1, 20, 1, 5) << QRect();
        QTest::newRow("1x1 transient") << QRect(0, 0, 1, 1) << true << openbox << QRect();
        QTest::newRow("negative edges") << QRect(-51, -32, 309, 231) << true << openbox << QRect(-52, -52, 311, 256);
        // The smallest outer size accepted is 231 + 2 = 233 by 152 + 25 = 177. The same pair is
        // the boundary for stored sizes in storedSizeTooSmallForTheControlsCountsAsAbsent_data, so
        // the two tables belong together.
        QTest::newRow("smallest that shows the controls") << QRect(1, 20, 231, 152) << true << openbox
                                                            << QRect(0, 0, 233, 177);
        QTest::newRow("one short of it") << QRect(1, 20, 231, 151) << true << openbox << QRect();
    }
    void placementArithmetic() {
        QFETCH(QRect, client);
        QFETCH(bool, frameKnown);
        QFETCH(QMargins, frame);
        QFETCH(QRect, outer);
        // The optional keeps "not known yet" apart from "known to be zero": with empty margins the
        // first gives no rectangle, while the second, a screen without a window manager, gives the
        // client rectangle itself.
        const auto known = frameKnown ? std::optional<QMargins>(frame) : std::nullopt;
        const std::optional<QRect> got = app::OuterFromClient(client, known);
        // No result and a null QRect compare equal here, which lets the table write "nothing to
        // store" as QRect().
        QCOMPARE(got.value_or(QRect()), outer);
        // The two functions have to be inverse to each other, or a window would creep by the width
        // of its frame with each start and close.
        if (got) QCOMPARE(app::ClientFromOuter(*got, frame), client);
    }

    // A frame larger than the stored outer size leaves a 1 x 1 client, never less.
    // After a screen was unplugged, or with a hand-edited file, the window
    // opened where nobody could reach it.
    void keepReachable_data() {
        // Each row gives a stored rectangle, the areas available now and where the window has to
        // go. A window still within reach stays put, one out of reach moves the shortest way in,
        // and one too large takes the size of the screen.
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");  // available areas
        QTest::addColumn<QRect>("placed");
        const QList<QRect> one = {QRect(0, 0, 1280, 1024)};
        // A panel along the top: the area starts below it.
        const QList<QRect> panel = {QRect(0, 30, 1280, 994)};
        const QList<QRect> two = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
        QTest::newRow("fully visible, kept") << QRect(200, 100, 400, 300) << one << QRect(200, 100, 400, 300);
        // 1280 - 1100 = 180 pixels of the title are still on the screen, so the user can drag the
        // window back and it is left alone.
        QTest::newRow("partly off, title within reach, kept") << QRect(1100, 900, 400, 300) << one
                                                             << QRect(1100, 900, 400, 300);
        QTest::newRow("off to the left") << QRect(-1000, 100, 400, 300) << one << QRect(0, 100, 400, 300);
        // Here -370 + 400 leaves 30 pixels on the screen, which counts as too little to take hold
        // of, so the window moves to the left edge.
        QTest::newRow("title grip short of the left edge") << QRect(-370, 100, 400, 300) << one
                                                           << QRect(0, 100, 400, 300);
        // Flush with the right edge: 1280 - 400 = 880. In the same way the row "off the bottom"
        // gives 1024 - 300 = 724.
        QTest::newRow("off to the right") << QRect(2000, 100, 400, 300) << one << QRect(880, 100, 400, 300);
        QTest::newRow("title above the top") << QRect(200, -10, 400, 300) << one << QRect(200, 0, 400, 300);
        QTest::newRow("title under a panel") << QRect(200, 10, 400, 300) << panel << QRect(200, 30, 400, 300);
        QTest::newRow("off the bottom") << QRect(200, 1100, 400, 300) << one << QRect(200, 724, 400, 300);
        QTest::newRow("off a corner") << QRect(-900, -900, 400, 300) << one << QRect(0, 0, 400, 300);
        QTest::newRow("larger than the screen") << QRect(100, 50, 2000, 1500) << one << QRect(0, 0, 1280, 1024);
        QTest::newRow("on the second screen, kept") << QRect(1500, 100, 400, 300) << two
                                                    << QRect(1500, 100, 400, 300);
        QTest::newRow("second screen gone") << QRect(1500, 100, 600, 400) << one << QRect(680, 100, 600, 400);
        // The second screen ends at x = 1280 + 1920 = 3200 and y = 1080, so the window goes to
        // 3200 - 400 = 2800 and 1080 - 300 = 780.
        QTest::newRow("between two screens, nearest") << QRect(3300, 1050, 400, 300) << two
                                                      << QRect(2800, 780, 400, 300);
        // With no screen to measure against, the rectangle comes back as it was stored.
        QTest::newRow("no screen") << QRect(-5000, 0, 400, 300) << QList<QRect>{} << QRect(-5000, 0, 400, 300);
    }
    void keepReachable() {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(app::KeepReachable(stored, 20, screens), placed);
    }

    void clientNeverBelowOnePixel() {
        // Taking the frame from a 1 x 1 outer size would give -1 by -24, so both sides are held at
        // 1. The position is still shifted by the left and top margins: 10 + 1 = 11 and 10 + 20 =
        // 30.
        QCOMPARE(app::ClientFromOuter(QRect(10, 10, 1, 1), QMargins(1, 20, 1, 5)), QRect(11, 30, 1, 1));
    }

    // Started through a link named MyMailer, the program took the settings
    // file of the program the link points to. This test program runs itself
    // through such a link and asks the window there.
    void settingsFileNamedAfterTheStartName() {
        // The same function runs in two processes. The child, started through the link, takes this
        // branch and returns, which also keeps it from starting a child of its own.
        if (QFileInfo(QCoreApplication::arguments().first()).fileName() == QLatin1String("MyMailer")) {
            QCOMPARE(QString::fromStdString(Create()->IniFileName), QStringLiteral("mymailer.ini"));
            return;
        }
        QTemporaryDir links;
        QVERIFY(links.isValid());
        const QString link = links.filePath(QStringLiteral("MyMailer"));
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), link));
        QProcess child;
        // The argument limits the child to this one test function.
        child.start(link, {QStringLiteral("settingsFileNamedAfterTheStartName")});
        QVERIFY(child.waitForFinished(kLimit));
        const QByteArray output = child.readAllStandardOutput();
        QCOMPARE(child.exitCode(), 0);
        // The exit code says that nothing failed; the PASS line proves that the function really
        // ran in the child. The full output is shown on failure, because it holds the child's own
        // messages.
        QVERIFY2(output.contains("PASS   : TestMailWindow::settingsFileNamedAfterTheStartName()"), output.constData());
    }

    void settingsFileName_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("ini");
        // A backslash ends the path here and a drive colon does so in the next row, although the
        // test runs on a system where both are ordinary characters in a file name.
        QTest::newRow("dos path, extension") << "C:\\Tools\\Tool.EXE" << "tool.ini";
        QTest::newRow("drive only") << "D:Prog.Bin" << "prog.ini";
        QTest::newRow("posix, no extension") << "/usr/bin/ostrel-vorbel" << "ostrel-vorbel.ini";
        QTest::newRow("posix, extension") << "/opt/MailSnd.exe" << "mailsnd.ini";
        // ".b" stays part of the name, unlike ".EXE", ".Bin" and ".exe" in the rows above.
        QTest::newRow("dot inside") << "/x/a.b" << "a.b.ini";
        // The lowering does not depend on the locale: B and C change, Ä stays.
        QTest::newRow("only A-Z lowered") << QStringLiteral("/x/ÄBC") << QStringLiteral("Äbc.ini");
    }
    void settingsFileName() {
        QFETCH(QString, exe);
        QFETCH(QString, ini);
        QCOMPARE(QString::fromStdString(app::SettingsFileName(exe.toStdString())), ini);
    }

    // ---- Settings at show and close --------------------------------------

    void firstStartWithoutFile() {
        Tmform* f = Show();
        QCOMPARE(f->HostEdit->text(), QStringLiteral("mail.example.org"));
        QCOMPARE(f->PortEdit->text(), QStringLiteral("smtp"));
        QCOMPARE(f->FromEdit->text(), QStringLiteral("from@example.org"));
        QCOMPARE(f->ToEdit->text(), QStringLiteral("to@example.org"));
        // The field is empty as designed, so this text shows that the default was put in when the
        // settings were loaded.
        QCOMPARE(f->reedit->text(), QStringLiteral("Vorbel"));
        QCOMPARE(f->SignOnEdit->text(), QStringLiteral("Username"));
        // Centred for the designed size, frame included.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Outer size minus client size. It is measured and not assumed, so the sums below hold
        // with or without a frame around the window.
        const QSize frame = f->frameGeometry().size() - f->size();
        QCOMPARE(f->size(), QSize(311, 256));
        // The outer height is 256 plus the frame, and half of what remains of the screen goes
        // above the window.
        QCOMPARE(f->OuterTop(), (screen.height() - 256 - frame.height()) / 2);
        QCOMPARE(f->OuterLeft(), (screen.width() - 311 - frame.width()) / 2);
        QVERIFY(!f->Setup->isHidden());
        QVERIFY(SetupFieldsHidden(f));
        QVERIFY(!QFile::exists(IniPath()));  // reading creates nothing
    }

    void storedValues_data() {
        QTest::addColumn<QByteArray>("ini");
        // A value that is not a number counts like a missing key and gives the default, so
        // "Top=abc" leads to the centred position, marked as -1.
        QTest::addColumn<int>("top");  // -1: the centred default
        QTest::addColumn<bool>("setupShown");
        QTest::newRow("hex top") << QByteArray("[Window]\nTop=0x10\n") << 16 << true;
        QTest::newRow("invalid top") << QByteArray("[Window]\nTop=abc\n") << -1 << true;
        // A number other than 0 shows the Setup button; an empty or unreadable value falls back to
        // the default, which shows it as well.
        QTest::newRow("visible 2") << QByteArray("[setup]\nvisible=2\n") << -1 << true;
        QTest::newRow("visible 0") << QByteArray("[setup]\nvisible=0\n") << -1 << false;
        QTest::newRow("visible empty") << QByteArray("[setup]\nvisible=\n") << -1 << true;
        QTest::newRow("visible not a number") << QByteArray("[SETUP]\nVisible=yes\n") << -1 << true;
    }
    void storedValues() {
        QFETCH(QByteArray, ini);
        QFETCH(int, top);
        QFETCH(bool, setupShown);
        WriteIni(ini);
        Tmform* f = Show();
        // Calculated from the outer height of the shown window, so the frame is included.
        const int centred = (QGuiApplication::primaryScreen()->geometry().height() - f->OuterHeight()) / 2;
        QCOMPARE(f->OuterTop(), top < 0 ? centred : top);
        QCOMPARE(!f->Setup->isHidden(), setupShown);
        // The button and the fields exclude each other: while Setup is shown the fields it reveals
        // are hidden, and the other way round.
        QVERIFY(setupShown ? SetupFieldsHidden(f) : SetupFieldsShown(f));
    }

    void storedPlacementAndFields() {
        WriteIni("[Data]\nHostName=smtp.example.net\nPort=2525\nFrom=me@example.net\nTo=you@example.net\n"
                 "Subject=Hi\nSignOn=me\n[Window]\nTop=20\nLeft=30\nWidth=400\nHeight=307\n");
        Tmform* f = Show();
        QCOMPARE(f->HostEdit->text(), QStringLiteral("smtp.example.net"));
        QCOMPARE(f->PortEdit->text(), QStringLiteral("2525"));
        QCOMPARE(f->FromEdit->text(), QStringLiteral("me@example.net"));
        QCOMPARE(f->ToEdit->text(), QStringLiteral("you@example.net"));
        QCOMPARE(f->reedit->text(), QStringLiteral("Hi"));
        QCOMPARE(f->SignOnEdit->text(), QStringLiteral("me"));
        // Left and Top give the corner of the frame, and Width and Height are outer sizes, so the
        // comparison is with frameGeometry() and not with geometry().
        QCOMPARE(f->frameGeometry(), QRect(30, 20, 400, 307));
    }

    // A 1 x 1 window once stored showed 1 x 1 at every later start.
    void storedSizeTooSmallForTheControlsCountsAsAbsent_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("outer");  // -1: the designed side
        QTest::newRow("1x1") << 1 << 1 << QSize(-1, -1);
        // Both sides fall one short of 233 x 177.
        QTest::newRow("one short each") << 232 << 176 << QSize(-1, -1);
        QTest::newRow("smallest that shows the controls") << 233 << 177 << QSize(233, 177);
        // Width and height are judged separately: the negative width gives way to the designed one
        // while the height of 300 is kept.
        QTest::newRow("negative") << -400 << 300 << QSize(-1, 300);
    }
    void storedSizeTooSmallForTheControlsCountsAsAbsent() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, outer);
        WriteIni(QStringLiteral("[Window]\nTop=10\nLeft=20\nWidth=%1\nHeight=%2\n").arg(width).arg(height).toUtf8());
        Tmform* f = Show();
        // The frame is taken from the shown window, because the designed size of 311 x 256 is the
        // client's and the stored one includes the frame.
        const QSize frame = f->frameGeometry().size() - f->size();
        const QSize designed = QSize(311, 256) + frame;
        QCOMPARE(f->Outer().size(), QSize(outer.width() < 0 ? designed.width() : outer.width(),
                                          outer.height() < 0 ? designed.height() : outer.height()));
        QCOMPARE(f->frameGeometry(), f->Outer());
    }

    // Latin-1 values of older tools and hand-edited files were read as
    // replacement characters and written back so: the text was lost.
    void storedValueTheUserLeftIsWrittenBackAsRead_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");  // null: left as loaded
        QTest::addColumn<QByteArray>("written");
        // The literal is split before the "e" because a hex escape takes as many hex digits as
        // follow it; "\xDFe" would be read as a single number. The bytes FC DF are no valid UTF-8,
        // so they are shown as Latin-1.
        QTest::newRow("latin-1 left") << QByteArray("Gr\xFC\xDF" "e") << QStringLiteral("Grüße") << QString()
                                      << QByteArray("Gr\xFC\xDF" "e");
        // Once the text differs from the one loaded it is written as UTF-8, where ü becomes C3 BC
        // and ß becomes C3 9F.
        QTest::newRow("latin-1 changed") << QByteArray("Gr\xFC\xDF" "e") << QStringLiteral("Grüße")
                                         << QStringLiteral("Grüße!") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e!");
        // What counts is the text at close, not whether the field was touched: typing the same
        // word again still writes the old bytes.
        QTest::newRow("latin-1 typed anew the same") << QByteArray("Gr\xFC\xDF" "e") << QStringLiteral("Grüße")
                                                     << QStringLiteral("Grüße") << QByteArray("Gr\xFC\xDF" "e");
        QTest::newRow("utf-8 left") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e") << QStringLiteral("Grüße") << QString()
                                    << QByteArray("Gr\xC3\xBC\xC3\x9F" "e");
        // CR CR LF: a line ending in CR LF whose value ends in a CR.
        QTest::newRow("stray CR left") << QByteArray("Hi\r\r") << QStringLiteral("Hi ") << QString()
                                       << QByteArray("Hi\r\r");
    }
    void storedValueTheUserLeftIsWrittenBackAsRead() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QByteArray, written);
        // Builds the complete file, for the input as well as the expected output. It has to match
        // what the window writes byte for byte, sections, order and blank lines included, so a new
        // key in the settings means a change here too.
        auto file = [](const QByteArray& subject) {
            return "[Data]\nHostName=mail.example.org\nPort=smtp\nFrom=from@example.org\nTo=to@example.org\n"
                   "Subject=" + subject + "\nSignOn=Username\n\n[Window]\nTop=20\nLeft=30\nWidth=400\n"
                   "Height=307\n\n[setup]\nvisible=1\n";
        };
        WriteIni(file(stored));
        Tmform* f = Show();
        QCOMPARE(f->reedit->text(), shown);
        // A null QString stands for "the user did nothing", which is different from typing an
        // empty text.
        if (!typed.isNull()) {
            // Going through another text makes sure that the field really changes, even in the row
            // where the final text equals the loaded one.
            f->reedit->setText(QStringLiteral("something else"));
            f->reedit->setText(typed);
        }
        QVERIFY(f->close());
        QCOMPARE(ReadIni(), file(written));
    }

    // Compares the whole file, so the order of the sections and keys is part of the contract, and
    // a key that is added or left out fails here.
    void closeWritesEveryKeyInOrder() {
        Tmform* f = Show();
        f->HostEdit->setText(QStringLiteral("h.example"));
        f->PortEdit->setText(QStringLiteral("25"));
        f->reedit->setText(QStringLiteral("Grüße"));
        f->move(10, 20);
        // Taken while the window is still shown. The expected file needs the outer size, which
        // depends on the frame of the platform.
        const QRect outer = f->frameGeometry();
        QVERIFY(f->close());
        QVERIFY(!f->isVisible());
        QCOMPARE(ReadIni(), QStringLiteral("[Data]\nHostName=h.example\nPort=25\nFrom=from@example.org\n"
                                           "To=to@example.org\nSubject=Grüße\nSignOn=Username\n\n"
                                           "[Window]\nTop=20\nLeft=10\nWidth=%1\nHeight=%2\n\n"
                                           "[setup]\nvisible=1\n")
                                .arg(outer.width())
                                .arg(outer.height())
                                .toUtf8());
    }

    void emptySubjectAtCloseRevealsFieldsNextTime() {
        Tmform* f = Show();
        f->reedit->clear();
        // Clearing the field changes nothing yet; it is the close that looks at the fields and
        // reveals them.
        QVERIFY(SetupFieldsHidden(f));
        QVERIFY(f->close());
        // An empty field stores 0, and at the next start the setup fields then come up open so
        // that the user sees what is not filled in.
        QCOMPARE(Stored("setup", "visible"), std::string("0"));
        QCOMPARE(Stored("Data", "Subject"), std::string(""));
        QVERIFY(SetupFieldsShown(f));
        // Ends the first window, so the next one starts from the file as a new run of the program
        // would.
        form_.reset();
        Tmform* next = Show();
        QVERIFY(next->Setup->isHidden());
        QVERIFY(SetupFieldsShown(next));
        QCOMPARE(next->reedit->text(), QString());  // the default applies only to an absent key
    }

    // What is stored depends on whether the fields are filled, not on what the window showed last:
    // Setup was clicked and the fields are open, yet 1 is written and the next start hides them
    // again.
    void filledFieldsStoreVisibleEvenAfterSetup() {
        Tmform* f = Show();
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        QVERIFY(f->Setup->isHidden());
        QVERIFY(f->close());
        QCOMPARE(Stored("setup", "visible"), std::string("1"));
        form_.reset();
        Tmform* next = Show();
        QVERIFY(!next->Setup->isHidden());
        QVERIFY(SetupFieldsHidden(next));
    }

    void longStoredTextIsCut() {
        // 1500 characters go in and 1023 come out; the rest is dropped without an error.
        WriteIni("[Data]\nSubject=" + QByteArray(1500, 's') + "\n");
        QCOMPARE(Show()->reedit->text(), Repeat('s', 1023));
    }

    void windowLargerThanScreenGetsNegativeEdges() {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        Tmform* f = Create();
        // Resized before the first show, so the centring has to work with a window larger than the
        // screen.
        f->resize(screen.width() + 201, screen.height() + 101);
        f->show();
        const QSize frame = f->frameGeometry().size() - f->size();
        // Halving rounds toward zero: -105 / 2 gives -52.
        QCOMPARE(f->OuterTop(), -(101 + frame.height()) / 2);
        QCOMPARE(f->OuterLeft(), -(201 + frame.width()) / 2);
        QVERIFY(f->OuterTop() < 0 && f->OuterLeft() < 0);
        QVERIFY(f->close());
        // Negative positions are legitimate values and go to the file as they are.
        QCOMPARE(Stored("Window", "Top"), std::to_string(-(101 + frame.height()) / 2));
        QCOMPARE(Stored("Window", "Left"), std::to_string(-(201 + frame.width()) / 2));
    }

    void settingsLoadOnlyOnceButFieldsShowOnEveryShow() {
        WriteIni("[setup]\nvisible=0\n");
        // With visible=0 the fields come up open, so the test has a state that the second show can
        // restore.
        Tmform* f = Show();
        f->HostEdit->setText(QStringLiteral("typed.example"));
        f->hide();
        // Hides one field behind the window's back. The second show brings it back, while the host
        // typed in between survives because the file is not read again.
        f->FromEdit->hide();
        f->show();
        QCOMPARE(f->HostEdit->text(), QStringLiteral("typed.example"));
        QVERIFY(!f->FromEdit->isHidden());
    }

    // Every close once showed the error and stayed: only killing the
    // program ended it. The box asks; Stay is the default and Escape.
    // (scripts/as-user runs the table of unwritable settings as a user.)
    void failedWriteAsksWhetherToCloseAnyway() {
        Tmform* f = Show();
        // Made after Show(), so loading was not disturbed and only the write at close meets the
        // directory.
        QVERIFY(QDir().mkpath(IniPath()));  // a directory where the file belongs: even root cannot write it
        QString caption, text;
        // The driver has to be set up before close(), because the box is modal and close() does
        // not return until it is answered. Caption and text are copied out since the box is gone
        // afterwards.
        auto escape = DialogDriver::Next<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            text = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Stay"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // False means that the close was refused: the window stays open and nothing typed is lost.
        QVERIFY(!f->close());
        QVERIFY(escape->Came());
        QVERIFY(f->isVisible());
        QCOMPARE(caption, QStringLiteral("Ostrel Vorbel"));
        QCOMPARE(text, QStringLiteral("Unable to write to mailwindow_tests.ini."));
        QVERIFY(boxes_.isEmpty());
        // Enter takes the default too.
        auto enter = DialogDriver::Next<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        // Calls the handler as the client does after a successful Quit. That is the other way to
        // the same close, and it has to ask the same question.
        f->SmtpClientRequestDone(nullptr, smtp::smtpRqQuit, 0);
        QVERIFY(enter->Came());
        QVERIFY(f->isVisible());
        // Staying also has to keep the program running; it is told to end only when the window
        // really closes.
        QVERIFY(!TApplication::Terminated());
        auto anyway = DialogDriver::Next<QMessageBox>([](QMessageBox* box) {
            // The button is found by its label because it is not one of the standard buttons.
            // Changing that label means changing it here too.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String("Close without saving")) b->click();
        });
        f->SmtpClientRequestDone(nullptr, smtp::smtpRqQuit, 0);
        QVERIFY(anyway->Came());
        QVERIFY(!f->isVisible());
        QVERIFY(TApplication::Terminated());
        // The question takes the place of the ordinary error box, so the user does not get two
        // boxes for one failure.
        QVERIFY(boxes_.isEmpty());
    }

    // ---- Handlers -----------------------------------------------------------

    // A trailing ";" sent "RCPT TO:<>" last; its refusal failed the whole
    // mail although the real recipient had been accepted.
    void recipients_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("rcpt");
        QTest::addColumn<QByteArray>("toHeader");
        // Blanks and tabs around an address are removed. The header joins the addresses with a
        // comma, whatever separated them in the field.
        QTest::newRow("three with blanks") << " a@x.org ; b@y.org;\tc@z.org  "
                                           << QStringList{"a@x.org", "b@y.org", "c@z.org"}
                                           << QByteArray("a@x.org, b@y.org, c@z.org");
        QTest::newRow("trailing separator") << "a@x.org;" << QStringList{"a@x.org"} << QByteArray("a@x.org");
        QTest::newRow("doubled separator") << "a@x.org;;b@y.org" << QStringList{"a@x.org", "b@y.org"}
                                           << QByteArray("a@x.org, b@y.org");
        QTest::newRow("blank first entry") << " ; a@x.org" << QStringList{"a@x.org"} << QByteArray("a@x.org");
        // A repeated address is sent as often as it was entered; duplicates are not merged.
        QTest::newRow("no check of syntax or repeats") << "x;x" << QStringList{"x", "x"} << QByteArray("x, x");
        QTest::newRow("empty field") << "" << QStringList{} << QByteArray();
        QTest::newRow("separators and blanks only") << " ; ;;\t" << QStringList{} << QByteArray();
        // A comma in a name parted it into a recipient of its own; a group's
        // name became part of its first address; a comment broke its address.
        QTest::newRow("comma in a name") << "Doe, Ann <ann@x.org>; bob@y.org" << QStringList{"ann@x.org", "bob@y.org"}
                                         << QByteArray("\"Doe, Ann\" <ann@x.org>, bob@y.org");
        QTest::newRow("group") << "Team: a@x.org, b@y.org; c@z.org" << QStringList{"a@x.org", "b@y.org", "c@z.org"}
                               << QByteArray("Team: a@x.org, b@y.org;, c@z.org");
        QTest::newRow("comment") << "ann@x.org (Ann, Doe)" << QStringList{"ann@x.org"}
                                 << QByteArray("ann@x.org (Ann, Doe)");
    }
    void recipients() {
        QFETCH(QString, to);
        QFETCH(QStringList, rcpt);
        QFETCH(QByteArray, toHeader);
        FakeSmtpServer server;
        server.Reply("220 fake").ExpectPrefix("HELO ", "250 hi");
        // Without recipients the script stops after HELO and waits for the connection to end, so a
        // MAIL FROM would not match it.
        if (rcpt.isEmpty()) {
            server.WaitForClose();
        } else {
            server.ExpectPrefix("MAIL FROM:", "250 sender ok");
            // The address has to match whole and in order, so a missing, extra or swapped
            // recipient is noted as a failure by the server.
            for (const QString& r : rcpt) server.Expect("RCPT TO:<" + r.toStdString() + ">", "250 rcpt ok");
            server.Expect("DATA", "354 go on").ReadData("250 queued").Expect("QUIT", "221 bye");
        }
        Tmform* f = Show();
        PointAt(server);
        f->ToEdit->setText(to);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        if (rcpt.isEmpty()) {
            // Nobody to send to: the client refuses Mail before anything of it goes out.
            QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), 1, kLimit);
            QCOMPARE(boxes_[0], QStringLiteral("RcptName list is empty."));
            // Open has finished, but there is no line for request 9: Mail raised before it became
            // a request.
            QCOMPARE(ResultLines(f->DisplayMemo), QStringList{"RequestDone Rq=8 Error=0"});
            // The connection is still open, so Connect stays hidden and the user gets Mail for
            // another try and Abort to give up.
            QVERIFY(f->ConnectButton->isHidden());
            QVERIFY(!f->MailButton->isHidden());
            QVERIFY(!f->AbortButton->isHidden());
            QCOMPARE(f->SmtpClient->RcptName().Count(), 0);
            // The server waits for the connection to close, and Abort is what closes it.
            QTest::mouseClick(f->AbortButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), kLimit);
            QVERIFY(server.Received().find("MAIL FROM") == std::string::npos);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated() || !boxes_.isEmpty(), kLimit);
            QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join('\n')));
            QStringList got;
            // The client's own list is compared as well, so the addresses are right there and not
            // just on the wire.
            for (const std::string& r : f->SmtpClient->RcptName()) got << QString::fromStdString(r);
            QCOMPARE(got, rcpt);
            const QByteArray message = QByteArray::fromStdString(server.LastMessage());
            QVERIFY2(message.contains("\r\nTo: " + toHeader + "\r\n"), message.constData());
        }
        // The server collects departures from its script instead of stopping the test, so this
        // check is needed at the end. The condition in the message is there because the message
        // can be evaluated even when the check passes, and an empty list has no element 0.
        QVERIFY2(server.Failures().empty(), server.Failures().empty() ? "" : server.Failures()[0].c_str());
    }

    // A Subject pasted with a line break in it ended the send with an error
    // the user could not see the cause of.
    void editBoxesHoldOneLine_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // CR LF is one line break and becomes one blank; the two single CRs in the Host row become
        // two.
        QTest::newRow("Subject, pasted CR LF") << "reedit" << "paste" << "Hello\r\nBcc: x@y.org" << "Hello Bcc: x@y.org";
        QTest::newRow("To, pasted LF") << "ToEdit" << "paste" << "a@x.org\nb@y.org" << "a@x.org b@y.org";
        QTest::newRow("From, typed-in CR") << "FromEdit" << "insert" << "a@x.org\r" << "a@x.org ";
        QTest::newRow("Host, two breaks") << "HostEdit" << "set" << "mail\r\rhost" << "mail  host";
        QTest::newRow("Port, line separator") << "PortEdit" << "set" << QStringLiteral("25\u2028") << "25 ";
        QTest::newRow("SignOn, paragraph separator") << "SignOnEdit" << "paste" << QStringLiteral("me\u2029you")
                                                     << "me you";
        QTest::newRow("no break unchanged") << "reedit" << "paste" << "Plain" << "Plain";
    }
    void editBoxesHoldOneLine() {
        QFETCH(QString, field);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        Tmform* f = Show();
        auto* edit = f->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->clear();
        // Three ways into the field, each through a different call of QLineEdit; the rule has to
        // hold for them all, not just for typed keys.
        if (how == "paste") {
            QGuiApplication::clipboard()->setText(input);
            edit->paste();
        } else if (how == "insert") {
            edit->insert(input);
        } else {
            edit->setText(input);
        }
        QCOMPARE(edit->text(), shown);
        // Replacing the text must not leave the cursor somewhere in the middle, so further typing
        // goes on at the end.
        QCOMPARE(edit->cursorPosition(), int(shown.size()));
    }

    void colourWarningPast120Characters() {
        Tmform* f = Show();
        const QColor normalBase = f->mess->palette().color(QPalette::Base);
        // Exactly 120 characters still count as normal; the 121st, typed below, turns the memo red
        // with yellow text.
        f->mess->setPlainText(Repeat('a', 120));
        QCOMPARE(f->mess->palette().color(QPalette::Base), normalBase);
        f->mess->moveCursor(QTextCursor::End);
        Type(f->mess, QStringLiteral("b"));
        QCOMPARE(f->mess->palette().color(QPalette::Base), QColor(255, 0, 0));
        QCOMPARE(f->mess->palette().color(QPalette::Text), QColor(255, 255, 0));
        // The warning is not taken back: a short text afterwards leaves the colours as they are.
        f->mess->setPlainText(QStringLiteral("short"));
        QCOMPARE(f->mess->palette().color(QPalette::Base), QColor(255, 0, 0));
    }

    void colourCountsLineBreaksAsTwo() {
        Tmform* f = Show();
        const QColor normalBase = f->mess->palette().color(QPalette::Base);
        // A line break counts as CR LF, the way it goes out: 59 + 2 + 59 = 120. One more character
        // on the first line gives 60 + 2 + 59 = 121 and the warning.
        f->mess->setPlainText(Repeat('a', 59) + "\n" + Repeat('b', 59));  // 120
        QCOMPARE(f->mess->palette().color(QPalette::Base), normalBase);
        f->mess->setPlainText(Repeat('a', 60) + "\n" + Repeat('b', 59));  // 121
        QCOMPARE(f->mess->palette().color(QPalette::Base), QColor(255, 0, 0));
    }

    // The limit held for plain key presses only: Alt and AltGr (Ctrl+Alt)
    // letters, an emoji or a zero-width joiner from a key, an input method,
    // or text pasted, dropped or set by the program went past it.
    void characterLimit_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // 146 is the most the memo holds, counted like the colour warning with two for each line
        // break.
        const QString full = Repeat('a', 146);
        const QString emoji = QStringLiteral("😀");
        const QString zwj = QString(QChar(0x200D));
        QTest::newRow("key: 147th refused") << "key" << full << "x" << full;
        QTest::newRow("key: up to 146") << "key" << Repeat('a', 144) << "xyz" << Repeat('a', 144) + "xy";
        // 72 + 2 + 72 = 146, so the memo is full; in the next row 71 + 2 + 72 = 145 leaves room
        // for one more.
        QTest::newRow("key: break counts two, full") << "key" << Repeat('a', 72) + "\n" + Repeat('b', 72) << "x"
                                                     << Repeat('a', 72) + "\n" + Repeat('b', 72);
        QTest::newRow("key: break counts two, one left") << "key" << Repeat('a', 71) + "\n" + Repeat('b', 72) << "x"
                                                         << Repeat('a', 71) + "\n" + Repeat('b', 72) + "x";
        QTest::newRow("key: characters, not bytes") << "key" << QString(145, QChar(0x20AC)) << QStringLiteral("€€")
                                                    << QString(146, QChar(0x20AC));
        QTest::newRow("alt key") << "alt" << full << "x" << full;
        QTest::newRow("altgr key (ctrl+alt)") << "ctrl+alt" << full << QStringLiteral("€") << full;
        QTest::newRow("emoji key, full") << "key" << full << emoji << full;
        // An emoji takes two UTF-16 units but counts as one character: 145 + 1 = 146, so the first
        // goes in and the second is refused.
        QTest::newRow("emoji key, one left") << "key" << Repeat('a', 145) << emoji + emoji << Repeat('a', 145) + emoji;
        QTest::newRow("zero-width joiner key") << "key" << full << zwj << full;
        QTest::newRow("input method") << "input method" << Repeat('a', 144) << "xyz" << Repeat('a', 144) + "xy";
        // 140 + 3 letters = 143, the break makes 145, and the "d" fills the last place. The text
        // is cut there and not refused as a whole.
        QTest::newRow("paste, cut at the limit") << "paste" << Repeat('a', 140) << "abc\r\ndefg"
                                                 << Repeat('a', 140) + "abc\nd";
        QTest::newRow("drop") << "drop" << Repeat('a', 144) << "xyz" << Repeat('a', 144) + "xy";
        QTest::newRow("program inserts") << "insert" << Repeat('a', 144) << "xyz" << Repeat('a', 144) + "xy";
        QTest::newRow("program sets") << "set" << QString() << Repeat('b', 150) << Repeat('b', 146);
        // The limit holds for the total, not for the end of the text: at the start of 145
        // characters one "x" still fits, and what was already there is not pushed out.
        QTest::newRow("inserted in the middle") << "middle" << Repeat('a', 145) << "xyz" << "x" + Repeat('a', 145);
    }
    void characterLimit() {
        QFETCH(QString, how);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Tmform* f = Show();
        app::TMemo* memo = f->mess;
        memo->setPlainText(before);
        memo->moveCursor(how == "middle" ? QTextCursor::Start : QTextCursor::End);
        // Sends the typed text with the given modifiers. Two units go out in one event when they
        // form a surrogate pair, because half a character is nothing that a keyboard would send.
        auto key = [&](Qt::KeyboardModifiers modifiers) {
            // Whole characters, a surrogate pair in one event, as a keyboard sends them.
            for (qsizetype i = 0; i < typed.size(); ++i) {
                const qsizetype n = typed.at(i).isHighSurrogate() ? 2 : 1;
                QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, typed.mid(i, n), modifiers);
                // The loop itself adds one, so this skips the second half of a pair and does
                // nothing for an ordinary character.
                i += n - 1;
            }
        };
        if (how == "key" || how == "middle") {
            key(Qt::NoModifier);
        } else if (how == "alt") {
            key(Qt::AltModifier);
        } else if (how == "ctrl+alt") {
            key(Qt::ControlModifier | Qt::AltModifier);
        } else if (how == "input method") {
            // An input method delivers its text as a commit string in a single event and not as
            // key presses, so a limit on keys alone would miss it.
            QInputMethodEvent event;
            event.setCommitString(typed);
            QApplication::sendEvent(memo, &event);
        } else if (how == "paste") {
            QGuiApplication::clipboard()->setText(typed);
            memo->paste();
        } else if (how == "drop") {
            QMimeData data;
            data.setText(typed);
            // The drop position decides where the text goes in. The cursor was moved to the end
            // before, so its rectangle lies behind the existing text.
            const QPointF at = memo->cursorRect().center();
            // A drop is accepted only after a drag-enter event, and both go to the viewport, where
            // a scroll area receives its drops.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(memo->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(memo->viewport(), &drop);
        } else if (how == "insert") {
            memo->insertPlainText(typed);
        } else {
            memo->setPlainText(typed);
        }
        QCOMPARE(memo->toPlainText(), after);
        // Checked apart from the text, because toPlainText() has one character for a line break
        // where TextLength() counts two.
        QVERIFY(memo->TextLength() <= 146);
    }

    // Return, the keypad's Enter and Shift+Return are different key events and are tried one by
    // one.
    void enterKeyInsertsNoLineBreak() {
        Tmform* f = Show();
        f->mess->setPlainText(QStringLiteral("ab"));
        f->mess->moveCursor(QTextCursor::End);
        QTest::keyClick(f->mess, Qt::Key_Return);
        QTest::keyClick(f->mess, Qt::Key_Enter);
        QTest::keyClick(f->mess, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f->mess->toPlainText(), QStringLiteral("ab"));
    }

    void statusMemoHolds100LinesBeforeItEmpties() {
        Tmform* f = Show();
        // AddLine() puts lines in directly, without the limit that SmtpClientDisplay applies.
        for (int i = 0; i < 100; ++i) f->DisplayMemo->AddLine(QString::number(i));
        QCOMPARE(f->DisplayMemo->LineCount(), 100);
        // The memo is checked before the line is added: at 100 lines it still grows to 101, and
        // the next line finds more than 100 and empties the memo first.
        f->SmtpClientDisplay(nullptr, "< 101st");
        QCOMPARE(f->DisplayMemo->LineCount(), 101);
        f->SmtpClientDisplay(nullptr, "> fresh");
        QCOMPARE(f->DisplayMemo->Lines(), QStringList{QStringLiteral("> fresh")});
        // Request-done lines are not held to the limit.
        for (int i = 0; i < 100; ++i) f->DisplayMemo->AddLine(QString::number(i));
        f->SmtpClientRequestDone(nullptr, smtp::smtpRqVrfy, 0);
        f->SmtpClientRequestDone(nullptr, smtp::smtpRqVrfy, 0);
        // 1 line left from above, 100 added and 2 from finished requests make 103, so the
        // request-done handler did not empty the memo.
        QCOMPARE(f->DisplayMemo->LineCount(), 103);
    }

    // An empty first line given to the status memo vanished into the
    // empty memo; every line given is a line of the memo, the first included.
    void statusMemoKeepsEveryLineItIsGiven_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("text");
        // Each line given ends in a line break, so the text of two lines has two breaks and an
        // empty first line appears as a leading one.
        QTest::newRow("empty first line") << QStringList{"", "x"} << "\nx\n";
        QTest::newRow("only an empty line") << QStringList{""} << "\n";
        QTest::newRow("two lines") << QStringList{"< 220 ready", "> HELO me"} << "< 220 ready\n> HELO me\n";
        QTest::newRow("empty lines between") << QStringList{"a", "", "", "b"} << "a\n\n\nb\n";
    }
    void statusMemoKeepsEveryLineItIsGiven() {
        QFETCH(QStringList, given);
        QFETCH(QString, text);
        Tmform* f = Show();
        QVERIFY(f->DisplayMemo->toPlainText().isEmpty());
        for (const QString& line : given) f->SmtpClientDisplay(nullptr, line.toStdString());
        QCOMPARE(f->DisplayMemo->Lines(), given);
        // LineCount() has to agree with Lines(), because the limit of 100 lines counts on it.
        QCOMPARE(f->DisplayMemo->LineCount(), int(given.size()));
        QCOMPARE(f->DisplayMemo->toPlainText(), text);
    }

    // After a whole exchange and after the memo was emptied at 101 lines,
    // the first line is the first one given.
    void statusMemoStartsWithItsFirstLine() {
        FakeSmtpServer server;
        ScriptFullExchange(server);
        Tmform* f = Show();
        PointAt(server);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), kLimit);
        QCOMPARE(f->DisplayMemo->Lines().first(), QStringLiteral("< 220 fake ESMTP"));
        // Fills the memo until it has 101 lines, however many the exchange left; i merely supplies
        // the text. The next line given then empties it.
        for (int i = 0; f->DisplayMemo->LineCount() <= 100; ++i) f->SmtpClientDisplay(nullptr, std::to_string(i));
        // An empty line is the hard case: it is the first one in the emptied memo and still has to
        // be kept.
        f->SmtpClientDisplay(nullptr, "");
        f->SmtpClientDisplay(nullptr, "> after");
        QCOMPARE(f->DisplayMemo->Lines(), (QStringList{"", "> after"}));
    }

    void getData_data() {
        QTest::addColumn<QString>("memo");
        // Line numbers start at 1.
        QTest::addColumn<int>("lineNum");
        QTest::addColumn<int>("maxLen");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QByteArray>("buffer");
        QTest::newRow("designed text, line 1") << "Very brief\n" << 1 << 1023 << true << QByteArray("Very brief");
        // A request past the last line sets More to false and leaves the buffer alone, so
        // "untouched" has to survive.
        QTest::newRow("designed text has one line") << "Very brief\n" << 2 << 1023 << false << QByteArray("untouched");
        QTest::newRow("empty memo, empty body") << "" << 1 << 1023 << false << QByteArray("untouched");
        // An empty line in the middle is still a line: More stays true and the buffer holds an
        // empty string. Only More marks the end of the body.
        QTest::newRow("empty middle line") << "a\n\nb" << 2 << 1023 << true << QByteArray("");
        QTest::newRow("last of three") << "a\n\nb" << 3 << 1023 << true << QByteArray("b");
        // MaxLen includes the closing zero, so 5 leaves room for the four characters of "Very".
        QTest::newRow("cut to MaxLen - 1") << "Very brief" << 1 << 5 << true << QByteArray("Very");
        QTest::newRow("just below MaxLen whole") << "Very" << 1 << 5 << true << QByteArray("Very");
        QTest::newRow("latin-1 bytes") << QStringLiteral("Grüße") << 1 << 1023 << true
                                       << QByteArray("Gr\xFC\xDF" "e");
    }
    void getData() {
        QFETCH(QString, memo);
        QFETCH(int, lineNum);
        QFETCH(int, maxLen);
        QFETCH(bool, more);
        QFETCH(QByteArray, buffer);
        Tmform* f = Show();
        f->mess->setPlainText(memo);
        char line[1024];
        std::strcpy(line, "untouched");
        // Starts as true, so the rows that expect false prove that the handler cleared it.
        bool More = true;
        f->SmtpClientGetData(nullptr, lineNum, line, maxLen, More);
        QCOMPARE(More, more);
        QCOMPARE(QByteArray(line), buffer);
    }

    // The body lines are those the memo shows: a wrapped paragraph gives one
    // line per row.
    void getDataFollowsTheWrapping() {
        Tmform* f = Show();
        // 113 characters: long enough to wrap in the memo, but below the 120 of the colour warning
        // and the 146 where the text would be cut.
        const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running "
                                            "across the wide green field until the sun goes down");
        f->mess->setPlainText(text);
        const QStringList rows = f->mess->Lines();
        QVERIFY2(rows.size() > 1, qPrintable(rows.join('|')));
        QStringList fetched;
        // Fetches lines the way the client does, counting up from 1 until More comes back false.
        for (int n = 1;; ++n) {
            char line[1024] = "";
            bool More = true;
            f->SmtpClientGetData(nullptr, n, line, 1023, More);
            if (!More) break;
            fetched << QString::fromLatin1(line);
        }
        QCOMPARE(fetched, rows);
        // Joined without a separator the rows give the original text again, so wrapping neither
        // drops nor adds a character, not even the blank at the end of a row.
        QCOMPARE(fetched.join(QString()), text);
    }

    void headerLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("result");
        // 26 bytes: two for CR LF and 24 for the text. The size rows below count on this number.
        const QByteArray added = "\r\nComments: This is a test";
        QTest::newRow("From") << QByteArray("From: a@x.org") << 1024 << QByteArray("From: a@x.org") + added;
        QTest::newRow("FROM") << QByteArray("FROM: a") << 1024 << QByteArray("FROM: a") + added;
        // The match ignores case and needs no blank after the colon, but the name has to stand at
        // the beginning of the line, as the row "Subject with From:" shows.
        QTest::newRow("from, no blank") << QByteArray("from:a") << 1024 << QByteArray("from:a") + added;
        QTest::newRow("Sender") << QByteArray("Sender: a@x.org") << 1024 << QByteArray("Sender: a@x.org");
        QTest::newRow("Reply-To") << QByteArray("Reply-To: a@x.org") << 1024 << QByteArray("Reply-To: a@x.org");
        QTest::newRow("Subject with From:") << QByteArray("Subject: From: x") << 1024
                                            << QByteArray("Subject: From: x");
        QTest::newRow("shorter than From:") << QByteArray("From") << 1024 << QByteArray("From");
        // 7 bytes of "From: a", 26 added and one for the closing zero make 34. With 33 the line
        // stays unchanged; it is not given a shortened addition.
        QTest::newRow("exactly fits") << QByteArray("From: a") << 7 + 26 + 1 << QByteArray("From: a") + added;
        QTest::newRow("would pass the end") << QByteArray("From: a") << 7 + 26 << QByteArray("From: a");
    }
    void headerLine() {
        QFETCH(QByteArray, line);
        QFETCH(int, size);
        QFETCH(QByteArray, result);
        Tmform* f = Create();
        QByteArray buffer(size + 8, '#');  // guard bytes past the end
        // One byte more than the text is copied, so that the closing zero comes along; without it
        // the handler would read on into the fill characters.
        std::memcpy(buffer.data(), line.constData(), line.size() + 1);
        f->SmtpClientHeaderLine(nullptr, buffer.data(), size);
        QCOMPARE(QByteArray(buffer.constData()), result);
        // The eight bytes behind the stated size have to keep their fill, which shows that nothing
        // was written past the end.
        QCOMPARE(buffer.mid(size), QByteArray(8, '#'));
    }

    void toolsPanelDoubleClickTogglesHeight() {
        Tmform* f = Show();
        const int frame = f->OuterHeight() - f->height();
        // The designed height is neither of the two that the double click switches between, and
        // from there the first one goes to 202.
        QVERIFY(f->OuterHeight() != 202);
        // The place of AccountButton, {240, 32, 65, 22}, takes in this point, so it is free only
        // while the setup fields are hidden, as they are here.
        const QPoint empty(280, 40);  // panel area that no control covers
        QTest::mouseDClick(f->ToolsPanel, Qt::LeftButton, {}, empty);
        QCOMPARE(f->OuterHeight(), 202);
        // The panel and the message memo together keep their 177, so the status memo alone takes
        // the change in height.
        QCOMPARE(f->DisplayMemo->height(), 202 - frame - 177);
        QTest::mouseDClick(f->ToolsPanel, Qt::LeftButton, {}, empty);
        QCOMPARE(f->OuterHeight(), 307);
        QCOMPARE(f->DisplayMemo->height(), 307 - frame - 177);
        QTest::mouseDClick(f->ToolsPanel, Qt::LeftButton, {}, empty);
        QCOMPARE(f->OuterHeight(), 202);
    }

    void setupClickRevealsTheFields() {
        Tmform* f = Show();
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        QVERIFY(f->Setup->isHidden());
        QVERIFY(SetupFieldsShown(f));
    }

    // ---- The mail account -------------------------------------------------

    // A settings file without an account sends as it always did: HELO, no
    // EHLO, TLS or login, and closing does not add an account to the file.
    void withoutAccountNothingChanges() {
        FakeSmtpServer server;
        ScriptFullExchange(server);
        // The host and port of the fake server come from the file and not from PointAt(), so the
        // send uses settings exactly as a stored file without an account gives them.
        WriteIni("[Data]\nHostName=127.0.0.1\nPort=" + QByteArray::fromStdString(server.PortText()) +
                 "\nFrom=a@example.org\nTo=b@example.org\nSubject=S\nSignOn=me\n");
        Tmform* f = Show();
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), kLimit);
        const QByteArray sent = QByteArray::fromStdString(server.Received());
        // The start is compared byte for byte: HELO first and MAIL FROM directly after it leave no
        // room for EHLO, STARTTLS or AUTH.
        QVERIFY2(sent.startsWith("HELO me\r\nMAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\nDATA\r\n"),
                 sent.constData());
        // A line with a single dot ends the message, and QUIT follows it as the last command.
        QVERIFY(sent.endsWith("\r\n.\r\nQUIT\r\n"));
        const QByteArray ini = ReadIni();
        QVERIFY2(ini.contains("[setup]\nvisible=1\n") && !ini.contains("Account"), ini.constData());
    }

    // While no account is set, the dialog chooses what the port usually
    // takes; once one is set, it shows what the user chose.
    void accountDialogSuggestsTheSecurityOfThePort_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QByteArray>("account");  // the settings file's Account section
        QTest::addColumn<int>("security");
        QTest::newRow("587") << "587" << QByteArray() << int(smtp::smtpSecurityStartTls);
        QTest::newRow("submission") << "submission" << QByteArray() << int(smtp::smtpSecurityStartTls);
        QTest::newRow("465") << "465" << QByteArray() << int(smtp::smtpSecurityImplicitTls);
        QTest::newRow("25") << "25" << QByteArray() << int(smtp::smtpSecurityNone);
        QTest::newRow("smtp") << "smtp" << QByteArray() << int(smtp::smtpSecurityNone);
        // An Account section counts as set even when it says None and has no user name, so the
        // suggestion for port 587 no longer applies.
        QTest::newRow("587, None chosen") << "587" << QByteArray("Security=None\nUserName=\n")
                                          << int(smtp::smtpSecurityNone);
        // The word in the file is read without regard to case.
        QTest::newRow("25, TLS chosen") << "25" << QByteArray("Security=tls\n") << int(smtp::smtpSecurityImplicitTls);
        QTest::newRow("unknown word") << "25" << QByteArray("Security=SSLv2\n") << int(smtp::smtpSecurityNone);
    }
    void accountDialogSuggestsTheSecurityOfThePort() {
        QFETCH(QString, port);
        QFETCH(QByteArray, account);
        QFETCH(int, security);
        // Has to be written before Show(), which loads it. With an empty column no file is made,
        // the state in which the dialog makes its suggestion.
        if (!account.isEmpty()) WriteIni("[Account]\n" + account);
        Tmform* f = Show();
        f->PortEdit->setText(port);
        // The Account button is one of the setup fields and hidden until Setup was clicked, so a
        // mouse click on it needs this first.
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        int shown = -1;
        bool loginEnabled = false;
        // Set up before the click, because the dialog is modal and the click does not return while
        // it is open. The values are copied out and compared afterwards, when the dialog is
        // closed.
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            // The index is compared with the value of the security constant, so the entries of the
            // box have to stand in the order of those constants.
            shown = d->SecurityBox->currentIndex();
            loginEnabled = d->UserNameEdit->isEnabled() && d->PasswordEdit->isEnabled() && d->RememberBox->isEnabled();
            d->reject();
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(dialog->Came());
        QCOMPARE(shown, security);
        // No login without encryption.
        QCOMPARE(loginEnabled, security != smtp::smtpSecurityNone);
    }

    // The dialog as designed (tab order, hints, a hidden password), and
    // what it sets: the account goes to the settings file, the password
    // never; a cancelled dialog changes nothing.
    void accountDialogSetsTheAccount() {
        Tmform* f = Show();
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        // First a dialog that is filled in and then cancelled; the second one, below, proves that
        // none of it was kept.
        auto cancelled = DialogDriver::Next<app::AccountDialog>([](app::AccountDialog* d) {
            d->SecurityBox->setCurrentIndex(smtp::smtpSecurityStartTls);
            QTest::keyClicks(d->UserNameEdit, QStringLiteral("nobody"));
            d->reject();
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(cancelled->Came());

        QStringList chain;
        QStringList hints;
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            const QList<QWidget*> fields = {d->SecurityBox, d->UserNameEdit, d->PasswordEdit, d->RememberBox,
                                            d->CaFileEdit,  d->CaFileButton};
            // The same walk around the focus ring as in tabOrder, starting at the first field and
            // passing over widgets that are not in the list.
            QWidget* w = d->SecurityBox;
            do {
                if (fields.contains(w)) chain << w->objectName();
                w = w->nextInFocusChain();
            } while (w != d->SecurityBox);
            for (QWidget* field : fields) hints << field->toolTip();
            QCOMPARE(d->SecurityBox->currentIndex(), int(smtp::smtpSecurityNone));  // as before the cancel
            QCOMPARE(d->PasswordEdit->echoMode(), QLineEdit::Password);
            d->SecurityBox->setCurrentIndex(smtp::smtpSecurityStartTls);
            QTest::keyClicks(d->UserNameEdit, QStringLiteral("ann@example.org"));
            QTest::keyClicks(d->PasswordEdit, QStringLiteral("s3cret-Pw"));
            QTest::mouseClick(d->ButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(dialog->Came());
        QCOMPARE(chain, (QStringList{"SecurityBox", "UserNameEdit", "PasswordEdit", "RememberBox", "CaFileEdit",
                                     "CaFileButton"}));
        // A field without a tooltip would put an empty string into the list, and an empty string
        // equals QString().
        QVERIFY(!hints.contains(QString()));
        QVERIFY(f->close());
        const QByteArray ini = ReadIni();
        // The Account section comes last, after the three that a file without an account has, so
        // existing files keep their order.
        QVERIFY2(ini.endsWith("[setup]\nvisible=1\n\n[Account]\nSecurity=STARTTLS\nUserName=ann@example.org\n"
                              "RememberPassword=0\nCaFile=\n"),
                 ini.constData());
        QVERIFY(!ini.contains("s3cret"));

        // Read back at the next start, written back as read.
        form_.reset();
        // Stands for an edit by hand: the stored CaFile is empty, so the path lands directly
        // behind the equals sign.
        WriteIni(ReadIni().replace("CaFile=", "CaFile=/etc/private-ca.pem"));
        Tmform* next = Show();
        QCOMPARE(next->account_.Security, smtp::smtpSecurityStartTls);
        QCOMPARE(next->account_.UserName, QStringLiteral("ann@example.org"));
        QVERIFY(!next->account_.RememberPassword);
        QCOMPARE(next->account_.CaFile, QStringLiteral("/etc/private-ca.pem"));
        QVERIFY(next->close());
        QVERIFY(ReadIni().endsWith("RememberPassword=0\nCaFile=/etc/private-ca.pem\n"));
    }

    // A private CA's file was only in the settings file; a mistyped path
    // read "error 2". The dialog checks the file when it is chosen and says
    // why in the system's words; it takes no file it cannot use.
    void accountDialogChecksTheCertificateFile_data() {
        // The placeholders are needed because the real paths are known only when the test runs;
        // the test function replaces them.
        QTest::addColumn<QString>("file");  // "<CA>": the tests' CA; "<text>": a text file; "<dir>": a folder
        QTest::addColumn<bool>("typed");  // and Enter pressed; else chosen with the file chooser
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("problem");  // empty: taken
        const int startTls = smtp::smtpSecurityStartTls;
        QTest::newRow("good file") << "<CA>" << false << startTls << "";
        QTest::newRow("good file, TLS, typed") << "<CA>" << true << int(smtp::smtpSecurityImplicitTls) << "";
        QTest::newRow("missing file") << "/nonexistent/ca.pem" << true << startTls
                                      << "ca.pem cannot be used: No such file or directory.";
        // The message names the last part of the path, so the expected text depends on the
        // directory being called "config".
        QTest::newRow("a folder") << "<dir>" << true << startTls << "config cannot be used: Is a directory.";
        QTest::newRow("not PEM") << "<text>" << false << startTls
                                 << "notes.txt cannot be used: no certificate or crl found.";
        // Without encryption no certificate is needed, so even a path that does not exist is taken
        // without a complaint.
        QTest::newRow("no certificate needed") << "/nonexistent/ca.pem" << true << int(smtp::smtpSecurityNone) << "";
    }
    void accountDialogChecksTheCertificateFile() {
        QFETCH(QString, file);
        QFETCH(bool, typed);
        QFETCH(int, security);
        QFETCH(QString, problem);
        QVERIFY(QDir().mkpath(config_->filePath(QStringLiteral("config"))));
        if (file == QLatin1String("<CA>")) file = QString::fromStdString(testsupport::TestPki::Get().CaFile());
        if (file == QLatin1String("<dir>")) file = config_->filePath(QStringLiteral("config"));
        if (file == QLatin1String("<text>")) {
            file = config_->filePath(QStringLiteral("notes.txt"));
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a certificate\n");
        }
        Tmform* f = Show();
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        QString said, chosen;
        bool rowShown = false, stayed = false;
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            // Comes first, because the security chosen decides whether the row with the
            // certificate file is shown.
            d->SecurityBox->setCurrentIndex(security);
            rowShown = d->CaFileEdit->isVisible() && d->CaFileButton->isVisible();
            if (typed) {
                d->CaFileEdit->setFocus();
                QTest::keyClicks(d->CaFileEdit, file);
                QTest::keyClick(d->CaFileEdit, Qt::Key_Return);  // also the dialog's OK
            } else {
                // A second driver inside the first: the chooser opens from within the account
                // dialog, and the click below returns when the chooser has closed.
                auto chooser = DialogDriver::Next<QFileDialog>([&](QFileDialog* c) {
                    c->selectFile(file);
                    // accept() is protected in QFileDialog, so it is called by name through the
                    // meta-object.
                    QMetaObject::invokeMethod(c, "accept");  // as the Open button does
                });
                QTest::mouseClick(d->CaFileButton, Qt::LeftButton);
                QVERIFY(chooser->Came());
            }
            chosen = d->CaFileEdit->text();
            // The label counts only while it is visible, so a text left in a hidden label is not
            // taken for a complaint.
            said = d->CaFileProblemLabel->isVisible() ? d->CaFileProblemLabel->text() : QString();
            // Enter in the typed rows may already have closed the dialog with OK; pressing OK
            // again makes sense only when it is still open.
            if (d->isVisible()) QTest::mouseClick(d->ButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            stayed = d->isVisible();
        });
        QTest::mouseClick(f->AccountButton, Qt::LeftButton);
        QVERIFY(dialog->Came());
        QCOMPARE(rowShown, security != smtp::smtpSecurityNone);
        // Compared as files and not as strings, because the chooser may spell the same path
        // differently.
        QCOMPARE(QFileInfo(chosen), QFileInfo(file));
        QCOMPARE(said, problem);
        QCOMPARE(stayed, !problem.isEmpty());
        // A file that was refused must not reach the account; the field there stays empty.
        QCOMPARE(f->account_.CaFile, problem.isEmpty() ? chosen : QString());
    }

    // With an account, one click still sends: EHLO, STARTTLS, EHLO again
    // over TLS, the login, then the message as before. The password is the
    // one typed in the dialog, for that one send; the next send asks for it.
    // It never shows in the status memo nor reaches the settings file.
    void oneClickLogsInOverTls() {
        const QByteArray password = "s3cret-Pw";
        // The length of 5 is given because the text begins with a zero byte, at which a plain C
        // string would end: zero, a, n, n, zero. The password follows, and the whole is what AUTH
        // PLAIN sends in base64.
        const QByteArray plain = QByteArray("\0ann\0", 5) + password;
        // Used for both sends. The AUTH line is matched whole, so the second server also proves
        // that the password typed at the prompt arrives unchanged.
        auto script = [&](FakeSmtpServer& server) {
            server.Reply("220 fake ESMTP")
                .Expect("EHLO me", "250-fake\r\n250-AUTH PLAIN\r\n250 STARTTLS")
                .Expect("STARTTLS", "220 go ahead")
                .StartTls()
                .Expect("EHLO me", "250-fake over TLS\r\n250 AUTH PLAIN")
                .Expect("AUTH PLAIN " + plain.toBase64().toStdString(), "235 2.7.0 Authentication successful")
                .ExpectPrefix("MAIL FROM:", "250 sender ok")
                .ExpectPrefix("RCPT TO:", "250 rcpt ok")
                .Expect("DATA", "354 go on")
                .ReadData("250 queued")
                .Expect("QUIT", "221 bye");
        };
        FakeSmtpServer server;
        script(server);
        // CaFile names the CA of the tests. The file has no password, so it can come only from the
        // dialog or from a prompt.
        WriteIni("[Data]\nHostName=127.0.0.1\nPort=" + QByteArray::fromStdString(server.PortText()) +
                 "\nSignOn=me\n\n[Account]\nSecurity=STARTTLS\nUserName=ann\nCaFile=" +
                 QByteArray::fromStdString(testsupport::TestPki::Get().CaFile()) + "\n");
        Tmform* f = Show();
        auto dialog = DialogDriver::Next<app::AccountDialog>([&](app::AccountDialog* d) {
            QTest::keyClicks(d->PasswordEdit, QString::fromLatin1(password));
            d->accept();
        });
        // Calls the handler directly, since the Account button is hidden until Setup is clicked.
        f->AccountButtonClick();
        QVERIFY(dialog->Came());
        // Waits for a password prompt that must not come. If one did, it would be dismissed, and
        // the test would fail at the check below instead of hanging in a modal dialog.
        auto noPrompt = DialogDriver::Next<QInputDialog>([](QInputDialog* p) { p->reject(); });
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        // Ended, well or with an error line.
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated() || !boxes_.isEmpty() ||
                                     !ResultLines(f->DisplayMemo).filter(QStringLiteral(" <<- error")).isEmpty(),
                                 kLimit);
        QVERIFY2(TApplication::Terminated(), qPrintable(f->DisplayMemo->toPlainText()));
        QVERIFY(!noPrompt->Came());
        // The watcher has to go before the second send, where a prompt is expected; still waiting,
        // it would dismiss that one.
        noPrompt.reset();
        QVERIFY(f->DisplayMemo->Lines().contains("> AUTH PLAIN ****"));
        // Searched for in both forms, plain and as the base64 text that goes over the wire, since
        // either would give the password away.
        for (const QByteArray& secret : {password, plain.toBase64()}) {
            QVERIFY(!f->DisplayMemo->toPlainText().toLatin1().contains(secret));
            QVERIFY(!ReadIni().contains(secret));
        }
        // The client holds the password no longer than the one send, which is why the next send
        // has to ask.
        QVERIFY(f->SmtpClient->Password().empty());

        // The next send asks; the answer is used as the dialog's was.
        FakeSmtpServer again;
        script(again);
        form_.reset();
        TApplication::ResetTerminated();
        // Keeps the file as the first window wrote it and changes only the port, so the second
        // send starts from what a user would have.
        WriteIni(ReadIni().replace(QByteArray::fromStdString(server.PortText()),
                                   QByteArray::fromStdString(again.PortText())));
        Tmform* next = Show();
        QString question;
        auto prompt = DialogDriver::Next<QInputDialog>([&](QInputDialog* p) {
            question = p->labelText();
            QCOMPARE(p->textEchoMode(), QLineEdit::Password);
            p->setTextValue(QString::fromLatin1(password));
            p->accept();
        });
        QTest::mouseClick(next->ConnectButton, Qt::LeftButton);
        QVERIFY(prompt->Came());
        // The question names the user and the host, so it is clear which password is wanted.
        QCOMPARE(question, QStringLiteral("Password for ann at 127.0.0.1:"));
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), kLimit);
    }

    // A login without a password at hand asks for one; cancelled, nothing
    // is sent and Connect stays for another try.
    void cancelledPasswordSendsNothing() {
        // The security and the user name ask for a login, but no password is stored, and that
        // leads to the prompt.
        WriteIni("[Data]\nHostName=127.0.0.1\nPort=1\n\n[Account]\nSecurity=TLS\nUserName=ann\n");
        Tmform* f = Show();
        auto prompt = DialogDriver::Next<QInputDialog>([](QInputDialog* p) { p->reject(); });
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QVERIFY(prompt->Came());
        // The memo holds this line alone, so no request was started, not even the connection.
        QCOMPARE(f->DisplayMemo->Lines(), QStringList{"No password given: nothing was sent."});
        QCOMPARE(f->SmtpClient->State(), smtp::smtpReady);
        QVERIFY(!f->ConnectButton->isHidden());
    }

    // ---- Errors ---------------------------------------------------------------

    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added after a letter, a digit or a slash, and not after a quote, a full
        // stop or a hyphen. An empty message stays empty.
        QTest::newRow("letter") << "SMTP not ready" << "SMTP not ready.";
        QTest::newRow("quote") << "File not found 'x'" << "File not found 'x'";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("hyphen") << "a-" << "a-";
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        QTest::newRow("non-ascii") << QStringLiteral("Grüß") << QStringLiteral("Grüß.");
        QTest::newRow("empty") << "" << "";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Tmform* f = Create();
        f->ApplicationException(nullptr, platform::Exception(message.toStdString()));
        // Comparing the whole list also checks that there was exactly one box.
        QCOMPARE(boxes_, QStringList{shown});
        QCOMPARE(captions_, QStringList{QStringLiteral("Ostrel Vorbel")});
    }

    void errorBoxLook() {
        Tmform* f = Create();
        // Builds the box without opening it, so its look can be checked without a modal loop.
        auto box = f->MakeErrorBox(QStringLiteral("Text."));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QStringLiteral("Ostrel Vorbel"));
        QCOMPARE(box->text(), QStringLiteral("Text."));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void exceptionInClickHandlerShowsTheBoxAndTheWindowGoesOn() {
        Tmform* f = Show();
        // click() works although the button is hidden, where a simulated mouse click depends on
        // its place in the window. The exception from the handler ends up in the recorded box and
        // does not leave this call.
        f->MailButton->click();  // not connected: Mail raises
        QCOMPARE(boxes_, QStringList{QStringLiteral("SMTP component not connected.")});
        QTest::mouseClick(f->Setup, Qt::LeftButton);
        QVERIFY(f->Setup->isHidden());
    }

    void exceptionFromALoopCallShowsTheBox() {
        Show();
        bool after = false;
        loop_.Post([] { throw platform::Exception("Thrown in the loop"); });
        // The second call shows that the loop went on after the exception, and waiting for it
        // makes sure that the first one had its turn.
        loop_.Post([&] { after = true; });
        QTRY_VERIFY_WITH_TIMEOUT(after, kLimit);
        QCOMPARE(boxes_, QStringList{QStringLiteral("Thrown in the loop.")});
    }

    // ---- The request-done chain -------------------------------------------

    void requestDone_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("connectShown");
        QTest::addColumn<bool>("mailShown");
        QTest::addColumn<bool>("abortShown");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Open 500 goes on to Mail and Quit")
            << "helo500"
            << QStringList{"RequestDone Rq=8 Error=500", "RequestDone Rq=9 Error=0", "RequestDone Rq=6 Error=0"}
            << true << false << false << true;
        QTest::newRow("Open 501 stops") << "helo501"
                                        << QStringList{"RequestDone Rq=8 Error=501",
                                                       "501 syntax <<- error in wsocket"}
                                        << true << false << true << false;
        QTest::newRow("Open 10004 stops") << "closed" << QStringList{"RequestDone Rq=8 Error=10004"} << true << false
                                          << true << false;
        // The connection was opened, so Connect stays hidden and Mail is offered for another try;
        // in the rows where Open fails it is the other way round.
        QTest::newRow("Mail 550 stops")
            << "mail550"
            << QStringList{"RequestDone Rq=8 Error=0", "RequestDone Rq=9 Error=550", "550 no such user <<- error in wsocket"}
            << false << true << true << false;
    }
    void requestDone() {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(bool, connectShown);
        QFETCH(bool, mailShown);
        QFETCH(bool, abortShown);
        QFETCH(bool, closed);
        FakeSmtpServer server;
        if (script == "helo500") {
            ScriptFullExchange(server, "500 what");
        } else if (script == "helo501") {
            server.Reply("220 fake").ExpectPrefix("HELO ", "501 syntax");
        } else if (script == "closed") {
            // The connection is closed without an answer to HELO, so the error is a number of the
            // client's own and not a reply code.
            server.Reply("220 fake").ExpectPrefix("HELO ").Close();
        } else {
            server.Reply("220 fake").ExpectPrefix("HELO ", "250 hi").ExpectPrefix("MAIL FROM:", "550 no such user");
        }
        Tmform* f = Show();
        PointAt(server);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        // The 10004 row has an error line whose text is the client's own.
        const int expected = int(lines.size()) + (script == "closed" ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(ResultLines(f->DisplayMemo).size(), expected, kLimit);
        QStringList got = ResultLines(f->DisplayMemo);
        if (script == "closed") {
            QVERIFY(got.takeLast().endsWith(QLatin1String(" <<- error in wsocket")));
        }
        QCOMPARE(got, lines);
        QCOMPARE(!f->ConnectButton->isHidden(), connectShown);
        QCOMPARE(!f->MailButton->isHidden(), mailShown);
        QCOMPARE(!f->AbortButton->isHidden(), abortShown);
        QVERIFY(f->QuitButton->isHidden());
        QCOMPARE(!f->isVisible(), closed);
        QCOMPARE(TApplication::Terminated(), closed);
        QVERIFY(boxes_.isEmpty());
        QVERIFY2(server.Failures().empty(), server.Failures().empty() ? "" : server.Failures()[0].c_str());
    }

    // A refused recipient is no longer only a line of the trace: each one
    // gets an error line with its reply (and the sentence of its enhanced
    // status code) once the chain stops, and after Quit the window stays
    // open to show them.
    void refusedRecipients_data() {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("closed");
        // The enhanced code 5.1.1 adds the sentence in brackets. In the next row the replies carry
        // no such code, and the lines show the bare reply.
        QTest::newRow("middle one refused") << QStringList{"250 ok", "550 5.1.1 no such user", "250 ok"}
                                            << QStringList{"RequestDone Rq=8 Error=0", "RequestDone Rq=9 Error=0",
                                                           "RequestDone Rq=6 Error=0",
                                                           "b@y.org: 550 5.1.1 no such user (the address does not exist) "
                                                           "<<- error in wsocket"}
                                            << false;
        QTest::newRow("last one refused too")
            << QStringList{"250 ok", "550 no such user", "551 moved"}
            << QStringList{"RequestDone Rq=8 Error=0", "RequestDone Rq=9 Error=0", "RequestDone Rq=6 Error=0",
                           "b@y.org: 550 no such user <<- error in wsocket", "c@z.org: 551 moved <<- error in wsocket"}
            << false;
        // With nobody accepted, Mail itself fails with the code of the last refusal, 551. Its own
        // error line comes first, then one per recipient in the order of the To field.
        QTest::newRow("all refused")
            << QStringList{"550 no such user", "553 bad", "551 moved"}
            << QStringList{"RequestDone Rq=8 Error=0", "RequestDone Rq=9 Error=551", "551 moved <<- error in wsocket",
                           "a@x.org: 550 no such user <<- error in wsocket", "b@y.org: 553 bad <<- error in wsocket",
                           "c@z.org: 551 moved <<- error in wsocket"}
            << false;
        QTest::newRow("all accepted") << QStringList{"250 ok", "251 forwarded", "250 ok"}
                                      << QStringList{"RequestDone Rq=8 Error=0", "RequestDone Rq=9 Error=0",
                                                     "RequestDone Rq=6 Error=0"}
                                      << true;
    }
    void refusedRecipients() {
        QFETCH(QStringList, replies);
        QFETCH(QStringList, lines);
        QFETCH(bool, closed);
        const QStringList to{"a@x.org", "b@y.org", "c@z.org"};
        FakeSmtpServer server;
        server.Reply("220 fake").ExpectPrefix("HELO ", "250 hi").ExpectPrefix("MAIL FROM:", "250 sender ok");
        // Recipients and replies belong together by index, so each row needs exactly three
        // replies.
        for (int i = 0; i < to.size(); ++i)
            server.Expect("RCPT TO:<" + to[i].toStdString() + ">", replies[i].toStdString());
        // One reply beginning with 2 is enough for the message to go out; 251 counts as accepted
        // too. If there is none, the script has no DATA, and sending it would be noted as a
        // failure.
        const bool mailed = std::any_of(replies.begin(), replies.end(), [](const QString& r) { return r.startsWith('2'); });
        if (mailed) server.Expect("DATA", "354 go on").ReadData("250 queued").Expect("QUIT", "221 bye");
        Tmform* f = Show();
        PointAt(server);
        f->ToEdit->setText(to.join(QStringLiteral("; ")));
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ResultLines(f->DisplayMemo).size(), lines.size(), kLimit);
        QCOMPARE(ResultLines(f->DisplayMemo), lines);
        // Who got the message is told only when it went, and someone did not get it.
        const QStringList went = f->DisplayMemo->Lines().filter(QStringLiteral("The message went to "));
        // The line appears when the message went to some but not to all: not in the row where
        // everyone was refused, and not where everyone was accepted and the window closed.
        QCOMPARE(went.size(), mailed && !closed ? 1 : 0);
        QCOMPARE(TApplication::Terminated(), closed);
        QCOMPARE(!f->isVisible(), closed);
        // After Quit, as after any Quit: Connect back, Abort gone; after a
        // failed Mail, Mail and Abort to hand.
        QCOMPARE(f->ConnectButton->isHidden(), !mailed);
        QCOMPARE(!f->AbortButton->isHidden(), !mailed);
        QVERIFY(boxes_.isEmpty());
        QVERIFY(server.WaitIdle());
        QVERIFY2(server.Failures().empty(), server.Failures().empty() ? "" : server.Failures()[0].c_str());
    }

    // A server that stops answering ends the request like any other failure.
    void silentServerTimesOutWithAnErrorLine() {
        FakeSmtpServer server;
        // HELO is received but not answered, and the server then holds the connection open, so
        // only the client's timeout can end the request.
        server.Reply("220 fake").ExpectPrefix("HELO ").WaitForClose();
        Tmform* f = Show();
        PointAt(server);
        // Works on a copy and changes the reply timeout alone, to 50 ms, which keeps the test
        // short; the copy has to be set back on the client to take effect.
        smtp::TSmtpTimeouts timeouts = f->SmtpClient->Timeouts();
        timeouts.Reply = std::chrono::milliseconds(50);
        f->SmtpClient->SetTimeouts(timeouts);
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ResultLines(f->DisplayMemo).size(), 2, kLimit);
        QCOMPARE(ResultLines(f->DisplayMemo),
                 (QStringList{"RequestDone Rq=8 Error=10060",
                              "500 Connection timed out (Winsock error #10060) <<- error in wsocket"}));
        QVERIFY(!f->ConnectButton->isHidden());
        QVERIFY(!f->AbortButton->isHidden());
        QVERIFY(f->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), kLimit);
        QVERIFY(boxes_.isEmpty());
    }

    // Quit on a client without a connection ends at once with 0; the window
    // still hears of it only from the loop, and then closes for good.
    void quitWithoutConnectionClosesTheWindow() {
        Tmform* f = Show();
        // The Quit button is hidden without a connection, so the handler is called directly.
        f->QuitButtonClick();
        // Nothing may be reported inside the call itself: the result comes through the loop, so
        // the window is not closed while its own click handler is still running.
        QVERIFY(ResultLines(f->DisplayMemo).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(TApplication::Terminated(), kLimit);
        QCOMPARE(ResultLines(f->DisplayMemo), QStringList{"RequestDone Rq=6 Error=0"});
        QVERIFY(!f->isVisible());
        QVERIFY(!f->ConnectButton->isHidden());
        QVERIFY(f->AbortButton->isHidden());
        // This close is an ordinary one and writes the settings, here the defaults.
        QCOMPARE(Stored("Data", "HostName"), std::string("mail.example.org"));
    }

    // A Mail started from the request-done handler that raises leaves Mail
    // and Abort to the user; Abort then drops the connection and gives
    // Connect back, and Mail can only say that there is none.
    void abortAfterOpenThenMail() {
        FakeSmtpServer server;
        server.Reply("220 fake").ExpectPrefix("HELO ", "250 hi").WaitForClose();
        Tmform* f = Show();
        PointAt(server);
        // The missing attachment makes Mail raise after Open went well, and before a MAIL FROM
        // goes out, so the server just waits for the end.
        f->FileAttachMemo->setPlainText(QStringLiteral("/nonexistent/attachment"));
        QTest::mouseClick(f->ConnectButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), 1, kLimit);
        QCOMPARE(boxes_[0], QStringLiteral("File not found '/nonexistent/attachment'"));
        QVERIFY(f->ConnectButton->isHidden());
        QVERIFY(!f->MailButton->isHidden());
        QVERIFY(!f->AbortButton->isHidden());

        f->FileAttachMemo->clear();
        QTest::mouseClick(f->AbortButton, Qt::LeftButton);
        // Checked directly after the click, without waiting: Abort switches the buttons within the
        // call. The server sees the closed connection a little later, so that check waits.
        QVERIFY(f->AbortButton->isHidden());
        QVERIFY(!f->ConnectButton->isHidden());
        QVERIFY(!f->MailButton->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), kLimit);
        // Mail stays visible after Abort, and clicking it is answered with a second box instead of
        // a new send.
        QTest::mouseClick(f->MailButton, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2);
        QCOMPARE(boxes_[1], QStringLiteral("SMTP component not connected."));
        QVERIFY(f->isVisible());
    }

    // ---- A way forward after a failure (the same checks run under a window
    // manager in MailWindowDesktopTest) ------------------------------------

    void abortGivesConnectBack() { wayforward::AbortGivesConnectBack(loop_); }
    // The checks of this group are shared functions that get the loop, and here also the path of
    // the settings file. They cannot reach form_ or boxes_, so they work with windows of their
    // own.
    void secureOpenRefusedStops_data() { wayforward::SecureOpenRefusedRows(); }
    void secureOpenRefusedStops() { wayforward::SecureOpenRefusedStops(loop_, IniPath()); }
    void partialDeliveryShowsBothLists() { wayforward::PartialDeliveryShowsBothLists(loop_); }

    // ---- Text encoding ------------------------------------------------------

    void messageCharset_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("subjectLine");
        QTest::addColumn<QByteArray>("bodyBytes");
        QTest::newRow("ascii") << "Hello" << "Plain text" << QByteArray("iso-8859-1") << QByteArray("Subject: Hello")
                               << QByteArray("Plain text");
        // Everything fits Latin-1, so ü and ß are one byte each: FC DF in the base64 of the
        // subject, and =FC=DF in the quoted-printable body.
        QTest::newRow("latin-1 fits") << QStringLiteral("Grüße") << QStringLiteral("Grüße aus Köln")
                                      << QByteArray("iso-8859-1") << QByteArray("Subject: =?iso-8859-1?B?R3L832U=?=")
                                      << QByteArray("Gr=FC=DFe aus K=F6ln");
        // The charset is chosen for the message as a whole: the subject would fit Latin-1, but the
        // euro sign in the body turns both to UTF-8.
        QTest::newRow("beyond latin-1") << QStringLiteral("Grüße") << QStringLiteral("5 € to pay")
                                        << QByteArray("utf-8") << QByteArray("Subject: =?utf-8?B?R3LDvMOfZQ==?=")
                                        << QByteArray("5 =E2=82=AC to pay");
    }
    void messageCharset() {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, subjectLine);
        QFETCH(QByteArray, bodyBytes);
        const QByteArray message = OneClickMessage([&](Tmform* f) {
            f->reedit->setText(subject);
            f->mess->setPlainText(body);
        });
        QVERIFY2(message.contains("charset=\"" + charset + "\""), message.constData());
        QVERIFY2(message.contains("\r\n" + subjectLine + "\r\n"), message.constData());
        // Comments has to follow directly after From, which is where SmtpClientHeaderLine adds it.
        QVERIFY2(message.contains("From: from@example.org\r\nComments: This is a test\r\n"), message.constData());
        QVERIFY2(message.contains("\r\n\r\n" + bodyBytes + "\r\n"), message.constData());
        // The window still exists after the send, so the client's own setting can be compared with
        // what the message says.
        QCOMPARE(QByteArray::fromStdString(form_->SmtpClient->CharSet()), charset);
    }

    // Some providers refuse mail without a Message-ID: the window's message
    // has one after Date, in the sender's domain, or in a stand-in domain
    // when the From field has none.
    void messageIdInTheSendersDomain_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("domain");
        QTest::newRow("address") << "from@example.org" << QByteArray("example.org");
        QTest::newRow("display name") << "Ann Example <ann@mail.example.net>" << QByteArray("mail.example.net");
        QTest::newRow("no domain") << "nobody"
                                   << QByteArray::fromStdString(smtp::TCustomSmtpClient::MessageIdDomainFor(""));
    }
    void messageIdInTheSendersDomain() {
        QFETCH(QString, from);
        QFETCH(QByteArray, domain);
        const QByteArray message = OneClickMessage([&](Tmform* f) { f->FromEdit->setText(from); });
        // Message-ID has to follow Date directly and be the last header line, since the blank line
        // comes right after it. The domain is escaped so that its dots match only dots.
        const QRegularExpression form("\r\nDate: [^\r\n]+\r\nMessage-ID: <[0-9a-f.]+@" +
                                      QRegularExpression::escape(QString::fromLatin1(domain)) + ">\r\n\r\n");
        QVERIFY2(form.match(QString::fromLatin1(message)).hasMatch(), message.constData());
    }
};

// The test object takes the loop in its constructor, so the plain QTEST_MAIN, which constructs its
// object without arguments, cannot be used here. The moc file is included below because a class
// with Q_OBJECT that is defined in a .cpp file needs its generated code in the same unit.
OV_QTEST_MAIN(TestMailWindow)
#include "MailWindowTest.moc"
