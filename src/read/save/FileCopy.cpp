#include "read/save/FileCopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ReadSave", text);
}

constexpr qint64 kBlock = 1 << 20;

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
    for (;;) {
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                return fail(tr("Die Datei %1 kann nicht gelesen werden: %2").arg(source, in.errorString()));
            }
            break;
        }
        if (out.write(block) != block.size())
            break; // commit() reports the error and drops the new bytes
    }
    if (!out.commit())
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString()));
    const QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = QFile::permissions(target);
    if ((permissions & executable) && !QFile::setPermissions(target, permissions & ~executable))
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2")
                        .arg(target, tr("die Rechte lassen sich nicht ändern")));
    return true;
}

} // namespace tarvio
