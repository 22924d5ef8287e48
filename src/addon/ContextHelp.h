#pragma once
// The short help texts shown in a balloon when help is asked for a control (F1, or the
// title-bar help button and a click). A control's tag is its context number.

#include <QString>
#include <optional>

namespace tarvio {

// The help text of a context number; no value for a number without a text.
std::optional<QString> contextHelpText(int context);

} // namespace tarvio
