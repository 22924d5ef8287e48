#pragma once
// The composer behind the main window: created on first use and kept for the run, it takes
// the new messages, answers, forwards, read receipts, "mailto:" links, dropped files and the
// stored messages of "Postausgang" and "Entwurf" the main window hands over; its "Senden",
// the main window's outbox runs and the left-over files of a send at start go through the
// send run.

#include <memory>

namespace tarvio {

class AccountStore;
class Profile;
class SendPipeline;
class TfmSend;
class TfmTarvio;

class ComposerHooks
{
public:
    // send: the send run of the program (its task window, logs and rules set).
    ComposerHooks(TfmTarvio &window, AccountStore &accounts, Profile &profile, SendPipeline &send);
    ~ComposerHooks();
    ComposerHooks(const ComposerHooks &) = delete;
    ComposerHooks &operator=(const ComposerHooks &) = delete;

    // The composer (made when first asked for).
    TfmSend &composer();

private:
    // "Senden" of the composer: true when the message went out.
    bool sendNow(TfmSend &window);

    TfmTarvio &m_window;
    AccountStore &m_accounts;
    Profile &m_profile;
    SendPipeline &m_send;
    std::unique_ptr<TfmSend> m_composer;
};

} // namespace tarvio
