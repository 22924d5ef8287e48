#pragma once
// The text of the help balloon of a control: the help text of the control's context number
// from the add-on services, or "keine Hilfe" when there is none.

#include <QString>

namespace tarvio {

QString balloonHelpText(int context);

// "Info Tarvio", the title of every help balloon.
QString balloonHelpTitle();

} // namespace tarvio
