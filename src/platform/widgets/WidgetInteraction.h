#pragma once
// Message boxes and password prompts shown as windows, owned by the active window.

#include "platform/Interaction.h"

namespace tarvio {

class WidgetInteraction : public Interaction
{
public:
    void message(Icon icon, const QString &title, const QString &text) override;
    Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) override;
    std::optional<QString> askPassword(const QString &title, const QString &prompt) override;
};

} // namespace tarvio
