#pragma once
// The composer behind the main window: created on first use and kept for the run, it takes
// the new messages, answers, forwards, read receipts, "mailto:" links, dropped files and the
// stored messages of "Postausgang" and "Entwurf" the main window hands over.

#include <memory>

namespace tarvio {

class AccountStore;
class Profile;
class TfmSend;
class TfmTarvio;

class ComposerHooks
{
public:
    ComposerHooks(TfmTarvio &window, AccountStore &accounts, Profile &profile);
    ~ComposerHooks();
    ComposerHooks(const ComposerHooks &) = delete;
    ComposerHooks &operator=(const ComposerHooks &) = delete;

    // The composer (made when first asked for).
    TfmSend &composer();

private:
    TfmTarvio &m_window;
    AccountStore &m_accounts;
    Profile &m_profile;
    std::unique_ptr<TfmSend> m_composer;
};

} // namespace tarvio
