/*
 * Copies a file through QSaveFile, so the target is replaced only once all bytes are written, then
 * clears the target's execute bits. The byte copy itself is copyFileContents, which reports a
 * problem as text. Each failure returns false, with a translated reason in *error when one was
 * asked for.
 */
#include "read/save/FileCopy.h"

#include "attach/AttachNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ReadSave", text);
}

} // namespace

bool copyFileOver(const QString &source, const QString &target, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(tr("Die Datei %1 kann nicht gelesen werden: %2").arg(source, in.errorString()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString()));
    if (const QString problem = copyFileContents(in, out, source, target); !problem.isEmpty()) {
        out.cancelWriting(); // the old file stays as it was
        return fail(problem);
    }
    // commit puts the finished temporary file in place of the target; until then the old target is
    // untouched.
    if (!out.commit())
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString()));
    // The execute bits are cleared after the commit, because they belong to the file now in place.
    // The call is made only when a bit is set, and a failure is reported as an error even though
    // the bytes are already written.
    const QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = QFile::permissions(target);
    if ((permissions & executable) && !QFile::setPermissions(target, permissions & ~executable))
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2")
                        .arg(target, tr("die Rechte lassen sich nicht ändern")));
    return true;
}

} // namespace tarvio
