/*
 * Keeps the current Interaction as an unowned pointer, with one HeadlessInteraction as the
 * fallback when none is set. ShowErrorBox goes through interaction(), so it reaches whatever is
 * installed at the time of the call. ScopedInteraction saves the previous pointer and restores it
 * when destroyed.
 */
#include "platform/Interaction.h"

namespace tarvio {

namespace {
Interaction *g_current = nullptr;

HeadlessInteraction &fallback()
{
    // Created on first use and kept until the process ends, so the reference that interaction()
    // returns stays valid; its queues start empty.
    static HeadlessInteraction instance;
    return instance;
}
} // namespace

Interaction &interaction()
{
    return g_current ? *g_current : fallback();
}

void setInteraction(Interaction *interaction)
{
    g_current = interaction;
}

void ShowErrorBox(const QString &text)
{
    interaction().message(Interaction::Icon::Error, QStringLiteral("Fehler"), text);
}

void HeadlessInteraction::message(Icon icon, const QString &title, const QString &text)
{
    shown.append(Shown{icon, title, text});
    if (onMessage)
        onMessage(shown.back());
}

Interaction::Answer HeadlessInteraction::ask(Icon icon, const QString &title, const QString &text, Buttons buttons)
{
    shown.append(Shown{icon, title, text});
    if (onMessage)
        onMessage(shown.back());
    // Queued answers are used in order, whichever buttons are offered.
    if (!answers.isEmpty())
        return answers.takeFirst();
    // With no queued answer: Ok for Ok, No for YesNo, Cancel for OkCancel and YesNoCancel.
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::YesNo:
        return Answer::No;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
        break;
    }
    return Answer::Cancel;
}

std::optional<QString> HeadlessInteraction::askPassword(const QString &title, const QString &prompt)
{
    // Recorded with the Question icon but not passed to onMessage.
    shown.append(Shown{Icon::Question, title, prompt});
    if (passwords.isEmpty())
        return std::nullopt;
    return passwords.takeFirst();
}

ScopedInteraction::ScopedInteraction(Interaction &interaction)
    : m_previous(g_current)
{
    // The saved pointer is right only if scopes end in the reverse order of their creation.
    g_current = &interaction;
}

ScopedInteraction::~ScopedInteraction()
{
    g_current = m_previous;
}

} // namespace tarvio
