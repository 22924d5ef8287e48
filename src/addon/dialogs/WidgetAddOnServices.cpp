/*
 * Turns the add-on service calls into modal dialog runs whose parent is the currently active
 * window, and maps each exec result to an AddOnResult. A rejected dialog always becomes cancelled.
 * The two password windows pass the entered password to verifyFolderPassword or createFolderFile
 * and return that result unchanged.
 */
#include "addon/dialogs/WidgetAddOnServices.h"

#include "addon/dialogs/AddOnDialogs.h"

#include <QApplication>

namespace tarvio {

namespace {

QWidget *owner()
{
    // QApplication::activeWindow returns null when no window of the application has focus; the
    // dialog then opens as a top-level window.
    return QApplication::activeWindow();
}

} // namespace

AddOnResult<> WidgetAddOnServices::ShowInfoWindow(const QString &caption, const QString &text,
                                                  const QString &note1, const QString &note2)
{
    // The scope object lives until the return, so it spans the whole exec.
    InfoWindowScope showing;
    InfoWindow window(caption, text, note1, note2, owner());
    window.exec();
    return AddOnResult<>::done();
}

AddOnResult<QString> WidgetAddOnServices::ShowNodeNameWindow()
{
    NodeNameDialog dialog(owner());
    if (dialog.exec() != QDialog::Accepted || dialog.name().isEmpty())
        return AddOnResult<QString>::cancelled();
    return AddOnResult<QString>::done(dialog.name());
}

AddOnResult<QString> WidgetAddOnServices::ShowPwOrdnerWindow(const QString &folderFile, bool &askEveryTime)
{
    FolderPasswordDialog dialog(folderFile, askEveryTime, owner());
    if (dialog.exec() != QDialog::Accepted)
        return AddOnResult<QString>::cancelled();
    // The flag is written back before the password is verified, so a wrong password still keeps
    // the new choice.
    askEveryTime = dialog.askEveryTime();
    return verifyFolderPassword(folderFile, dialog.password());
}

AddOnResult<QString> WidgetAddOnServices::ShowPwOrdnerNewWindow(const QString &folderFile)
{
    NewFolderPasswordDialog dialog(folderFile, owner());
    if (dialog.exec() != QDialog::Accepted)
        return AddOnResult<QString>::cancelled();
    return createFolderFile(folderFile, dialog.password());
}

AddOnResult<QString> WidgetAddOnServices::ShowBenutzerAddWindow(const QStringList &existingUsers,
                                                                const QStringList &existingDataFolders)
{
    NewUserDialog dialog(existingUsers, existingDataFolders, owner());
    if (dialog.exec() != QDialog::Accepted)
        return AddOnResult<QString>::cancelled();
    return AddOnResult<QString>::done(dialog.name());
}

} // namespace tarvio
