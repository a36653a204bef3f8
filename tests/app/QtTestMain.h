// The entry of the window program's QtTest executables: the offscreen
// platform unless one is given, the application title, and the Qt event
// loop as the loop of the SMTP client, as the program's own entry sets
// them up.
#pragma once

#include <QApplication>
#include <QtTest>

#include "app/Application.h"
#include "app/QtEventLoop.h"
#include "tests/support/FakeSmtpServer.h"

#define OV_QTEST_MAIN(TestClass)                                                                     \
    int main(int argc, char* argv[]) {                                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication application(argc, argv);                                                        \
        QApplication::setQuitOnLastWindowClosed(false);                                              \
        app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));                                \
        app::QtEventLoop loop;                                                                       \
        loop.OnException = [](const std::exception& e) { app::TApplication::HandleException(nullptr, e); }; \
        platform::EventLoop::SetCurrent(&loop);                                                      \
        testsupport::FakeSmtpServer::SetFailureReport(                                               \
            [](const std::string& text) { QTest::qFail(text.c_str(), __FILE__, __LINE__); });        \
        TestClass test;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                   \
        int result = QTest::qExec(&test, argc, argv);                                                \
        platform::EventLoop::SetCurrent(nullptr);                                                    \
        return result;                                                                               \
    }
