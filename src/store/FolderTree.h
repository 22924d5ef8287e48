#pragma once
// The user's folders as a tree: one TFolderNode per folder with its TOrdnerData, the eight
// standard folders at fixed positions and their references, finding folders, names and
// moving a subtree. Plain model code; the main window shows it through a view model.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarvio {

// The data of one folder.
struct TOrdnerData
{
    QString FileName;                                  // mail file base name (no directory, no extension)
    QString Name;                                      // display name without counter
    QDateTime Created = QDateTime::currentDateTime();  // not stored
    QDateTime Changed = QDateTime::currentDateTime();
    int ReadCount = 0;                                 // messages read, answered or forwarded
    int MessageCount = 0;
    bool Encrypted = false;
    bool Expanded = true;
    QString FolderPassword;                            // entered while the program runs; never stored
    QByteArray FolderKey;                              // the bytes the password was keyed with (run only)
    quint8 Reserved = 0;

    int unreadCount() const { return MessageCount - ReadCount; }
    // Forgets the password and its key.
    void forgetPassword();
};

// Image indexes of the folder tree.
namespace FolderImage {
inline constexpr int UserClosed = 15;
inline constexpr int UserSelected = 9;
inline constexpr int Encrypted = 8;
inline constexpr int ChooserUser = 7;
} // namespace FolderImage

// One of the eight standard folders.
struct TNodesRec
{
    int imageIndex;
    int selectedIndex;
    const char16_t *displayName;
    const char16_t *fileBaseName;
};
inline constexpr int kStandardFolderCount = 8;
extern const TNodesRec kStandardFolders[kStandardFolderCount];
// The file base name a folder name or stored file name stands for: one safe path
// component, the same when applied again.
QString folderFileComponent(const QString &name);

// True when baseName is the file base name of one of the standard folders (exact).
bool isStandardFileBaseName(const QString &baseName);

class TFolderNode
{
public:
    QString Caption;
    int ImageIndex = -1;
    int SelectedIndex = -1;
    int StateIndex = -1;
    int OverlayIndex = -1;
    bool Expanded = false;
    bool Focused = false;
    bool Selected = false;
    bool Bold = false;
    TOrdnerData Data;

    TFolderNode *parent() const { return m_parent; }
    int level() const;
    int childCount() const { return static_cast<int>(m_children.size()); }
    TFolderNode *child(int index) const { return m_children.at(static_cast<size_t>(index)).get(); }
    int indexInParent() const;
    // True when this node is node or one of node's ancestors.
    bool isSelfOrAncestorOf(const TFolderNode *node) const;
    // Shown in the tree: every ancestor is expanded.
    bool isVisible() const;
    // The next sibling or null.
    TFolderNode *nextSibling() const;

private:
    friend class TFolderTree;
    TFolderNode *m_parent = nullptr;
    std::vector<std::unique_ptr<TFolderNode>> m_children;
};

class TFolderTree
{
public:
    TFolderTree() = default;
    TFolderTree(const TFolderTree &) = delete;
    TFolderTree &operator=(const TFolderTree &) = delete;

    // --- structure
    void clear();
    bool isEmpty() const { return m_roots.empty(); }
    int topLevelCount() const { return static_cast<int>(m_roots.size()); }
    TFolderNode *topLevel(int index) const { return m_roots.at(static_cast<size_t>(index)).get(); }
    // A new node: a child of parent (a top-level node for null), as its first or last child.
    TFolderNode *addChild(TFolderNode *parent, bool asFirst = false);
    // Removes node with its subtree; references to removed nodes are cleared.
    void remove(TFolderNode *node);
    // All nodes in pre-order (a node, its subtree, then its next sibling).
    QList<TFolderNode *> preorder() const;
    // The node whose data data is; null when it is none of the tree's.
    TFolderNode *nodeOf(const TOrdnerData *data) const;
    // The nodes in pre-order from first on to the end of the tree.
    QList<TFolderNode *> preorderFrom(const TFolderNode *first) const;
    // The node at position (pre-order, 0-based) or null.
    TFolderNode *nodeAt(int position) const;
    int count() const;
    int positionOf(const TFolderNode *node) const;
    // Sorts the children of parent (the top level for null) by caption, without regard to
    // case.
    void sortChildren(TFolderNode *parent, bool descending = false);
    void expandAll();

    // --- the standard folders
    TFolderNode *RootFolder = nullptr;
    TFolderNode *InboxFolder = nullptr;
    TFolderNode *OutboxFolder = nullptr;
    TFolderNode *SentFolder = nullptr;
    TFolderNode *TrashFolder = nullptr;
    TFolderNode *DraftsFolder = nullptr;
    TFolderNode *NotesFolder = nullptr;
    TFolderNode *UserFoldersRoot = nullptr;
    // The temporary folder of search results, when the search has one.
    TFolderNode *SearchResultFolder = nullptr;

    // Clears the references and sets them for the nodes at positions 0-7 whose Name equals
    // the standard display name of that position (without regard to case).
    void IdentifyStandardFolders();
    // True when node is one of the eight standard folders.
    bool isStandardFolder(const TFolderNode *node) const;
    // The message list of the outbox, the sent-mail and the drafts folder shows the
    // recipients before the sender; every other list the sender first.
    bool listsRecipientsFirst(const TFolderNode *node) const;
    // Sets the images of the standard positions and of the user folders.
    void applyStandardImages();

    // The selected node (the parent of a new folder).
    TFolderNode *Selected = nullptr;
    void select(TFolderNode *node);

    // --- finding
    // The first node in pre-order whose FileName equals fileName; its ancestors are expanded.
    TFolderNode *FindFolderByFileName(const QString &fileName);
    // The first node whose Name equals name.
    TFolderNode *FindFolderByName(const QString &name) const;
    // The first node whose FileName equals fileName without regard to case.
    TFolderNode *findByFileNameIgnoringCase(const QString &fileName) const;

    // True when (with includingSelf) node's caption, or the caption of a sibling or of a
    // child of node, equals name without regard to case. FolderNameExists compares Name.
    static bool NameExists(const TFolderNode *node, const QString &name, bool includingSelf);
    static bool FolderNameExists(const TFolderNode *node, const QString &name, bool includingSelf);

    // --- moving
    enum class MoveCheck {
        Allowed,
        StandardTarget,     // a target of level 0 or 1 other than the user folders' root
        StandardFolder,     // the moved folder is one of the standard folders
        SameFolder,         // the target is the folder itself or its parent
        IntoOwnSubtree,     // the target lies inside the moved subtree
        NameExists,         // the target has a child of the same Name
    };
    MoveCheck checkMove(const TFolderNode *node, const TFolderNode *target) const;
    // The message for a refused move.
    static QString moveCheckText(MoveCheck check);
    // Moves node with its subtree to be the last child of target (nodes and their data move
    // as they are). Refuses what checkMove refuses and returns the check.
    MoveCheck MoveFolder(TFolderNode *node, TFolderNode *target);

    // --- captions
    // Sets or clears the bold state of node's caption.
    static void SetFolderBold(TFolderNode *node, bool bold);
    // The caption of node after its counters changed: Name, or with "Mark Nodes" and unread
    // messages Name + "(" + unread + ")" drawn bold; the notes folder never shows a count.
    void updateCaption(TFolderNode *node, bool markNodes) const;

private:
    std::vector<std::unique_ptr<TFolderNode>> &siblingsOf(TFolderNode *parent);
    void clearReferencesInside(const TFolderNode *node);

    std::vector<std::unique_ptr<TFolderNode>> m_roots;
};

} // namespace tarvio
