#pragma once
// Add-on services without windows, for tests and tarvio-cli: every question is answered
// from a queue (an empty queue or an empty entry cancels), and the answers pass the same
// rules and file operations as in the windows. Information windows are only recorded.

#include "addon/CoreAddOnServices.h"

#include <QList>
#include <QSet>
#include <optional>

namespace tarvio {

class HeadlessAddOnServices : public CoreAddOnServices
{
public:
    struct Info
    {
        QString caption;
        QString text;
        QString note1;
        QString note2;
    };

    bool providesLibrary(int library) const override;

    AddOnResult<> ShowInfoWindow(const QString &caption, const QString &text, const QString &note1,
                                 const QString &note2) override;
    AddOnResult<QString> ShowNodeNameWindow() override;
    AddOnResult<QString> ShowPwOrdnerWindow(const QString &folderFile, bool &askEveryTime) override;
    AddOnResult<QString> ShowPwOrdnerNewWindow(const QString &folderFile) override;
    AddOnResult<QString> ShowBenutzerAddWindow(const QStringList &existingUsers,
                                               const QStringList &existingDataFolders) override;

    QSet<int> libraries{1, 2};                         // the libraries provided
    QList<Info> infoWindows;                           // information windows, in order
    QList<std::optional<QString>> nodeNames;           // typed folder names
    QList<std::optional<QString>> folderPasswords;     // typed passwords of encrypted folders
    std::optional<bool> askEveryTimeAnswer;            // what the password window sets the flag to
    QList<std::optional<QString>> newFolderPasswords;  // new folder passwords (typed twice alike)
    QList<std::optional<QString>> newUserNames;        // typed names of new users
};

} // namespace tarvio
