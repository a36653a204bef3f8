// SPDX-License-Identifier: MIT
// Saves pictures of the main window for people to look at without a
// display: as it first shows, after Setup was clicked (with the Account
// button), and the account dialog as it opens for port 587. It reads no
// user settings: the settings directory is a fresh temporary one.
//
//   window-picture OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/QtEventLoop.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir config;
    if (!config.isValid() || !QDir().mkpath(out)) return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));
    app::QtEventLoop loop;
    int result = 0;
    {
        Tmform form(loop);
        form.show();
        auto save = [&](const char* name, QWidget* window) {
            QApplication::processEvents();
            const QString file = QDir(out).filePath(QString::fromLatin1(name));
            if (!window->grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                result = 1;
                return;
            }
            std::printf("%s\n", qPrintable(file));
        };
        save("window-first-show.png", &form);
        QTest::mouseClick(form.Setup, Qt::LeftButton);
        save("window-after-setup.png", &form);
        // Shown without waiting in exec(), as it opens from the Account button.
        app::AccountDialog dialog(app::TAccount{}, false, QStringLiteral("587"), &form);
        dialog.UserNameEdit->setText(QStringLiteral("ann@example.org"));
        dialog.show();
        save("account-dialog.png", &dialog);
    }
    return result;
}
