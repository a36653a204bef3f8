// SPDX-License-Identifier: MIT
// The window's placement on a real X11 desktop with a window manager
// (scripts/with-desktop: Xvfb and openbox), where the frame comes from the
// manager some time after the window is shown: the placement that a start
// reads is the one its close writes, start after start, wherever in the
// manager's work the window is closed; the window truly stands where the
// settings say; a window moved by someone else is stored where it stands;
// a stored place out of reach is brought onto the screen. Every test waits
// for the window to have settled, never for a while. The checks of what
// the window offers after a failure run here as well, with real clicks on
// a managed window.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "app/WindowPlacement.h"
#include "tests/app/QtTestMain.h"
#include "tests/app/WayForwardChecks.h"

using app::TApplication;

namespace {

constexpr int kLimit = 20000;  // ms; only a broken build waits that long

// The outer rectangle as the X server and the window manager have it now,
// or nothing while the frame is not there yet.
std::optional<QRect> OuterOnScreen(const QWidget* w) {
    const auto frame = app::FrameOf(w);
    if (!frame) return std::nullopt;
    return app::ClientOnScreen(w).marginsAdded(*frame);
}

}  // namespace

class TestMailWindowDesktop : public QObject {
    Q_OBJECT

public:
    explicit TestMailWindowDesktop(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
    std::unique_ptr<QTemporaryDir> config_;

    QString IniPath() const {
        return config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName())));
    }
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteIni(const QByteArray& text) {
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The window manager has framed and shown the window, it stands where
    // the window wants it, and no change of ours is still on its way: what
    // a test may measure. Waited for, never assumed after some time.
    static bool Settled(Tmform& form) {
        const QRect outer = form.Outer();  // takes note of a change that has arrived
        const auto onScreen = OuterOnScreen(&form);
        return form.framed_ && !form.requested_ && app::IsViewable(&form) && onScreen && *onScreen == outer;
    }

    // How far the window manager has got with the window when it is closed.
    enum class CloseAt { AtOnce, Exposed, Framed };

    // One start and close of the window; the placement it stood at when
    // framed, if it got that far.
    void StartAndClose(CloseAt when, bool frameInAdvance, std::optional<QRect>* framedAt) {
        QStringList boxes;
        auto form = std::make_unique<Tmform>(loop_);
        form->FrameInAdvance = frameInAdvance;
        form->ErrorBoxHook = [&](const QString&, const QString& text) { boxes << text; };
        form->show();
        if (when != CloseAt::AtOnce) QVERIFY(QTest::qWaitForWindowExposed(form.get(), kLimit));
        if (when == CloseAt::Framed) {
            // Framed by the manager and standing where the window wants to be.
            QTRY_VERIFY_WITH_TIMEOUT(Settled(*form), kLimit);
            if (framedAt) *framedAt = OuterOnScreen(form.get());
        }
        QVERIFY(form->close());
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QFAIL("needs an X11 desktop with a window manager: run under scripts/with-desktop");
        // A window manager runs and frames windows.
        QWidget probe;
        probe.resize(200, 100);
        probe.show();
        QTRY_VERIFY2_WITH_TIMEOUT(app::FrameOf(&probe) && !app::FrameOf(&probe)->isNull(),
                                  "no window manager frames the windows", kLimit);
    }
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        TApplication::ResetTerminated();
    }
    void cleanup() { config_.reset(); }

    // The window grew by its frame and crept up by its caption at every
    // start; a 1 x 1 transient once stuck for good.
    void tenStartsLeaveTheFileUnchanged_data() {
        QTest::addColumn<QByteArray>("ini");  // empty: first start without a file
        QTest::addColumn<QRect>("placement");  // where the window must stand; null: whatever the first close wrote
        QTest::addColumn<bool>("frameInAdvance");  // false: the frame is known only once the window shows
        const QByteArray fields = "[Data]\nHostName=mail.example.org\nPort=smtp\nFrom=from@example.org\n"
                                  "To=to@example.org\nSubject=Vorbel\nSignOn=Username\n\n";
        QTest::newRow("stored placement") << fields + "[Window]\nTop=100\nLeft=200\nWidth=400\nHeight=300\n\n"
                                                      "[setup]\nvisible=1\n"
                                          << QRect(200, 100, 400, 300) << true;
        QTest::newRow("stored placement, frame known late")
            << fields + "[Window]\nTop=100\nLeft=200\nWidth=400\nHeight=300\n\n[setup]\nvisible=1\n"
            << QRect(200, 100, 400, 300) << false;
        QTest::newRow("designed size") << fields + "[Window]\nTop=384\nLeft=484\nWidth=311\nHeight=256\n\n"
                                                   "[setup]\nvisible=1\n"
                                       << QRect(484, 384, 311, 256) << true;
        QTest::newRow("first start") << QByteArray() << QRect() << true;
        QTest::newRow("first start, frame known late") << QByteArray() << QRect() << false;
        QTest::newRow("1x1 stored") << fields + "[Window]\nTop=50\nLeft=60\nWidth=1\nHeight=1\n\n[setup]\nvisible=1\n"
                                    << QRect() << true;
    }
    void tenStartsLeaveTheFileUnchanged() {
        QFETCH(QByteArray, ini);
        QFETCH(QRect, placement);
        QFETCH(bool, frameInAdvance);
        if (!ini.isEmpty()) WriteIni(ini);
        QByteArray expected = ini;
        for (int start = 0; start < 10; ++start) {
            const auto when = std::array{CloseAt::Framed, CloseAt::AtOnce, CloseAt::Exposed}[start % 3];
            std::optional<QRect> framedAt;
            StartAndClose(when, frameInAdvance, &framedAt);
            if (QTest::currentTestFailed()) return;
            // Until a close has written the file, the placement is the default.
            if (expected.isEmpty() || expected.contains("Width=1\n")) {
                expected = ReadIni();
                QVERIFY(!expected.contains("Width=1\n"));
                continue;
            }
            QCOMPARE(ReadIni(), expected);
            if (framedAt && !placement.isNull()) QCOMPARE(*framedAt, placement);
        }
    }

    // Whatever moved the window, the close stores where it stands.
    void movedWindowIsStoredWhereItStands() {
        WriteIni("[Window]\nTop=100\nLeft=200\nWidth=400\nHeight=300\n");
        Tmform form(loop_);
        form.ErrorBoxHook = [](const QString&, const QString& text) { QFAIL(qPrintable(text)); };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kLimit));
        QTRY_VERIFY_WITH_TIMEOUT(Settled(form) && *OuterOnScreen(&form) == QRect(200, 100, 400, 300), kLimit);
        form.windowHandle()->setFramePosition(QPoint(50, 70));
        QTRY_VERIFY_WITH_TIMEOUT(Settled(form) && form.Outer() == QRect(50, 70, 400, 300), kLimit);
        QVERIFY(form.close());
        const QByteArray ini = ReadIni();
        QVERIFY2(ini.contains("[Window]\nTop=70\nLeft=50\nWidth=400\nHeight=300\n"), ini.constData());
    }

    // The double click's 202 and 307 are outer heights under a real frame
    // too. Once failed on a busy machine: the height was read before the
    // window manager had settled the window.
    void toolsPanelHeightsAreOuterHeights() {
        Tmform form(loop_);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(form), kLimit);
        const int top = form.OuterTop();
        for (int height : {202, 307}) {
            QTest::mouseDClick(form.ToolsPanel, Qt::LeftButton, {}, QPoint(280, 40));
            QTRY_VERIFY_WITH_TIMEOUT(Settled(form) && OuterOnScreen(&form)->height() == height, kLimit);
            QCOMPARE(form.OuterHeight(), height);
            QCOMPARE(form.OuterTop(), top);
        }
        form.ErrorBoxHook = [](const QString&, const QString&) {};
    }

    // A window stored off screen (its monitor unplugged, a hand-edited
    // file) opened where nobody could reach it. The screen here is
    // 1280 x 1024; the rows off to the right and below stand for a second
    // screen that is gone.
    void storedPlacementOffScreenIsBroughtBack_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("fully visible, kept") << QRect(200, 100, 400, 300) << QRect(200, 100, 400, 300);
        QTest::newRow("partly off, title within reach, kept") << QRect(1100, 900, 400, 300)
                                                             << QRect(1100, 900, 400, 300);
        QTest::newRow("off to the left") << QRect(-1000, 100, 400, 300) << QRect(0, 100, 400, 300);
        QTest::newRow("off to the right") << QRect(2000, 100, 400, 300) << QRect(880, 100, 400, 300);
        QTest::newRow("title above the top") << QRect(200, -10, 400, 300) << QRect(200, 0, 400, 300);
        QTest::newRow("off the bottom") << QRect(200, 1100, 400, 300) << QRect(200, 724, 400, 300);
        QTest::newRow("second screen to the right gone") << QRect(1500, 200, 600, 400) << QRect(680, 200, 600, 400);
        QTest::newRow("second screen below gone") << QRect(300, 1300, 600, 400) << QRect(300, 624, 600, 400);
        QTest::newRow("larger than the screen") << QRect(100, 50, 2000, 1500) << QRect(0, 0, 1280, 1024);
    }
    void storedPlacementOffScreenIsBroughtBack() {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
        WriteIni(QStringLiteral("[Window]\nTop=%1\nLeft=%2\nWidth=%3\nHeight=%4\n")
                     .arg(stored.top())
                     .arg(stored.left())
                     .arg(stored.width())
                     .arg(stored.height())
                     .toUtf8());
        Tmform form(loop_);
        form.ErrorBoxHook = [](const QString&, const QString& text) { QFAIL(qPrintable(text)); };
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(form), kLimit);
        QCOMPARE(*OuterOnScreen(&form), placed);
        QVERIFY(form.close());
        const QByteArray ini = ReadIni();
        const QByteArray expected = QStringLiteral("[Window]\nTop=%1\nLeft=%2\nWidth=%3\nHeight=%4\n")
                                        .arg(placed.top())
                                        .arg(placed.left())
                                        .arg(placed.width())
                                        .arg(placed.height())
                                        .toUtf8();
        QVERIFY2(ini.contains(expected), ini.constData());
    }

    // A way forward after a failure, as on the offscreen platform.
    void abortGivesConnectBack() { wayforward::AbortGivesConnectBack(loop_); }
    void secureOpenRefusedStops_data() { wayforward::SecureOpenRefusedRows(); }
    void secureOpenRefusedStops() { wayforward::SecureOpenRefusedStops(loop_, IniPath()); }
    void partialDeliveryShowsBothLists() { wayforward::PartialDeliveryShowsBothLists(loop_); }
};

OV_QTEST_MAIN(TestMailWindowDesktop)
#include "MailWindowDesktopTest.moc"
