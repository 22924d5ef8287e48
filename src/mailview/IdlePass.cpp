/*
 * Runs the one-shot steps of an idle pass in a fixed order, and decides when a shown message is
 * marked read.
 */
#include "mailview/IdlePass.h"

namespace tarvio {

namespace {

// Clears flag and runs its handler; true when the flag was set.
bool consume(bool &flag, const std::function<void()> &handler, const char *name, QStringList &ran)
{
    if (!flag)
        return false;
    flag = false;
    ran.append(QString::fromLatin1(name));
    if (handler)
        handler();
    return true;
}

} // namespace

QStringList RunIdlePass(IdleFlags &flags, const IdleHandlers &handlers)
{
    QStringList ran;
    consume(flags.StartPending, handlers.start, "start", ran);
    consume(flags.ActionsDirty, handlers.updateActions, "actions", ran);
    consume(flags.ShowFirstPending, handlers.showFirst, "showFirst", ran);
    consume(flags.ReceiveOnStartPending, handlers.receiveOnStart, "receiveOnStart", ran);
    consume(flags.QuoteMarkPending, handlers.quoteMark, "quoteMark", ran);
    consume(flags.AttachmentsPending, handlers.attachments, "attachments", ran);
    consume(flags.NewMailPending, handlers.newMail, "newMail", ran);
    consume(flags.ShowTipPending, handlers.showTip, "showTip", ran);
    // A changed address book becomes a contacts step only when activateContact exists and returns
    // true; AddressBookChanged itself is not cleared here.
    if (flags.AddressBookChanged && handlers.activateContact && handlers.activateContact())
        flags.ContactsPending = true;
    consume(flags.ContactsPending, handlers.contacts, "contacts", ran);
    return ran;
}

MarkReadStart markReadAfterShow(ListFolderKind folder, bool hasRow, const MailFlags &flags, bool signMailRead,
                                int ticksSeconds)
{
    // An unread row outside the outbox and the drafts starts the delay only when signMailRead is
    // set; 0 seconds or less marks it at once, and for example 5 gives Timer.
    if (!hasRow || flags.Read || folder == ListFolderKind::Outbox)
        return MarkReadStart::None;
    if (folder == ListFolderKind::Drafts || !signMailRead)
        return MarkReadStart::None;
    return ticksSeconds <= 0 ? MarkReadStart::Immediately : MarkReadStart::Timer;
}

bool markReadWhenDue(ListFolderKind folder, bool hasRow, const MailFlags &flags)
{
    if (folder == ListFolderKind::Outbox || folder == ListFolderKind::ServerHeaders || !hasRow)
        return false;
    // When the delay runs out the server-headers list is excluded as well, and a row that already
    // counts as read is left alone.
    return !flags.countsAsRead();
}

} // namespace tarvio
