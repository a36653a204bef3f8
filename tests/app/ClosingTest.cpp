// SPDX-License-Identifier: MIT
// Closing when the settings cannot be written, as a user who is not root
// (root passes every write check; scripts/as-user runs this as nobody,
// beside a small tmpfs in OV_SMALL_DISK that it may fill): a read-only
// settings file, a read-only settings folder, a full disk and a path that
// cannot exist, each closed by the close box and by the close after Quit,
// with each of the two answers. Staying keeps the window and the program;
// closing without saving ends them; the file is untouched either way.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/QtTestMain.h"

using app::TApplication;
using testsupport::DialogDriver;

namespace {

constexpr int kLimit = 20000;  // ms; only a broken build waits that long

const QByteArray kBefore = "[Data]\nSubject=as it was\n";

// Writes a file until the disk refuses; false when it never does.
bool Fill(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    bool full = false;
    for (int i = 0; i < 1 << 20 && !full; ++i) full = ::write(fd, block, sizeof block) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

}  // namespace

class TestClosing : public QObject {
    Q_OBJECT

public:
    explicit TestClosing(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString config_;  // XDG_CONFIG_HOME of the window under test
    QString filler_;
    QString unlocked_;  // a folder made read-only, writable again at cleanup

    QString IniPath() const {
        return QDir(config_).filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName())));
    }
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
    void WriteIni() {
        QVERIFY(QDir().mkpath(config_));
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(kBefore), kBefore.size());
    }

private slots:
    void initTestCase() {
        if (::geteuid() == 0) QFAIL("runs as root, whom no write check stops: run it through scripts/as-user");
    }
    void cleanup() {
        if (!filler_.isEmpty()) QFile::remove(std::exchange(filler_, {}));
        if (!unlocked_.isEmpty()) QFile::setPermissions(std::exchange(unlocked_, {}), QFile::ReadOwner |
                                                         QFile::WriteOwner | QFile::ExeOwner);
        if (!config_.isEmpty() && qEnvironmentVariable("OV_SMALL_DISK") == QFileInfo(config_).path())
            QDir(config_).removeRecursively();
        config_.clear();
        dir_.reset();
    }

    void closingChoice_data() {
        QTest::addColumn<QString>("unwritable");  // "file", "folder", "full disk", "no such path"
        QTest::addColumn<bool>("afterQuit");  // else the close box
        QTest::addColumn<bool>("closeAnyway");  // else Stay
        QTest::addColumn<QByteArray>("left");  // the settings file afterwards
        for (const char* unwritable : {"file", "folder", "full disk", "no such path"}) {
            for (bool afterQuit : {false, true}) {
                for (bool closeAnyway : {true, false}) {
                    const QByteArray left = QByteArray(unwritable) == "file" || QByteArray(unwritable) == "full disk"
                                                ? kBefore
                                                : QByteArray("<absent>");
                    QTest::addRow("%s, %s, %s", unwritable, afterQuit ? "after Quit" : "close box",
                                  closeAnyway ? "close without saving" : "stay")
                        << QString::fromLatin1(unwritable) << afterQuit << closeAnyway << left;
                }
            }
        }
    }
    void closingChoice() {
        QFETCH(QString, unwritable);
        QFETCH(bool, afterQuit);
        QFETCH(bool, closeAnyway);
        QFETCH(QByteArray, left);
        if (unwritable == QLatin1String("full disk")) {
            const QString disk = qEnvironmentVariable("OV_SMALL_DISK");
            if (disk.isEmpty()) QSKIP("no small disk to fill here (scripts/as-user mounts one when it may)");
            config_ = QDir(disk).filePath(QStringLiteral("config"));
            WriteIni();
            filler_ = QDir(disk).filePath(QStringLiteral("filler"));
            QVERIFY2(Fill(filler_), "the small disk did not fill up");
        } else {
            dir_ = std::make_unique<QTemporaryDir>();
            QVERIFY(dir_->isValid());
            if (unwritable == QLatin1String("file")) {
                config_ = dir_->path();
                WriteIni();
                QVERIFY(QFile::setPermissions(IniPath(), QFile::ReadOwner));
            } else if (unwritable == QLatin1String("folder")) {
                config_ = dir_->filePath(QStringLiteral("config"));
                QVERIFY(QDir().mkpath(config_));
                QVERIFY(QFile::setPermissions(config_, QFile::ReadOwner | QFile::ExeOwner));
                unlocked_ = config_;
            } else {
                // Beneath a file: no folder can ever be made there.
                QFile plain(dir_->filePath(QStringLiteral("plain")));
                QVERIFY(plain.open(QIODevice::WriteOnly));
                config_ = dir_->filePath(QStringLiteral("plain/config"));
            }
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_));
        TApplication::ResetTerminated();

        Tmform form(loop_);
        QStringList others;
        form.ErrorBoxHook = [&](const QString&, const QString& text) { others << text; };
        form.show();
        QString text, informative;
        QStringList buttons;
        QString defaultButton;
        auto driver = DialogDriver::Next<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            const QString choice = closeAnyway ? QStringLiteral("Close without saving") : QStringLiteral("Stay");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == choice) b->click();
        });
        if (afterQuit) {
            form.QuitButtonClick();  // ends at once without a connection; the close follows from the loop
            QTRY_VERIFY_WITH_TIMEOUT(driver->Came(), kLimit);
            QTRY_VERIFY_WITH_TIMEOUT(!closeAnyway || TApplication::Terminated(), kLimit);
        } else {
            QCOMPARE(form.close(), closeAnyway);
            QVERIFY(driver->Came());
        }
        QVERIFY2(others.isEmpty(), qPrintable(others.join('\n')));
        QCOMPARE(text, QStringLiteral("Unable to write to %1.")
                           .arg(QString::fromStdString(app::SettingsFileName(TApplication::ExeName()))));
        QCOMPARE(informative, QStringLiteral("The settings of this session cannot be saved."));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Close without saving"), QStringLiteral("Stay")}));
        QCOMPARE(defaultButton, QStringLiteral("Stay"));
        QCOMPARE(form.isVisible(), !closeAnyway);
        QCOMPARE(TApplication::Terminated(), afterQuit && closeAnyway);
        if (!filler_.isEmpty()) QFile::remove(std::exchange(filler_, {}));
        QCOMPARE(ReadIni(), left);
        // The window that stayed can still be closed once the settings can be written.
        if (!closeAnyway && unwritable == QLatin1String("file")) {
            QVERIFY(QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(form.close());
            QVERIFY(ReadIni().contains("[Window]"));
        }
        form.ErrorBoxHook = {};
    }
};

OV_QTEST_MAIN(TestClosing)
#include "ClosingTest.moc"
