#pragma once
// Questions and message boxes of code that has no window of its own. The program installs
// a widget implementation at start; tests and the command-line tool install a headless one.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tarvio {

class Interaction
{
public:
    enum class Icon { Information, Warning, Error, Question };
    enum class Answer { Ok, Cancel, Yes, No };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };

    virtual ~Interaction() = default;

    virtual void message(Icon icon, const QString &title, const QString &text) = 0;
    virtual Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) = 0;
    // Asks for a password; no value when the user cancels.
    virtual std::optional<QString> askPassword(const QString &title, const QString &prompt) = 0;
};

// The interaction in force; a headless one that answers "Cancel"/"No" when none was set.
Interaction &interaction();
// Installs an interaction (not owned); nullptr restores the default one.
void setInteraction(Interaction *interaction);

// Error box titled "Fehler".
void ShowErrorBox(const QString &text);

// An interaction for tests and scripts: records every message and answers from queues.
class HeadlessInteraction : public Interaction
{
public:
    struct Shown
    {
        Icon icon;
        QString title;
        QString text;
    };

    void message(Icon icon, const QString &title, const QString &text) override;
    Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) override;
    std::optional<QString> askPassword(const QString &title, const QString &prompt) override;

    QList<Shown> shown;                         // messages and questions, in order
    QList<Answer> answers;                      // next answers to questions; empty: Cancel/No
    QList<std::optional<QString>> passwords;    // next answers to password prompts; empty: cancel
    std::function<void(const Shown &)> onMessage; // e.g. print to standard error
};

// Makes an interaction the current one for a scope.
class ScopedInteraction
{
public:
    explicit ScopedInteraction(Interaction &interaction);
    ~ScopedInteraction();
    ScopedInteraction(const ScopedInteraction &) = delete;
    ScopedInteraction &operator=(const ScopedInteraction &) = delete;

private:
    Interaction *m_previous;
};

} // namespace tarvio
