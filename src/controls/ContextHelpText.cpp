#include "controls/ContextHelpText.h"

#include "addon/AddOnServices.h"

#include <QCoreApplication>

namespace tarvio {

QString balloonHelpText(int context)
{
    // No warning when the services are missing: the balloon says that there is no help.
    const AddOnResult<QString> result = addOnServices().ContextHelpStr(context);
    if (!result.ok() || result.value().trimmed().isEmpty())
        return noHelpText();
    return result.value();
}

QString balloonHelpTitle()
{
    return QCoreApplication::translate("tarvio::HelpBalloon", "Info Tarvio");
}

} // namespace tarvio
