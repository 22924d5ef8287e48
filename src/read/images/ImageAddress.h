#pragma once
// The addresses an HTML message names: the parts of an address (its folder, file name and
// type), joining a relative address to a base, and the web-bug test - an image address
// that does not end in an image file type is taken for a tracking pixel. Pure text
// functions, QtCore only.

#include <QString>
#include <QStringList>

namespace tarvio {

// The image file types: GIF, JPG, JPEG, TIF, TIFF, BMP, ICO, CUR, PNG, PCX, CGM, WMF, DRW,
// CDR, CMX, WPG, PCD, PSP, TGA, PSD, ART, EMF, IDG.
const QStringList &WebBugTypes();
// Whether type (without the dot) is one of WebBugTypes, compared without regard to case.
bool isImageFileType(const QString &type);

// The web-bug test of an address (the caller asks it only while "WebBugs Ignore" is on):
// false for an address that begins with "cid:" (a part of the message); otherwise true
// when FileExtOf(address) is empty or not an image file type. The type is looked for in
// the last six characters, query included, so "http://host/a.gif?x=1" and
// "http://host/p?id=7" are web bugs, and so is "http://host/pixel.php".
bool IsWebBug(const QString &address);

// The folder part of an address: trimmed (characters up to the blank), cut before its
// first "?", up to and including its last "/" after the first "//" (after the first
// character when there is no "//"); without such a "/" the text followed by "/".
// "http://host/dir/bild.gif?x=1" gives "http://host/dir/", "http://host" "http://host/".
QString UrlBase(const QString &address);

// True when "://" stands before the first "/" of the address (cut before its first "?"),
// or when its lower-case form contains "mailto:".
bool UrlIsAbsolute(const QString &address);

// The address joined to base: an address that begins with "/" replaces the path of the
// base, any other is appended to the base's folder; "/../" removes the segment before it
// (never the host), "/./" is dropped. An address that begins with "//" keeps the base's
// scheme ("http://host/a/" and "//cdn/x.gif" give "http://cdn/x.gif").
QString UrlCombine(const QString &base, const QString &address);

// The type of the address's file: FileExtOf of the address cut before its first "?".
QString UrlFileExt(const QString &address);

// The characters after the last "." among the last six characters of text; empty when
// there is none.
QString FileExtOf(const QString &text);

// The text after the last "/" (at most 255 characters); the whole address when it has no
// "/".
QString UrlFileName(const QString &address);

// The address with every character up to the blank removed from both ends.
QString trimAddress(const QString &address);

// True for an absolute http or https address with a host: the only addresses from which
// an image is ever downloaded and the only links given to the browser.
bool isWebAddress(const QString &address);

} // namespace tarvio
