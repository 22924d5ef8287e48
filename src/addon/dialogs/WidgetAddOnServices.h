#pragma once
// The add-on services with windows, installed by the program at start:
//
//     WidgetAddOnServices addOns;
//     ScopedAddOnServices installed(addOns);
//
// The windows are modal and owned by the active window.

#include "addon/CoreAddOnServices.h"

namespace tarvio {

class WidgetAddOnServices : public CoreAddOnServices
{
public:
    // Runs the window; while it runs infoWindowShowing() is true.
    AddOnResult<> ShowInfoWindow(const QString &caption, const QString &text, const QString &note1,
                                 const QString &note2) override;
    AddOnResult<QString> ShowNodeNameWindow() override;
    AddOnResult<QString> ShowPwOrdnerWindow(const QString &folderFile, bool &askEveryTime) override;
    // A file that cannot be created is reported in an error box; the result is Failed.
    AddOnResult<QString> ShowPwOrdnerNewWindow(const QString &folderFile) override;
    AddOnResult<QString> ShowBenutzerAddWindow(const QStringList &existingUsers,
                                               const QStringList &existingDataFolders) override;
};

} // namespace tarvio
