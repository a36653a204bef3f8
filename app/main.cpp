// SPDX-License-Identifier: MIT
// The program's entry: answers --help and --version without a display,
// loads the translations for the desktop's language, sets the application
// title and icon, tells the desktop which entry the window belongs to,
// creates the Qt event loop that drives the SMTP client, creates the main
// window on it and runs the loop until the window has closed.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/Translations.h"
#include "qt/QtEventLoop.h"

namespace {

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
};

// The program's options, described in the language of the translators
// installed when it is called.
Options AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QCoreApplication::translate("main",
                                    "Sends a very short e-mail through an SMTP server, then ends.\n"
                                    "The settings are kept in %1; see ostrel-vorbel(1).")
            .arg(QStringLiteral("$XDG_CONFIG_HOME/ostrel-vorbel.ini")));
    return {parser.addHelpOption(), parser.addVersionOption()};
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("ostrel-vorbel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OV_VERSION));
    QCommandLineParser parser;
    const Options options = AddOptions(parser);
    // Before the application object, which needs a display. Qt's own
    // options (-platform, -style, ...) are unknown here; QApplication takes
    // them out of argv, and the second parse below judges what is left.
    parser.parse(Arguments(argc, argv));
    if (parser.isSet(options.help)) {
        // An application object without a display holds the translators.
        QCoreApplication core(argc, argv);
        app::InstallTranslations(QLocale::system(), app::TranslationsDirectory());
        QCommandLineParser translated;
        AddOptions(translated);
        QString text = translated.helpText();
        text.replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(options.version)) {
        std::printf("ostrel-vorbel %s\n", OV_VERSION);
        return 0;
    }

    QApplication application(argc, argv);
    app::InstallTranslations(QLocale::system(), app::TranslationsDirectory());
    QCommandLineParser translated;
    AddOptions(translated);
    translated.process(application);  // --help-all; an unknown option ends with 1
    if (!translated.positionalArguments().isEmpty()) {
        const QString message = QCoreApplication::translate("main", "unexpected argument '%1'; see --help")
                                    .arg(translated.positionalArguments().first());
        std::fprintf(stderr, "ostrel-vorbel: %s\n", qPrintable(message));
        return 1;
    }
    app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));
    QApplication::setWindowIcon(app::TApplication::Icon());
    QGuiApplication::setDesktopFileName(QStringLiteral(OV_APP_ID));

    platform::QtEventLoop loop;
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
