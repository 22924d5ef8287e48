/*
 * Answers each question of the add-on interface from the public queues, one entry per call. Each
 * answer then passes the same rules and helpers as the windows: cleanNodeName, the folder-password
 * helpers of CoreAddOnServices, and checkNewUserName. A call made when its queue is exhausted is
 * cancelled.
 */
#include "addon/HeadlessAddOnServices.h"

#include "addon/NameRules.h"

namespace tarvio {

namespace {

// Removes the front entry, so each call uses up one answer. An empty queue and a nullopt entry
// both give no value.
std::optional<QString> takeAnswer(QList<std::optional<QString>> &queue)
{
    if (queue.isEmpty())
        return std::nullopt;
    return queue.takeFirst();
}

} // namespace

bool HeadlessAddOnServices::providesLibrary(int library) const
{
    return libraries.contains(library);
}

AddOnResult<> HeadlessAddOnServices::ShowInfoWindow(const QString &caption, const QString &text,
                                                    const QString &note1, const QString &note2)
{
    // Every call is recorded in order and reports done.
    infoWindows.append(Info{caption, text, note1, note2});
    return AddOnResult<>::done();
}

AddOnResult<QString> HeadlessAddOnServices::ShowNodeNameWindow()
{
    const std::optional<QString> typed = takeAnswer(nodeNames);
    // An answer that cleans to nothing, such as "  \t", cancels just like a missing one.
    const QString name = typed ? cleanNodeName(*typed) : QString();
    if (name.isEmpty())
        return AddOnResult<QString>::cancelled();
    return AddOnResult<QString>::done(name);
}

AddOnResult<QString> HeadlessAddOnServices::ShowPwOrdnerWindow(const QString &folderFile, bool &askEveryTime)
{
    const std::optional<QString> typed = takeAnswer(folderPasswords);
    if (!typed)
        return AddOnResult<QString>::cancelled();
    // The flag changes only when askEveryTimeAnswer holds a value, and it is set before the
    // password is verified, so it changes even for a wrong password.
    if (askEveryTimeAnswer)
        askEveryTime = *askEveryTimeAnswer;
    return verifyFolderPassword(folderFile, *typed);
}

AddOnResult<QString> HeadlessAddOnServices::ShowPwOrdnerNewWindow(const QString &folderFile)
{
    const std::optional<QString> typed = takeAnswer(newFolderPasswords);
    if (!typed)
        return AddOnResult<QString>::cancelled();
    // The single answer stands for both entries of the new-password window, so the mismatch
    // problem cannot occur.
    return createFolderFile(folderFile, *typed);
}

AddOnResult<QString> HeadlessAddOnServices::ShowBenutzerAddWindow(const QStringList &existingUsers,
                                                                  const QStringList &existingDataFolders)
{
    const std::optional<QString> typed = takeAnswer(newUserNames);
    if (!typed)
        return AddOnResult<QString>::cancelled();
    const UserNameCheck check = checkNewUserName(*typed, existingUsers, existingDataFolders);
    if (!check.ok())
        return AddOnResult<QString>::failed(userNameProblemText(check.problem));
    return AddOnResult<QString>::done(check.name);
}

} // namespace tarvio
