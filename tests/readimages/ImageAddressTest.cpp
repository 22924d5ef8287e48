// The web-bug test and the address helpers, as tables.

#include "read/images/ImageAddress.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// One input and the text expected for it, for the tables that map a string to a string.
struct TextCase
{
    const char *input;
    const char *expected;
};

// The table literals are UTF-8; the functions are tested through their QString arguments.
QString q(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(WebBugTypes, TheTwentyThreeImageTypes)
{
    // Worked number: 23 entries joined by 22 separators of two characters add 44 characters, so
    // the names themselves add up to 71.
    EXPECT_EQ(WebBugTypes().size(), 23);
    // Stored as one text of 115 bytes, entries separated by CR LF.
    EXPECT_EQ(WebBugTypes().join(QStringLiteral("\r\n")).size(), 115);
    // Matching ignores case, as "JPEG" and "Tiff" show; "jpeg2" and "svg" are not in the list.
    for (const char *type : {"gif", "JPEG", "Tiff", "idg", "emf"})
        EXPECT_TRUE(isImageFileType(q(type))) << type;
    for (const char *type : {"", "php", "jpeg2", "svg", "html"})
        EXPECT_FALSE(isImageFileType(q(type))) << type;
}

TEST(WebBug, AddressTable)
{
    const struct
    {
        const char *address;
        bool webBug;
    } cases[] = {
        {"http://host/bild.gif", false},
        {"http://host/Bild.JPEG", false},
        {"http://host/a.png", false},
        {"https://host/dir/x.TIFF", false},
        {"  http://host/a.gif \t", false},
        {"http://host/pixel", true},
        {"http://host/count.php", true},
        {"http://host/pixel.php", true},
        {"http://host/p?id=7", true},
        {"http://host/a.gif?x=1", true},       // the query hides the type
        {"http://host/bild.gif?id=7", true},
        {"http://host/bild.jpeg2", true},      // six characters after the dot: no type
        {"http://host/", true},
        {"http://host.gif/", true},
        {"", true},
        {"cid:logo1", false},
        {"CID:part1.0815@host", false},
        {"http://track/x.php?cid:1", true},    // "cid:" only counts at the start
        {"file:///home/u/pixel", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWebBug(q(c.address)), c.webBug) << c.address;
}

TEST(UrlHelpers, UrlBase)
{
    const TextCase cases[] = {
        {"http://host/dir/bild.gif?x=1", "http://host/dir/"},
        {"http://host", "http://host/"},
        {"http://host/", "http://host/"},
        {"http://host?x=/a/b", "http://host/"},
        {" http://host/a/b/c.gif ", "http://host/a/b/"},
        {"cid:logo1", "cid:logo1/"},
        {"bilder/a.gif", "bilder/"},
        {"/a.gif", "/a.gif/"}, // the first character does not count
        {"", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlBase(q(c.input)), q(c.expected)) << c.input;
}

TEST(UrlHelpers, UrlIsAbsolute)
{
    const struct
    {
        const char *address;
        bool absolute;
    } cases[] = {
        {"http://host/a.gif", true},
        {"https://host", true},
        {"file:///etc/passwd", true},
        {"mailto:a@b.de", true},
        {"MAILTO:a@b.de", true},
        {"seite.html", false},
        {"/seite.html", false},
        {"//host/a.gif", false},
        {"a/b://c", false},
        {"seite.html?next=http://host/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlIsAbsolute(q(c.address)), c.absolute) << c.address;
}

TEST(UrlHelpers, UrlCombine)
{
    const struct
    {
        const char *base;
        const char *address;
        const char *expected;
    } cases[] = {
        {"http://host/a/b/", "../c.gif", "http://host/a/c.gif"},
        {"http://host/a/", "/x.gif", "http://host/x.gif"},
        {"http://host/dir/", "seite.html", "http://host/dir/seite.html"},
        {"http://host/dir", "seite.html", "http://host/dir/seite.html"},
        {"http://host", "x.gif", "http://host/x.gif"},
        {"http://host", "/x.gif", "http://host/x.gif"},
        {"http://host/a/b/", "../../../../x.gif", "http://host/x.gif"}, // never above the host
        {"http://host/a/./b/", "./c.gif", "http://host/a/b/c.gif"},
        {"http://host/a/", "//cdn/x.gif", "http://cdn/x.gif"}, // the scheme of the base
        {" http://host/a/ ", " b.gif ", "http://host/a/b.gif"},
        {"file:///C:/dir/", "/x.gif", "file:///C:/x.gif"},
        {"dir/", "a.gif", "dir/a.gif"},
        {"", "a.gif", "/a.gif"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlCombine(q(c.base), q(c.address)), q(c.expected)) << c.base << " + " << c.address;
    // An address starting with "//" takes only the scheme of the base, and its ".." is resolved
    // against the new host, so "https" stays and "/../" vanishes.
    EXPECT_EQ(UrlCombine(QStringLiteral("https://host/a/"), QStringLiteral("//cdn/../x.gif")),
              QStringLiteral("https://cdn/x.gif"));
}

TEST(UrlHelpers, FileTypesAndNames)
{
    // FileExtOf returns what follows the last dot when it is one to five characters: "jpeg2" has
    // five and comes back, "jpeg22" has six and gives nothing; a query after the type or a dot at
    // the very end also gives nothing.
    const TextCase fileExtOf[] = {
        {"http://host/bild.gif", "gif"},
        {"http://host/bild.jpeg2", "jpeg2"},
        {"http://host/bild.jpeg22", ""},
        {"http://host/a.gif?x=1", ""},
        {"a.b", "b"},
        {"punkt.", ""},
        {"", ""},
    };
    for (const auto &c : fileExtOf)
        EXPECT_EQ(FileExtOf(q(c.input)), q(c.expected)) << c.input;

    // UrlFileExt drops the query first, so "a.gif?x=1" gives "gif", a dot inside the query is
    // ignored, and "pixel?x.gif" gives nothing.
    const TextCase urlFileExt[] = {
        {"http://host/a.gif?x=1", "gif"},
        {"http://host/bild.JPEG?a=b.c", "JPEG"},
        {"http://host/pixel?x.gif", ""},
    };
    for (const auto &c : urlFileExt)
        EXPECT_EQ(UrlFileExt(q(c.input)), q(c.expected)) << c.input;

    const TextCase urlFileName[] = {
        {"http://host/dir/bild.gif", "bild.gif"},
        {"http://host/dir/", ""},
        {"bild.gif", "bild.gif"},
    };
    for (const auto &c : urlFileName)
        EXPECT_EQ(UrlFileName(q(c.input)), q(c.expected)) << c.input;
    // A 300-character file name comes back cut to 255 characters.
    EXPECT_EQ(UrlFileName(QStringLiteral("http://host/") + QString(300, QLatin1Char('x'))).size(), 255);
}

TEST(UrlHelpers, OnlyHttpAndHttpsAreWebAddresses)
{
    for (const char *address : {"http://host/a.gif", "HTTPS://Host/a.gif", " http://127.0.0.1:8080/x "})
        EXPECT_TRUE(isWebAddress(q(address))) << address;
    for (const char *address : {"file:///etc/passwd", "ftp://host/a.gif", "/etc/passwd", "a.gif", "http:///a.gif",
                                "javascript:alert(1)", "data:image/png;base64,AAAA", "cid:x", ""})
        EXPECT_FALSE(isWebAddress(q(address))) << address;
}

} // namespace
