// SPDX-License-Identifier: MIT
// The window in each of its languages, on the offscreen platform: every
// text a person reads differs from the English one (a text left out of the
// translations shows in English), Arabic mirrors the window and the dialog
// while addresses, host names and ports stay left to right, no control
// comes to overlap another that it did not overlap in English, and what the
// server receives, the settings file and the status log's protocol lines
// are the same bytes in all seven languages. The program's --help in the
// desktop's language: a C or POSIX locale gets English whatever LANGUAGE says.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/MailText.h"
#include "account/Settings.h"
#include "app/Translations.h"
#include "tests/app/QtTestMain.h"
#include "tests/support/FakeSmtpServer.h"

using app::TApplication;
using testsupport::FakeSmtpServer;

namespace {

constexpr int kLimit = 20000;  // ms; only a broken build waits that long

const QStringList kLanguages{"de", "fr", "es", "pt_BR", "ja", "ar"};

// Texts that are the same in a language as in English: names, protocol
// words, and the words that a language shares with English.
bool SameInEveryLanguage(const QString& text) {
    static const std::set<QString> same{"Ostrel Vorbel", "STARTTLS", "TLS", "OAuth 2.0", "Google", "Microsoft", "OK"};
    return same.count(text) > 0;
}
bool SameIn(const QString& language, const QString& text) {
    static const std::map<QString, std::set<QString>> same{{"de", {"Port"}}, {"fr", {"Port", "Message"}}};
    const auto it = same.find(language);
    return SameInEveryLanguage(text) || (it != same.end() && it->second.count(text) > 0);
}

// Every text of root and its controls that a person reads or a screen
// reader says, shown or not, by control and property. Field contents are
// values, not texts of the program, and are left out.
std::map<QString, QString> Texts(QWidget* root) {
    std::map<QString, QString> texts;
    auto add = [&texts](const QWidget* w, const char* what, const QString& text) {
        if (!text.isEmpty()) texts[w->objectName() + QLatin1Char('/') + QLatin1String(what)] = text;
    };
    add(root, "title", root->windowTitle());
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (const QWidget* w : widgets) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        add(w, "toolTip", w->toolTip());
        add(w, "accessibleName", w->accessibleName());
        add(w, "accessibleDescription", w->accessibleDescription());
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) add(w, "text", button->text());
        if (const auto* label = qobject_cast<const QLabel*>(w)) add(w, "text", label->text());
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) add(w, "placeholder", edit->placeholderText());
        if (const auto* box = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                add(w, qPrintable(QStringLiteral("item%1").arg(i)), box->itemText(i));
    }
    return texts;
}

// The account dialog with a remembered password, for the placeholder that says so.
std::unique_ptr<app::AccountDialog> Dialog(QWidget* parent) {
    app::TAccount account;
    account.UserName = QStringLiteral("ann@example.org");
    account.RememberPassword = true;
    return std::make_unique<app::AccountDialog>(account, false, QStringLiteral("587"), parent);
}

// Controls of the tools panel that never show at the same time: Setup
// stands where the setup fields go, and Quit never shows.
bool NeverTogether(const QWidget* a, const QWidget* b, const Tmform* f) {
    if (a == f->QuitButton || b == f->QuitButton) return true;
    const std::set<const QWidget*> setupFields{f->FromEdit, f->HostEdit, f->reedit, f->PortEdit, f->AccountButton};
    return (a == f->Setup && setupFields.count(b)) || (b == f->Setup && setupFields.count(a));
}

// Pairs of tools panel controls that overlap and may show together.
std::set<QString> Overlaps(const Tmform* f) {
    std::set<QString> overlaps;
    const QList<QWidget*> controls = f->ToolsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (!NeverTogether(controls[i], controls[j], f) &&
                controls[i]->geometry().intersects(controls[j]->geometry()))
                overlaps.insert(controls[i]->objectName() + QLatin1Char('+') + controls[j]->objectName());
    return overlaps;
}

// What one send leaves behind: the bytes the server received, with the
// Date and Message-ID values that change from one send to the next taken
// out; the settings file, without the server's port; and the status log,
// without those values either.
struct Send {
    std::string received;
    QByteArray settings;
    QStringList log;
};

std::string WithoutChangingValues(std::string bytes) {
    for (const std::string field : {"\r\nDate: ", "\r\nMessage-ID: "}) {
        const size_t start = bytes.find(field);
        if (start == std::string::npos) continue;
        const size_t end = bytes.find("\r\n", start + field.size());
        bytes.replace(start + field.size(), end - start - field.size(), "...");
    }
    return bytes;
}

}  // namespace

class TestWindowLanguages : public QObject {
    Q_OBJECT

public:
    explicit TestWindowLanguages(platform::QtEventLoop& loop) : loop_(loop) {}

private:
    platform::QtEventLoop& loop_;
    std::unique_ptr<QTemporaryDir> config_;

    // Takes back whatever an earlier row installed, then installs language
    // ("en": none), as the program does at its start.
    void UseLanguage(const QString& language) {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QLocale::setDefault(QLocale(language));
        if (language != QLatin1String("en"))
            QCOMPARE(app::InstallTranslations(QLocale(language), QStringLiteral(OV_TRANSLATIONS_DIR)), language);
    }

    // The window's and the dialog's texts in language.
    std::map<QString, QString> WindowTexts(const QString& language) {
        UseLanguage(language);
        Tmform form(loop_);
        std::map<QString, QString> texts = Texts(&form);
        const auto dialog = Dialog(&form);
        for (auto& [key, text] : Texts(dialog.get())) texts[QStringLiteral("dialog:") + key] = text;
        return texts;
    }

    // Sends to three recipients of whom the server refuses one, so that the
    // status log holds protocol lines, an error line and a sentence, and
    // closes the window, which writes the settings.
    Send SendInLanguage(const QString& language) {
        UseLanguage(language);
        Send send;
        FakeSmtpServer server;
        server.Reply("220 fake ESMTP")
            .ExpectPrefix("HELO ", "250 hello")
            .ExpectPrefix("MAIL FROM:", "250 sender ok")
            .Expect("RCPT TO:<a@x.org>", "250 ok")
            .Expect("RCPT TO:<b@y.org>", "550 5.1.1 no such user")
            .Expect("RCPT TO:<c@z.org>", "250 ok")
            .Expect("DATA", "354 go on")
            .ReadData("250 queued")
            .Expect("QUIT", "221 bye");
        Tmform form(loop_);
        form.show();
        form.HostEdit->setText(QStringLiteral("127.0.0.1"));
        form.PortEdit->setText(QString::fromStdString(server.PortText()));
        form.ToEdit->setText(QStringLiteral("a@x.org; b@y.org; c@z.org"));
        form.mess->setPlainText(QStringLiteral("Grüße, ¡hola!"));
        QTest::mouseClick(form.ConnectButton, Qt::LeftButton);
        // With a recipient refused the window stays open after Quit.
        const QString quitDone = QStringLiteral("RequestDone Rq=6 Error=0");
        if (!QTest::qWaitFor([&] { return form.DisplayMemo->Lines().contains(quitDone); }, kLimit))
            return send;
        form.close();
        send.received = WithoutChangingValues(server.Received());
        for (QString line : form.DisplayMemo->Lines()) {
            for (const QLatin1String field : {QLatin1String("> Date: "), QLatin1String("> Message-ID: ")})
                if (line.startsWith(field)) line = field + QLatin1String("...");
            send.log << line;
        }
        QFile settings(config_->filePath(QString::fromStdString(app::SettingsFileName(TApplication::ExeName()))));
        // Each server listens on a port of its own.
        if (settings.open(QIODevice::ReadOnly))
            send.settings = settings.readAll().replace("Port=" + QByteArray::fromStdString(server.PortText()), "Port=");
        return send;
    }

private slots:
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
        TApplication::ResetTerminated();
    }
    void cleanup() {
        UseLanguage(QStringLiteral("en"));
        QLocale::setDefault(QLocale::c());
        config_.reset();
    }

    void everyTextTranslated_data() {
        QTest::addColumn<QString>("language");
        for (const QString& language : kLanguages) QTest::newRow(qPrintable(language)) << language;
    }
    void everyTextTranslated() {
        QFETCH(QString, language);
        const std::map<QString, QString> english = WindowTexts(QStringLiteral("en"));
        QVERIFY(english.size() > 100);
        const std::map<QString, QString> translated = WindowTexts(language);
        QCOMPARE(translated.size(), english.size());
        for (const auto& [key, text] : english) {
            const QString shown = translated.at(key);
            if (SameIn(language, text)) continue;
            QVERIFY2(shown != text, qPrintable(QStringLiteral("%1 is still English: %2").arg(key, text)));
        }
    }

    // Arabic is written from right to left: the window and the dialog are
    // mirrored, the fields of addresses, host names and ports are not.
    void arabicMirrored() {
        UseLanguage(QStringLiteral("ar"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        Tmform form(loop_);
        form.show();
        QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
        for (const QLineEdit* edit : {form.ToEdit, form.FromEdit, form.SignOnEdit, form.HostEdit, form.PortEdit})
            QCOMPARE(edit->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(form.reedit->layoutDirection(), Qt::RightToLeft);
        // The recipients' field, first on the left, is now first on the right.
        const int panel = form.ToolsPanel->width();
        QCOMPARE(form.ToEdit->geometry().right(), panel - 1);
        QCOMPARE(form.ConnectButton->geometry().right(), panel - 1);
        QVERIFY(form.Setup->geometry().right() < form.SignOnEdit->geometry().left() + 2);
        const auto dialog = Dialog(&form);
        dialog->show();
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QVERIFY(dialog->SecurityLabel->geometry().left() > dialog->SecurityBox->geometry().left());
        for (const QLineEdit* edit : {dialog->UserNameEdit, dialog->CaFileEdit, dialog->ClientIdEdit,
                                      dialog->AuthorizationUrlEdit, dialog->TokenUrlEdit, dialog->CertFileEdit})
            QCOMPARE(edit->layoutDirection(), Qt::LeftToRight);
    }

    // The error box's fixed texts are translated, the name in them kept;
    // any other message, and every message in English, shows as it is.
    void errorBoxTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        for (const QString message :
             {"SMTP component not connected", "Unable to write to /home/ann/.config/ostrel-vorbel.ini",
              "File not found '/tmp/a b.txt'", "Address 'x' is not valid UTF-8"})
            QTest::newRow(qPrintable("en: " + message)) << QStringLiteral("en") << message << message;
        QTest::newRow("de: fixed") << QStringLiteral("de") << QStringLiteral("SMTP component not connected")
                                   << QStringLiteral("Die SMTP-Komponente ist nicht verbunden");
        QTest::newRow("de: settings") << QStringLiteral("de") << QStringLiteral("Unable to write to /home/ann/a.ini")
                                      << QStringLiteral("/home/ann/a.ini kann nicht geschrieben werden");
        QTest::newRow("ja: attachment") << QStringLiteral("ja") << QStringLiteral("File not found '/tmp/a b.txt'")
                                        << QStringLiteral("ファイル「/tmp/a b.txt」が見つかりません");
        QTest::newRow("de: unquoted") << QStringLiteral("de") << QStringLiteral("File not found '/tmp/a")
                                      << QStringLiteral("File not found '/tmp/a");
        QTest::newRow("de: any other") << QStringLiteral("de") << QStringLiteral("Address 'x' is not valid UTF-8")
                                       << QStringLiteral("Address 'x' is not valid UTF-8");
    }
    void errorBoxTexts() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        UseLanguage(language);
        QCOMPARE(app::TranslatedError(message), shown);
    }

    // Longer captions widen their buttons into free room only: nothing comes
    // to overlap what it did not overlap in English.
    void nothingOverlaps_data() { everyTextTranslated_data(); }
    void nothingOverlaps() {
        QFETCH(QString, language);
        UseLanguage(QStringLiteral("en"));
        std::set<QString> english;
        {
            Tmform form(loop_);
            form.show();
            english = Overlaps(&form);
        }
        UseLanguage(language);
        Tmform form(loop_);
        form.show();
        for (const QString& pair : Overlaps(&form))
            QVERIFY2(english.count(pair), qPrintable(QStringLiteral("%1 overlap in %2").arg(pair, language)));
    }

    // What goes on the wire and into the settings file, and the status
    // log's protocol lines, are the same in every language; only the
    // log's sentence about who got the message is translated.
    void sameBytesInEveryLanguage() {
        const Send english = SendInLanguage(QStringLiteral("en"));
        QVERIFY(english.received.find("\r\nComments: This is a test\r\n") != std::string::npos);
        QVERIFY(english.received.find("HELO Username\r\n") != std::string::npos);
        QVERIFY(english.settings.contains("[Data]"));
        const QString sentence = QStringLiteral("The message went to a@x.org, c@z.org; not to:");
        QVERIFY2(english.log.contains(sentence), qPrintable(english.log.join('\n')));
        for (const QString& language : kLanguages) {
            init();
            const Send translated = SendInLanguage(language);
            QCOMPARE(translated.received, english.received);
            QCOMPARE(translated.settings, english.settings);
            QCOMPARE(translated.log.size(), english.log.size());
            for (qsizetype i = 0; i < english.log.size(); ++i) {
                if (english.log[i] == sentence)
                    QVERIFY2(translated.log[i] != sentence && translated.log[i].contains("a@x.org, c@z.org"),
                             qPrintable(translated.log[i]));
                else
                    QCOMPARE(translated.log[i], english.log[i]);
            }
        }
    }

    // The desktop's language as Qt reads it from the environment, in the
    // program's --help; a C or POSIX locale asks for the texts as written,
    // whatever LANGUAGE says.
    void helpInTheDesktopsLanguage_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("languageList");
        QTest::addColumn<QString>("description");
        const QString english = QStringLiteral("Sends a very short e-mail through an SMTP server, then ends.");
        QTest::newRow("German") << QByteArray("de_DE.UTF-8") << QByteArray()
                                << QStringLiteral("Sendet eine sehr kurze E-Mail über einen SMTP-Server");
        QTest::newRow("Brazil") << QByteArray("pt_BR.UTF-8") << QByteArray()
                                << QStringLiteral("Envia um e-mail muito curto por um servidor SMTP");
        QTest::newRow("Portugal, no translation") << QByteArray("pt_PT.UTF-8") << QByteArray() << english;
        QTest::newRow("English") << QByteArray("en_US.UTF-8") << QByteArray() << english;
        QTest::newRow("LANGUAGE first") << QByteArray("en_US.UTF-8") << QByteArray("ja:de")
                                        << QStringLiteral("SMTP サーバーを通してごく短いメールを送信し");
        QTest::newRow("LANGUAGE in order") << QByteArray("en_US.UTF-8") << QByteArray("sv:ar")
                                           << QStringLiteral("يرسل رسالة بريد قصيرة جدًا عبر خادم SMTP");
        QTest::newRow("C") << QByteArray("C") << QByteArray("de") << english;
        QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray("fr") << english;
    }
    void helpInTheDesktopsLanguage() {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, languageList);
        QFETCH(QString, description);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        if (languageList.isEmpty())
            environment.remove(QStringLiteral("LANGUAGE"));
        else
            environment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(languageList));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OV_WINDOW_PROGRAM), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(kLimit));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(help.contains(description), qPrintable(help));
        QVERIFY2(help.contains(QLatin1String("--version")), qPrintable(help));
        // Qt's own option texts come in the same language.
        if (lang.startsWith("de")) QVERIFY2(!help.contains(QLatin1String("Displays help")), qPrintable(help));
    }
};

OV_QTEST_MAIN(TestWindowLanguages)

#include "LanguageTest.moc"
