// The file manager's operations: copy, move, rename, delete into the trash; the question
// before a file is replaced; the refusal of anything outside the allowed folders.

#include "ReadSaveTestSupport.h"

#include "read/save/ShellFileOperation.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

using Answer = Interaction::Answer;

// Fixture that builds a tree with files under "inside" and one under "outside", allows only
// "inside", and points HOME and XDG_DATA_HOME into the tree so that deletes land in a trash inside
// it. TearDown puts both variables back.
class ShellFileOperationTest : public TreeTest
{
protected:
    void SetUp() override
    {
        // Stops before any file is written if the temporary tree could not be made, since every
        // path below depends on it.
        ASSERT_TRUE(root.isValid());
        writeFile(path("inside/a.txt"), "A");
        writeFile(path("inside/b.txt"), "B");
        writeFile(path("inside/sub/c.txt"), "C");
        writeFile(path("outside/geheim.txt"), "geheim");
        // Only "inside" is allowed. outside/geheim.txt is the file that every refusal case checks
        // stays unchanged.
        allowed = {path("inside")};
        // The desktop's trash of these tests lies in their tree: home and data folder are
        // there, on the same file system as the files, so they go into the home trash.
        m_oldHome = qgetenv("HOME");
        // qgetenv gives a null QByteArray for an unset variable, so TearDown can tell "was unset"
        // apart from "was empty".
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // Only the home folder is created. The xdg folder is left missing, which
        // DeleteMovesIntoTheDesktopsTrash asserts before it deletes.
        QDir().mkpath(path("home"));
        qputenv("HOME", QFile::encodeName(path("home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("xdg")));
    }
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        // A null saved value means the variable was not set before the test, so it is removed
        // rather than set to an empty string.
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // The folder list passed to each call. NothingIsDoneOutsideTheAllowedFolders also tries an
    // empty list, which must refuse everything.
    QStringList allowed;

private:
    QByteArray m_oldHome;
    QByteArray m_oldDataHome;
};

// These titles are also what ExistingTargetIsReplacedOnlyAfterYes expects as the question title
// for each operation.
TEST_F(ShellFileOperationTest, ProgressTitles)
{
    EXPECT_EQ(shellOperationTitle(ShellOperation::Move), QStringLiteral("Dateien verschieben"));
    EXPECT_EQ(shellOperationTitle(ShellOperation::Copy), QStringLiteral("Dateien kopieren"));
    EXPECT_EQ(shellOperationTitle(ShellOperation::Delete), QStringLiteral("Dateien löschen"));
    EXPECT_EQ(shellOperationTitle(ShellOperation::Rename), QStringLiteral("Dateien umbenennen"));
}

TEST_F(ShellFileOperationTest, CopyIntoAFolderOrToANewName)
{
    // The target is an existing folder, so the file keeps its name inside it, and done lists that
    // new path. The errors are joined only to explain a failure.
    ShellOperationResult r = ShellFileOperation(path("inside/a.txt"), path("inside/sub"), ShellOperation::Copy, allowed);
    EXPECT_TRUE(r.ok()) << r.errors.join(u'\n').toStdString();
    EXPECT_EQ(r.done, QStringList{path("inside/sub/a.txt")});
    EXPECT_EQ(fileBytes(path("inside/sub/a.txt")), "A");
    EXPECT_EQ(fileBytes(path("inside/a.txt")), "A") << "the source stays";

    // The target does not exist as a folder, so it is taken as the new file name.
    r = ShellFileOperation(path("inside/b.txt"), path("inside/sub/kopie.txt"), ShellOperation::Copy, allowed);
    EXPECT_EQ(r.done, QStringList{path("inside/sub/kopie.txt")});
    EXPECT_EQ(fileBytes(path("inside/sub/kopie.txt")), "B");

    // Several files go into the target folder, which is created.
    r = ShellFileOperation({path("inside/a.txt"), path("inside/b.txt")}, path("inside/neu/tief"), ShellOperation::Copy,
                           allowed);
    EXPECT_TRUE(r.ok());
    // Both missing levels, neu and tief, are created, and each source keeps its name inside them.
    EXPECT_EQ(treeOf(path("inside/neu/tief")), QStringList({"a.txt", "b.txt"}));
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(ShellFileOperationTest, ExistingTargetIsReplacedOnlyAfterYes)
{
    writeFile(path("inside/sub/a.txt"), "alt");
    // Two answers times two operations give four runs. The No runs come first, so in the Yes runs
    // the target already exists from an earlier run.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        for (const ShellOperation op : {ShellOperation::Copy, ShellOperation::Move}) {
            SCOPED_TRACE(shellOperationTitle(op).toStdString() + (answer == Answer::Yes ? " yes" : " no"));
            // The source is rewritten on every run, because a confirmed Move removes it.
            writeFile(path("inside/a.txt"), "neu");
            // Only the No runs need "alt" back in the target. In the Yes runs the target exists
            // anyway (holding "neu" after the Yes copy), and that is all the question needs.
            if (answer == Answer::No)
                writeFile(path("inside/sub/a.txt"), "alt");
            ui.shown.clear();
            // One queued answer per run. The size check after the call proves the question came
            // exactly once.
            ui.answers = {answer};

            const ShellOperationResult r = ShellFileOperation(path("inside/a.txt"), path("inside/sub"), op, allowed);

            ASSERT_EQ(ui.shown.size(), 1);
            EXPECT_EQ(ui.shown[0].title, shellOperationTitle(op));
            EXPECT_EQ(ui.shown[0].text, QStringLiteral("a.txt ist vorhanden.\r\n\r\nSoll die Datei überschrieben werden?"));
            EXPECT_EQ(fileBytes(path("inside/sub/a.txt")), answer == Answer::Yes ? "neu" : "alt");
            // A refused replace marks the result aborted, not failed: errors stay empty for both
            // answers.
            EXPECT_EQ(r.anyAborted, answer == Answer::No);
            EXPECT_TRUE(r.errors.isEmpty());
            // Only a confirmed move removes the source. A copy, and a move answered No, keep it.
            const bool sourceGone = op == ShellOperation::Move && answer == Answer::Yes;
            EXPECT_EQ(QFileInfo::exists(path("inside/a.txt")), !sourceGone);
        }
    }
}

TEST_F(ShellFileOperationTest, MoveAndRename)
{
    // The trailing slash makes the target a folder, so a.txt ends up as sub/a.txt.
    ShellOperationResult r = ShellFileOperation(path("inside/a.txt"), path("inside/sub/"), ShellOperation::Move, allowed);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.done, QStringList{path("inside/sub/a.txt")});
    EXPECT_FALSE(QFileInfo::exists(path("inside/a.txt")));
    EXPECT_EQ(fileBytes(path("inside/sub/a.txt")), "A");

    // A folder moves as a whole.
    r = ShellFileOperation(path("inside/sub"), path("inside/verschoben"), ShellOperation::Move, allowed);
    // The folder moves with its contents: c.txt from the start and a.txt moved in just before.
    EXPECT_TRUE(r.ok()) << r.errors.join(u'\n').toStdString();
    EXPECT_EQ(treeOf(path("inside/verschoben")), QStringList({"a.txt", "c.txt"}));

    // A new name alone stays in the same folder; an existing name is not taken.
    r = ShellFileOperation(path("inside/b.txt"), QStringLiteral("umbenannt.txt"), ShellOperation::Rename, allowed);
    EXPECT_TRUE(r.ok());
    // A bare name given to Rename is resolved against the source's own folder, so b.txt becomes
    // inside/umbenannt.txt.
    EXPECT_EQ(fileBytes(path("inside/umbenannt.txt")), "B");
    writeFile(path("inside/d.txt"), "D");
    // Unlike Copy and Move, renaming onto an existing name asks nothing. It gives one error and
    // leaves both files as they were.
    r = ShellFileOperation(path("inside/d.txt"), path("inside/umbenannt.txt"), ShellOperation::Rename, allowed);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_EQ(fileBytes(path("inside/umbenannt.txt")), "B");
    EXPECT_EQ(fileBytes(path("inside/d.txt")), "D");
    EXPECT_TRUE(ui.shown.isEmpty()) << "errors are returned, not shown";
}

TEST_F(ShellFileOperationTest, DeleteMovesIntoTheDesktopsTrash)
{
    // The data folder does not exist yet: the trash is made there, not below the current
    // directory.
    ASSERT_FALSE(QFileInfo::exists(path("xdg")));
    // Delete takes no target, so an empty string is passed.
    const ShellOperationResult r =
        ShellFileOperation({path("inside/a.txt"), path("inside/sub")}, QString(), ShellOperation::Delete, allowed);

    EXPECT_TRUE(r.ok()) << r.errors.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("inside/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("inside/sub")));
    // done holds one trash path per source, in input order. That is why done[1] is the folder and
    // c.txt can be read below it.
    ASSERT_EQ(r.done.size(), 2);
    EXPECT_EQ(fileBytes(r.done[0]), "A") << "it can be taken back out of the trash";
    EXPECT_EQ(fileBytes(r.done[1] + "/c.txt"), "C");
    // The trash is under XDG_DATA_HOME, which SetUp pointed at the xdg folder, and it was created
    // by the delete itself.
    EXPECT_TRUE(r.done[0].startsWith(path("xdg/Trash/files/"))) << r.done[0].toStdString();
}

TEST_F(ShellFileOperationTest, NothingIsDoneOutsideTheAllowedFolders)
{
    // Three links: one to a file outside, one to the outside folder, and (next line) one to
    // outside/neu.txt, which does not exist.
    QFile::link(path("outside/geheim.txt"), path("inside/link-auf-geheim"));
    QFile::link(path("outside"), path("inside/link-nach-draussen"));
    // The link dangles, so writing through it would create outside/neu.txt. Only a check of the
    // link's resolved location can refuse it.
    QFile::link(path("outside/neu.txt"), path("inside/haengender-link"));
    struct Case
    {
        const char *what;
        QStringList paths;
        QString target;
        ShellOperation op;
    };
    // Every case must be refused as a whole. Even in "one of several from outside" the allowed
    // a.txt is not copied.
    const QList<Case> cases = {
        {"copy from outside", {path("outside/geheim.txt")}, path("inside"), ShellOperation::Copy},
        {"copy to outside", {path("inside/a.txt")}, path("outside"), ShellOperation::Copy},
        {"\"..\" leads out", {path("inside/a.txt")}, path("inside/sub/../../outside/a.txt"), ShellOperation::Copy},
        {"one of several from outside", {path("inside/a.txt"), path("outside/geheim.txt")}, path("inside/sub"),
         ShellOperation::Copy},
        {"copy reads through a link to outside", {path("inside/link-auf-geheim")}, path("inside/sub"),
         ShellOperation::Copy},
        {"target folder is a link to outside", {path("inside/a.txt")}, path("inside/link-nach-draussen"),
         ShellOperation::Copy},
        {"target below a link to outside", {path("inside/a.txt")}, path("inside/link-nach-draussen/neu/a.txt"),
         ShellOperation::Copy},
        {"a dangling link as target writes outside", {path("inside/a.txt")}, path("inside/haengender-link"),
         ShellOperation::Copy},
        {"move out", {path("inside/a.txt")}, path("outside/"), ShellOperation::Move},
        {"move in from outside", {path("outside/geheim.txt")}, path("inside/"), ShellOperation::Move},
        {"rename out", {path("inside/a.txt")}, path("outside/a.txt"), ShellOperation::Rename},
        {"delete outside", {path("outside/geheim.txt")}, QString(), ShellOperation::Delete},
        {"delete through a linked folder", {path("inside/link-nach-draussen/geheim.txt")}, QString(),
         ShellOperation::Delete},
    };
    const QStringList insideBefore = treeOf(path("inside"));
    const QStringList outsideBefore = treeOf(path("outside"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui.answers = {Answer::Yes};
        // Replacing is pre-approved with SaveAnswer::Yes and a Yes is queued, so only the folder
        // check can stop these calls.
        const ShellOperationResult r = ShellFileOperation(c.paths, c.target, c.op, allowed, SaveAnswer::Yes);
        EXPECT_TRUE(r.refused);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.done.isEmpty());
        // Both trees are compared after each case, so a partial write shows up under that case's
        // trace.
        EXPECT_EQ(treeOf(path("inside")), insideBefore);
        EXPECT_EQ(treeOf(path("outside")), outsideBefore);
        EXPECT_EQ(fileBytes(path("outside/geheim.txt")), "geheim");
    }
    EXPECT_TRUE(ui.shown.isEmpty());

    const ShellOperationResult none = ShellFileOperation(path("inside/a.txt"), path("inside/sub"), ShellOperation::Copy, {});
    // With an empty allowed list even a copy that stays inside "inside" is refused.
    EXPECT_TRUE(none.refused) << "no allowed folder: nothing is allowed";

    // A link inside that stays inside is fine: the link itself is moved.
    QFile::link(path("inside/b.txt"), path("inside/link-auf-b"));
    // The link both lies and points inside "inside", so it is allowed. The move carries the link
    // itself, which the isSymLink check confirms.
    const ShellOperationResult inside =
        ShellFileOperation(path("inside/link-auf-b"), path("inside/sub/"), ShellOperation::Move, allowed);
    EXPECT_TRUE(inside.ok()) << inside.errors.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(path("inside/sub/link-auf-b")).isSymLink());
}

TEST_F(ShellFileOperationTest, ErrorsOfSinglePathsLeaveTheOthersDone)
{
    // Each path is handled on its own. The missing file and the folder (Copy does not take
    // folders) give one error each, in input order, while a.txt is still copied into the newly
    // made ziel.
    const ShellOperationResult r = ShellFileOperation({path("inside/fehlt.txt"), path("inside/a.txt"), path("inside/sub")},
                                                      path("inside/ziel/"), ShellOperation::Copy, allowed);
    EXPECT_EQ(r.done, QStringList{path("inside/ziel/a.txt")});
    ASSERT_EQ(r.errors.size(), 2) << "a missing file, and a folder is not copied";
    EXPECT_TRUE(r.errors[0].contains(path("inside/fehlt.txt")));
    EXPECT_TRUE(r.errors[1].contains(path("inside/sub")));

    // Copying a.txt into its own folder resolves to the same path. It gives one error and the
    // content stays "A".
    const ShellOperationResult same = ShellFileOperation(path("inside/a.txt"), path("inside"), ShellOperation::Copy, allowed);
    EXPECT_EQ(same.errors.size(), 1) << "a file is not copied onto itself";
    EXPECT_EQ(fileBytes(path("inside/a.txt")), "A");
}

} // namespace
