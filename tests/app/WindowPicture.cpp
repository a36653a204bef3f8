// SPDX-License-Identifier: MIT
// Saves pictures of the main window for people to look at without a
// display: as it first shows, after Setup was clicked (with the Account
// button), while a message goes (Mail and Abort), and the account dialog as it opens for port 587. It reads no
// user settings: the settings directory is a fresh temporary one. At a
// scale other than 1 (QT_SCALE_FACTOR=2) the names get "@2x" before the
// extension; in a language other than English (--lang de) they end in
// "-de". It fails when a label, button, check box or choice in a picture
// shows its text cut, at whatever scale and in whatever language it runs.
//
//   window-picture [--lang LANGUAGE] OUTPUT_DIR
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>

#include "app/AccountDialog.h"
#include "app/Application.h"
#include "app/MailSnd1.h"
#include "app/Translations.h"
#include "qt/QtEventLoop.h"

namespace {

// The text as drawn: a "&" marks the shortcut and is not shown.
QString Shown(QString text) {
    return text.replace(QLatin1String("&&"), QLatin1String("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QChar(1), QChar('&'));
}

// Why a control's text does not fit, or nothing.
QString CutText(const QWidget* w) {
    const QFontMetrics metrics = w->fontMetrics();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int need = metrics.horizontalAdvance(Shown(button->text()));
        if (need > room.width() || metrics.ascent() + metrics.descent() > room.height())
            return QStringLiteral("needs %1 x %2, has %3 x %4")
                .arg(need)
                .arg(metrics.ascent() + metrics.descent())
                .arg(room.width())
                .arg(room.height());
        return {};
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width();
        return fits ? QString() : QStringLiteral("has %1 x %2").arg(label->width()).arg(label->height());
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QComboBox*>(w)) {
        const QSize need = w->sizeHint();
        if (need.width() > w->width() || need.height() > w->height())
            return QStringLiteral("needs %1 x %2, has %3 x %4")
                .arg(need.width())
                .arg(need.height())
                .arg(w->width())
                .arg(w->height());
    }
    return {};
}

// Every shown control of the window whose text is cut, one line each.
QStringList CutTexts(const QWidget* window) {
    QStringList cut;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const QString why = CutText(w);
        if (!why.isEmpty()) cut << QStringLiteral("%1: %2").arg(w->objectName(), why);
    }
    return cut;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    QString language;
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--lang")) {
        language = arguments[2];
        arguments.remove(1, 2);
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s [--lang LANGUAGE] OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString out = arguments[1];
    if (!language.isEmpty() && language != QLatin1String("en") &&
        app::InstallTranslations(QLocale(language), QStringLiteral(OV_TRANSLATIONS_DIR)) != language) {
        std::fprintf(stderr, "no translation for %s in %s\n", qPrintable(language), OV_TRANSLATIONS_DIR);
        return 1;
    }
    QTemporaryDir config;
    if (!config.isValid() || !QDir().mkpath(out)) return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const qreal scale = application.devicePixelRatio();
    QString suffix = language.isEmpty() || language == QLatin1String("en") ? QString() : QLatin1Char('-') + language;
    if (scale != 1) suffix += QStringLiteral("@%1x").arg(std::lround(scale));

    // The check itself: texts plainly too long for their controls are caught.
    QPushButton narrowButton(QStringLiteral("A caption far too long"));
    narrowButton.setGeometry(0, 0, 40, 17);
    QLabel narrowLabel(QStringLiteral("A label far too long"));
    narrowLabel.setGeometry(0, 0, 40, 17);
    if (CutText(&narrowButton).isEmpty() || CutText(&narrowLabel).isEmpty()) {
        std::fprintf(stderr, "the check for cut texts does not see them\n");
        return 1;
    }

    app::TApplication::SetTitle(QStringLiteral("Ostrel Vorbel"));
    platform::QtEventLoop loop;
    int result = 0;
    {
        Tmform form(loop);
        form.show();
        auto save = [&](const char* name, QWidget* window) {
            QApplication::processEvents();
            const QString file = QDir(out).filePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
            for (const QString& cut : CutTexts(window)) {
                std::fprintf(stderr, "%s: text cut in %s\n", qPrintable(file), qPrintable(cut));
                result = 1;
            }
            const QPixmap picture = window->grab();
            if (picture.devicePixelRatio() != scale || !picture.save(file)) {
                std::fprintf(stderr, "cannot write %s at scale %g\n", qPrintable(file), scale);
                result = 1;
                return;
            }
            std::printf("%s\n", qPrintable(file));
        };
        save("window-first-show", &form);
        QTest::mouseClick(form.Setup, Qt::LeftButton);
        save("window-after-setup", &form);
        // As while the message goes: Mail and Abort in place of Connect.
        form.ConnectButton->hide();
        form.MailButton->show();
        form.AbortButton->show();
        save("window-sending", &form);
        form.MailButton->hide();
        form.AbortButton->hide();
        form.ConnectButton->show();
        // Shown without waiting in exec(), as it opens from the Account button.
        app::AccountDialog dialog(app::TAccount{}, false, QStringLiteral("587"), &form);
        dialog.UserNameEdit->setText(QStringLiteral("ann@example.org"));
        dialog.CaFileEdit->setText(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        dialog.show();
        save("account-dialog", &dialog);
    }
    return result;
}
