/*
 * Implements the Interaction dialogs with Qt widgets. Each call builds a modal box or input dialog
 * parented to the active window, runs it with exec and maps the result back to the Interaction
 * enums. Two local helpers turn Interaction::Icon and Interaction::Buttons into their QMessageBox
 * counterparts.
 */
#include "platform/widgets/WidgetInteraction.h"

#include <QApplication>
#include <QInputDialog>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

namespace tarvio {

namespace {

QMessageBox::Icon toIcon(Interaction::Icon icon)
{
    switch (icon) {
    case Interaction::Icon::Information:
        return QMessageBox::Information;
    case Interaction::Icon::Warning:
        return QMessageBox::Warning;
    case Interaction::Icon::Error:
        return QMessageBox::Critical;
    case Interaction::Icon::Question:
        return QMessageBox::Question;
    }
    // Reached only for an Icon value outside the listed cases, such as an integer cast to the
    // enum; the box then shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toButtons(Interaction::Buttons buttons)
{
    switch (buttons) {
    case Interaction::Buttons::Ok:
        return QMessageBox::Ok;
    case Interaction::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Interaction::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Interaction::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // An unlisted Buttons value falls back to a single OK button, so the box can always be closed.
    return QMessageBox::Ok;
}

} // namespace

void WidgetInteraction::message(Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(toIcon(icon), title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

Interaction::Answer WidgetInteraction::ask(Icon icon, const QString &title, const QString &text, Buttons buttons)
{
    QMessageBox box(toIcon(icon), title, text, toButtons(buttons), QApplication::activeWindow());
    // The program speaks German whatever translations the platform has.
    const struct
    {
        QMessageBox::StandardButton button;
        const char *text;
    } captions[] = {{QMessageBox::Yes, "&Ja"}, {QMessageBox::No, "&Nein"}, {QMessageBox::Ok, "OK"},
                    {QMessageBox::Cancel, "Abbrechen"}};
    // box.button returns null for a button the chosen set lacks, so only the buttons actually
    // shown get a caption. The German text is the source string of context
    // "tarvio::WidgetInteraction", so a loaded translation can still replace it.
    for (const auto &caption : captions) {
        if (QAbstractButton *b = box.button(caption.button))
            b->setText(QCoreApplication::translate("tarvio::WidgetInteraction", caption.text));
    }
    // Any result other than Ok, Yes or No becomes Answer::Cancel, including the Cancel button
    // itself.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> WidgetInteraction::askPassword(const QString &title, const QString &prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Password, QString(), &ok);
    // ok is false only when the dialog was dismissed. An accepted empty entry returns an empty
    // string, which is different from none.
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace tarvio
