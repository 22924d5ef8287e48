/*
 * Judges from a file name alone whether opening the file may run code. decidingExtension reduces
 * the name to the extension a system would go by, and isPotentiallyDangerousFileName looks that
 * extension up in a fixed set. The set is built once, on first use, as a function-local static.
 */
#include "addon/DangerousFiles.h"

#include <QSet>

#include <algorithm>

namespace tarvio {

namespace {

// Every entry is lower case because decidingExtension lowers the extension before the lookup; an
// entry written with capitals would never match.
const QSet<QString> &dangerousExtensions()
{
    static const QSet<QString> extensions = {
        // Windows programs, libraries and installers
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("pif"), QStringLiteral("scr"),
        QStringLiteral("cpl"), QStringLiteral("dll"), QStringLiteral("ocx"), QStringLiteral("sys"),
        QStringLiteral("drv"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("mst"),
        QStringLiteral("msix"), QStringLiteral("msixbundle"), QStringLiteral("appx"),
        QStringLiteral("appxbundle"), QStringLiteral("application"), QStringLiteral("appref-ms"),
        QStringLiteral("gadget"), QStringLiteral("msc"), QStringLiteral("xbap"),
        // Windows scripts and command files
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("vb"), QStringLiteral("vbs"),
        QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("ws"),
        QStringLiteral("wsf"), QStringLiteral("wsc"), QStringLiteral("wsh"), QStringLiteral("hta"),
        QStringLiteral("ps1"), QStringLiteral("ps1xml"), QStringLiteral("ps2"), QStringLiteral("ps2xml"),
        QStringLiteral("psc1"), QStringLiteral("psc2"), QStringLiteral("psd1"), QStringLiteral("psm1"),
        QStringLiteral("msh"), QStringLiteral("msh1"), QStringLiteral("msh2"), QStringLiteral("mshxml"),
        QStringLiteral("scf"), QStringLiteral("sct"), QStringLiteral("shb"), QStringLiteral("shs"),
        QStringLiteral("inf"), QStringLiteral("ins"), QStringLiteral("isp"), QStringLiteral("reg"),
        QStringLiteral("chm"), QStringLiteral("hlp"),
        // Windows shortcuts
        QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("website"),
        // Linux programs, installers and launchers
        QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("csh"),
        QStringLiteral("ksh"), QStringLiteral("tcsh"), QStringLiteral("fish"), QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("out"), QStringLiteral("elf"), QStringLiteral("desktop"),
        QStringLiteral("appimage"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("snap"),
        QStringLiteral("flatpak"), QStringLiteral("flatpakref"), QStringLiteral("flatpakrepo"),
        // Interpreted programs of any system
        QStringLiteral("py"), QStringLiteral("pyc"), QStringLiteral("pyo"), QStringLiteral("pyw"),
        QStringLiteral("pyz"), QStringLiteral("pl"), QStringLiteral("pm"), QStringLiteral("rb"),
        QStringLiteral("php"), QStringLiteral("lua"), QStringLiteral("tcl"), QStringLiteral("jar"),
        QStringLiteral("class"), QStringLiteral("jnlp"),
        // macOS programs and installers
        QStringLiteral("app"), QStringLiteral("command"), QStringLiteral("tool"), QStringLiteral("pkg"),
        QStringLiteral("mpkg"), QStringLiteral("workflow"),
    };
    // The function-local static is initialised once, and that initialisation is thread-safe under
    // the C++ rules, so every call returns the same set.
    return extensions;
}

// The characters dropped from the end of a name: dots, any character QChar::isSpace counts as a
// blank, and NUL.
bool isDroppedAtEnd(QChar c)
{
    return c == u'.' || c.isSpace() || c.unicode() == 0;
}

} // namespace

QString decidingExtension(const QString &fileName)
{
    QString name = fileName;
    // Trimming comes before the separator search, so "dir/x.exe. " becomes "dir/x.exe". A name
    // made only of dots and blanks ends empty and so gets no extension.
    while (!name.isEmpty() && isDroppedAtEnd(name.back()))
        name.chop(1);
    // Both separators are searched because either may appear. lastIndexOf gives -1 when a
    // separator is missing, so with neither present the result stays -1 and the whole name is
    // kept. For "a/b\\c.exe" the backslash wins.
    const qsizetype separator = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (separator >= 0)
        name = name.mid(separator + 1);
    // The dot is searched only after the path is cut, so a dot in a folder name does not count:
    // "v1.2/readme" yields no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    // "Report.PDF.Exe" gives "exe". A leading dot counts as well, so ".profile" gives "profile".
    return name.mid(dot + 1).toLower();
}

bool isPotentiallyDangerousFileName(const QString &fileName)
{
    const QString extension = decidingExtension(fileName);
    // A name without an extension is never flagged.
    return !extension.isEmpty() && dangerousExtensions().contains(extension);
}

} // namespace tarvio
