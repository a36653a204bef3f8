// SPDX-License-Identifier: MIT
// The program's entry: sets the application title and icon, tells the
// desktop which entry the window belongs to, creates the Qt event
// loop that drives the SMTP client, creates the main window on it and runs
// the loop until the window has closed.
#include <QApplication>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/QtEventLoop.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));
    QApplication::setWindowIcon(app::TApplication::Icon());
    QGuiApplication::setDesktopFileName(QStringLiteral(OV_APP_ID));

    app::QtEventLoop loop;
    loop.OnException = [](const std::exception& e) { app::TApplication::HandleException(nullptr, e); };

    int result = 0;
    {
        Tmform form(loop);
        mform = &form;
        form.show();
        result = QApplication::exec();
        mform = nullptr;
    }
    return result;
}
