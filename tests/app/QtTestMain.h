// SPDX-License-Identifier: MIT
// The entry of the window program's QtTest executables: the offscreen
// platform unless one is given, the application title and icon, and the Qt
// event loop that the windows under test are given, as the program's own
// entry sets them up, with an outbox and a draft of their own (never the
// user's). A test class that takes the loop in its constructor gets it.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <type_traits>

#include "app/Application.h"
#include "qt/QtEventLoop.h"
#include "tests/support/FakeSmtpServer.h"

#define OV_QTEST_MAIN(TestClass)                                                                            \
    int main(int argc, char* argv[]) {                                                                      \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");        \
        QTemporaryDir state;                                                                                \
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));                                         \
        QApplication application(argc, argv);                                                               \
        QApplication::setQuitOnLastWindowClosed(false);                                                     \
        app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));                                       \
        QApplication::setWindowIcon(app::TApplication::Icon());                                             \
        platform::QtEventLoop loop;                                                                         \
        loop.OnException = [](const std::exception& e) { app::TApplication::HandleException(nullptr, e); }; \
        testsupport::FakeSmtpServer::SetFailureReport(                                                      \
            [](const std::string& text) { QTest::qFail(text.c_str(), __FILE__, __LINE__); });               \
        auto test = [&] {                                                                                   \
            if constexpr (std::is_constructible_v<TestClass, platform::QtEventLoop&>)                       \
                return std::make_unique<TestClass>(loop);                                                   \
            else                                                                                            \
                return std::make_unique<TestClass>();                                                       \
        }();                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                          \
        return QTest::qExec(test.get(), argc, argv);                                                        \
    }
