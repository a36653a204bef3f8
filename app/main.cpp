// The program's entry: sets the application title, makes the window's Qt
// loop the event loop of the SMTP client, creates the main window and runs
// the loop until the window has closed.
#include <QApplication>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/QtEventLoop.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));

    app::QtEventLoop loop;
    loop.OnException = [](const std::exception& e) { app::TApplication::HandleException(nullptr, e); };
    platform::EventLoop::SetCurrent(&loop);

    int result = 0;
    {
        Tmform form;
        mform = &form;
        form.show();
        result = QApplication::exec();
        mform = nullptr;
    }
    platform::EventLoop::SetCurrent(nullptr);
    return result;
}
