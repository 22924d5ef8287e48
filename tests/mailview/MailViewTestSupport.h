#pragma once
// A profile on disk for the list operations: the standard tree of a fresh user with two
// folders of his own, "Projekte" and "Archiv", a list model, a busy lock and the
// operations over them. Questions are answered from shown.answers; add-on windows from
// addOns.

#include "addon/AddOnTestSupport.h"
#include "store/StoreTestSupport.h"

#include "mailview/ListOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tarvio::test {

class ListProfile
{
public:
    ListProfile()
        : store(dir.path() + QStringLiteral("/Mails"))
        , interactionScope(shown)
        , addOnScope(addOns)
        , ops(store, tree, model, busy)
    {
        QDir().mkpath(store.UserDataDir());
        store.AskEveryTime = false;
        ReadOrdner0997(tree, store);
        ops.Settings.AskDelete = false;
        projects = ops.AddNode(tree.UserFoldersRoot, QStringLiteral("Projekte"));
        archive = ops.AddNode(tree.UserFoldersRoot, QStringLiteral("Archiv"));
    }

    // Appends a message dated hoursAgo hours before a fixed day; the offset.
    qint64 add(TFolderNode *node, const QByteArray &subject, quint8 status = 0, int hoursAgo = 0,
               const QString &account = QStringLiteral("Konto"))
    {
        const QDateTime date = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC).addSecs(-3600LL * hoursAgo);
        return store.AppendMessage(node->Data, makeMessage(subject, "Anna <anna@example.org>", "Text\r\n", date),
                                   account, status);
    }

    QString path(const TFolderNode *node) const { return store.FolderFilePath(node->Data); }

    // The live records of a folder's file as "subject:status", in file order (a new scan).
    QStringList live(TFolderNode *node)
    {
        TMailsLocal mails;
        if (!QFileInfo::exists(path(node)))
            return {};
        store.ReadFolder(mails, node->Data, ScanMode::Messages, -1, kFilterAll);
        QStringList out;
        for (const TOneMailLocal &mail : mails.Items)
            out.append(QString::fromLatin1(mail.Headers.subject) + u':' + QString::number(mail.Flags.toStatus()));
        return out;
    }

    // The offsets of the live records by subject.
    QMap<QByteArray, qint64> offsets(TFolderNode *node)
    {
        TMailsLocal mails;
        store.ReadFolder(mails, node->Data, ScanMode::Messages, -1, kFilterAll);
        QMap<QByteArray, qint64> out;
        for (const TOneMailLocal &mail : mails.Items)
            out.insert(mail.Headers.subject, mail.Position.offset);
        return out;
    }

    // The list's subjects, top to bottom.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out.append(model.row(i).subject());
        return out;
    }

    // The list rows of the subjects.
    QList<int> rowsOf(const QStringList &subjects) const
    {
        QList<int> out;
        for (const QString &subject : subjects) {
            const int index = static_cast<int>(rows().indexOf(subject));
            EXPECT_GE(index, 0) << subject.toStdString();
            out.append(index);
        }
        return out;
    }

    QStringList texts(Interaction::Icon icon) const
    {
        QStringList out;
        for (const HeadlessInteraction::Shown &s : shown.shown) {
            if (s.icon == icon)
                out.append(s.text);
        }
        return out;
    }

    // Gives a folder the encrypted kind with password (known to the store afterwards).
    bool encrypt(TFolderNode *node, const QString &password = QStringLiteral("geheim"))
    {
        addOns.newFolderPasswords = {password};
        return store.ToggleFolderEncryption(node->Data, true);
    }

    QTemporaryDir dir;
    MailStore store;
    HeadlessInteraction shown;
    HeadlessAddOnServices addOns;

private:
    ScopedInteraction interactionScope;
    ScopedAddOnServices addOnScope;

public:
    TFolderTree tree;
    TMailListModel model;
    BusyLock busy;
    MailListOperations ops;
    TFolderNode *projects = nullptr;
    TFolderNode *archive = nullptr;
};

} // namespace tarvio::test
