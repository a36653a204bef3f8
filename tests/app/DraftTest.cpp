// SPDX-License-Identifier: MIT
// The draft of the message field: the real program, killed with SIGKILL
// while its user has typed a text, gives it back at the next start; a
// field the user clears leaves no draft behind.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include "app/MailSnd1.h"
#include "app/WindowOutbox.h"
#include "tests/app/QtTestMain.h"

class TestDraft : public QObject {
    Q_OBJECT

public:
    explicit TestDraft(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;

    static QString DraftText() {
        QFile file(app::TDraft::Path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void killedWhileTypingRestoredAtTheNextStart() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString typed = QStringLiteral("Typed before the kill: Grüße, ünïcödé");
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(OV_TEST_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ovtypetext"));
        environment.insert(QStringLiteral("OV_TYPE_TEXT"), typed);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OV_WINDOW_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // The draft is written once the typing pauses.
        QTRY_COMPARE_WITH_TIMEOUT(DraftText(), typed, 60000);
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);

        auto window = std::make_unique<Tmform>(loop_);
        window->show();
        QCOMPARE(window->mess->toPlainText(), typed);
        // Cleared by the user: no draft is left for the next start.
        window->mess->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(app::TDraft::Path()), 30000);
        window->close();
        window = std::make_unique<Tmform>(loop_);
        window->show();
        QCOMPARE(window->mess->toPlainText(), QStringLiteral("Very brief\n"));
    }
};

OV_QTEST_MAIN(TestDraft)
#include "DraftTest.moc"
