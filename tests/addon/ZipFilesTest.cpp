// Attachments packed into one ZIP file: the archive read back entry by entry, the names
// given to equal base names, and the refusals that leave nothing behind.
#include "AddOnTestSupport.h"

#include "addon/CoreAddOnServices.h"
#include "addon/ZipFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using namespace tarvio;

namespace {

// One archive entry as read back: its name, its uncompressed bytes and the libzip compression
// method. The method stays -1 until it is set from the entry's stat, and equality compares all
// three members.
struct Entry
{
    QString name;
    QByteArray bytes;
    int method = -1;
    bool operator==(const Entry &other) const = default;
};

// Lets gtest print an Entry in failure messages, found by argument-dependent lookup in this
// namespace. Only the byte count is printed, not the bytes.
void PrintTo(const Entry &entry, std::ostream *out)
{
    *out << entry.name.toStdString() << " (" << entry.bytes.size() << " bytes, method " << entry.method << ")";
}

// The entries of the archive in their order, read with their checksums verified; empty
// when the archive cannot be opened or an entry cannot be read.
QList<Entry> readArchive(const QString &path)
{
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a malformed directory
    // fails here instead of yielding odd entries.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return {};
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_file_t *file = nullptr;
        // Any entry that cannot be stat'ed or opened empties the whole result. A test expecting N
        // entries then fails on the size rather than on a partial list.
        if (zip_stat_index(zip, i, 0, &st) != 0 || !(file = zip_fopen_index(zip, i, 0))) {
            zip_discard(zip);
            return {};
        }
        Entry entry;
        // With ZIP_FL_ENC_STRICT, a name without the UTF-8 flag is read as CP437. "Grüße.txt"
        // therefore only comes back intact when the archive marks its names as UTF-8.
        entry.name = QString::fromUtf8(zip_get_name(zip, i, ZIP_FL_ENC_STRICT));
        entry.method = st.comp_method;
        // st.size is the uncompressed size, so the buffer takes the whole entry in one read.
        entry.bytes.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t read = zip_fread(file, entry.bytes.data(), st.size);
        // One more read reaches the end, where the checksum is compared.
        char tail = 0;
        // The extra read must return 0; a checksum mismatch shows as -1 and surplus data as 1.
        const zip_int64_t more = zip_fread(file, &tail, 1);
        zip_fclose(file);
        // A short first read or a non-zero second read rejects the archive as a whole.
        if (read != static_cast<zip_int64_t>(st.size) || more != 0) {
            zip_discard(zip);
            return {};
        }
        entries << entry;
    }
    zip_discard(zip);
    return entries;
}

// Each test works in its own temporary folder, which is removed with the fixture. SetUp stops the
// test when that folder could not be made.
class ZipFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Writes the bytes under the test folder, creating parent folders, and returns the full path.
    // A failed open is recorded but the test goes on. The file is closed when f leaves scope, so
    // the bytes are on disk before zipFiles reads them.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
        return file;
    }

    // Everything in the folder, hidden names included, so that a left-over is seen.
    QStringList listing() const
    {
        // Sorted by name, so the result can be compared with a fixed list in one step.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    QTemporaryDir dir;
};

// 64 rounds of every value from 0 to 255 make 16384 bytes, including NUL and high bytes, to show
// that nothing is translated on the way in.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int round = 0; round < 64; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.append(static_cast<char>(value));
    }
    return bytes;
}

} // namespace

TEST_F(ZipFilesTest, EntriesReadBackWithTheirNamesAndBytes)
{
    // 32 bytes times 50 is 1600 bytes. The CRLF line ends are kept to show that no line-end
    // conversion happens.
    const QByteArray text = QByteArray("Sehr geehrte Damen und Herren,\r\n").repeated(50);
    const QByteArray binary = allByteValues();
    const QByteArray umlauts = QStringLiteral("Grüße aus Köln\n").toUtf8();
    // Two files sit in subfolders and two at the top. Only base names enter the archive, in the
    // order given, and the empty file still becomes an entry.
    const QStringList files = {
        write(QStringLiteral("Briefe/Anschreiben.txt"), text),
        write(QStringLiteral("Bilder/alle-bytes.bin"), binary),
        write(QStringLiteral("Grüße.txt"), umlauts),
        write(QStringLiteral("leer.dat"), QByteArray()),
    };
    const QString archive = path(QStringLiteral("Tarvio-Anhang.zip"));

    // With the mask at 0, any mode narrower than the default must come from zipFiles itself. The
    // mask is restored straight after so that later code sees the usual one.
    const mode_t previous = ::umask(0);
    const QString error = zipFiles(archive, files);
    ::umask(previous);
    // An empty error text means success.
    ASSERT_EQ(error, QString());

    const QList<Entry> entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0], (Entry{QStringLiteral("Anschreiben.txt"), text, ZIP_CM_DEFLATE}));
    EXPECT_EQ(entries[1], (Entry{QStringLiteral("alle-bytes.bin"), binary, ZIP_CM_DEFLATE}));
    EXPECT_EQ(entries[2], (Entry{QStringLiteral("Grüße.txt"), umlauts, ZIP_CM_DEFLATE}));
    // The empty entry's method is not compared, only its name and its empty content.
    EXPECT_EQ(entries[3].name, QStringLiteral("leer.dat"));
    EXPECT_TRUE(entries[3].bytes.isEmpty());
    // Deflate really packed the repeated text.
    EXPECT_LT(QFileInfo(archive).size(), text.size() + binary.size());

    // Owner-only even with a permissive umask, and no work files left beside it.
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Hidden names are listed too, so a dot-named file left over from writing would show up here.
    EXPECT_EQ(listing(), (QStringList{"Bilder", "Briefe", "Grüße.txt", "Tarvio-Anhang.zip", "leer.dat"}));
}

// An entry clashes when its base name equals an earlier one under any letter case. It then gets "
// (n)" before the last extension only, counting from 1 and skipping numbers already used. A
// leading dot does not start an extension, and "%2" in a name comes through literally.
TEST_F(ZipFilesTest, EqualBaseNamesGetANumberBeforeTheExtension)
{
    struct Case
    {
        const char *what;
        QStringList files; // relative to the test folder
        QStringList names; // the entries, in the order of files
    } cases[] = {
        {"three equal names",
         {"a/bericht.pdf", "b/bericht.pdf", "c/bericht.pdf"},
         {"bericht.pdf", "bericht (1).pdf", "bericht (2).pdf"}},
        {"no extension", {"a/README", "b/README"}, {"README", "README (1)"}},
        {"leading dot is no extension", {"a/.profile", "b/.profile"}, {".profile", ".profile (1)"}},
        {"only the last extension", {"a/archiv.tar.gz", "b/archiv.tar.gz"}, {"archiv.tar.gz", "archiv.tar (1).gz"}},
        {"a generated name is taken by a file",
         {"a/bericht (1).pdf", "b/bericht.pdf", "c/bericht.pdf"},
         {"bericht (1).pdf", "bericht.pdf", "bericht (2).pdf"}},
        {"letter case does not make names different", {"a/Bild.JPG", "b/bild.jpg"}, {"Bild.JPG", "bild (1).jpg"}},
        {"percent signs in the name", {"a/Rabatt %2.txt", "b/Rabatt %2.txt"}, {"Rabatt %2.txt", "Rabatt %2 (1).txt"}},
        {"the same file twice", {"a/notiz.txt", "a/notiz.txt"}, {"notiz.txt", "notiz (1).txt"}},
        {"different names stay as they are", {"a/eins.txt", "b/zwei.txt"}, {"eins.txt", "zwei.txt"}},
    };
    // Each case gets its own subfolder "fallN", so cases share neither input files nor archive.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QStringLiteral("fall%1/").arg(++round);
        QStringList files;
        for (const QString &file : c.files)
            files << write(folder + file, (folder + file).toUtf8());
        const QString archive = path(folder + QStringLiteral("Anhang.zip"));
        ASSERT_EQ(zipFiles(archive, files), QString());

        const QList<Entry> entries = readArchive(archive);
        ASSERT_EQ(entries.size(), c.names.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.names[i]);
            EXPECT_EQ(entries[i].bytes, (folder + c.files[i]).toUtf8()) << "entry " << i;
        }
    }
}

// Every refusal must return a non-empty text, must name the offending path where the table gives
// one, and must leave the folder listing exactly as it was.
TEST_F(ZipFilesTest, RefusalsNameTheCauseAndLeaveNoArchive)
{
    const QString present = write(QStringLiteral("vorhanden.txt"), "Text");
    write(QStringLiteral("keinOrdner"), "eine Datei");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Ordner")));
    const QString existing = write(QStringLiteral("alt.zip"), "older archive");
    // verweis.zip is a symbolic link to a path that does not exist. Writing through it would
    // create "nirgends" and change the listing.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nirgends")), path(QStringLiteral("verweis.zip"))));
    // The snapshot is taken after all setup and compared after each case, whatever point the
    // refusal comes at.
    const QStringList before = listing();

    struct Case
    {
        const char *what;
        QString archive;
        QStringList files;
        QString named; // the path the error text must name; empty: any text
    } cases[] = {
        {"missing input", path("neu.zip"), {present, path("fehlt.txt")}, path("fehlt.txt")},
        {"a folder as input", path("neu.zip"), {path("Ordner"), present}, path("Ordner")},
        {"an empty list", path("neu.zip"), {}, QString()},
        {"archive folder missing", path("gibtsnicht/neu.zip"), {present}, path("gibtsnicht/neu.zip")},
        {"archive folder is a file", path("keinOrdner/neu.zip"), {present}, path("keinOrdner/neu.zip")},
        {"archive exists", existing, {present}, existing},
        {"archive name is a dangling link", path("verweis.zip"), {present}, path("verweis.zip")},
        {"no archive name", QString(), {present}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = zipFiles(c.archive, c.files);
        EXPECT_FALSE(error.isEmpty());
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        }
        EXPECT_EQ(listing(), before);
    }
    // The older archive keeps its content and the link stays a link, so a refusal to overwrite
    // leaves the target untouched.
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("older archive"));
    EXPECT_TRUE(QFileInfo(path("verweis.zip")).isSymLink());
}

TEST_F(ZipFilesTest, RefusesWhatTheUserMayNotReadOrWrite)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file modes do not bind the super-user";
    const QString present = write(QStringLiteral("vorhanden.txt"), "Text");
    const QString secret = write(QStringLiteral("geheim.txt"), "Text");
    // With empty permissions, nobody but the super-user may read geheim.txt, not even its owner.
    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::Permissions{}));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("schreibgeschützt")));
    const QString locked = path(QStringLiteral("schreibgeschützt"));
    // Read and search only: the folder can be listed, but no file can be created in it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));

    QString error = zipFiles(path(QStringLiteral("neu.zip")), {present, secret});
    EXPECT_TRUE(error.contains(secret)) << error.toStdString();
    // An unreadable input leaves no archive behind, even though the first input was readable.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("neu.zip"))));

    error = zipFiles(locked + QStringLiteral("/neu.zip"), {present});
    EXPECT_TRUE(error.contains(locked + QStringLiteral("/neu.zip"))) << error.toStdString();
    // Nothing, not even a hidden work file, may remain in the locked folder.
    EXPECT_TRUE(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Write permission is given back so that QTemporaryDir can remove the folder afterwards.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The add-on service wraps zipFiles. Success becomes Done; a refusal becomes Failed, with
// zipFiles' text as the error. The second call fails because the archive from the first call now
// exists.
TEST_F(ZipFilesTest, ServiceAnswersDoneOrFailedWithTheText)
{
    CoreAddOnServices services;
    const QString present = write(QStringLiteral("vorhanden.txt"), "Text");

    const AddOnResult<> done = services.ZipFiles(path(QStringLiteral("Anhang.zip")), {present});
    EXPECT_EQ(done.status(), AddOnStatus::Done);
    EXPECT_EQ(readArchive(path(QStringLiteral("Anhang.zip"))).size(), 1);

    const AddOnResult<> failed = services.ZipFiles(path(QStringLiteral("Anhang.zip")), {present});
    EXPECT_EQ(failed.status(), AddOnStatus::Failed);
    EXPECT_TRUE(failed.error().contains(path(QStringLiteral("Anhang.zip")))) << failed.error().toStdString();
}
