/*
 * Implements the folder tree model. Nodes own their children through unique_ptr and the tree owns
 * the top-level nodes in m_roots, while the standard-folder references and Selected are raw
 * pointers into that ownership. Nearly every lookup walks preorder(), which builds a fresh flat
 * list on each call, so positions are pre-order indexes and each query costs a full walk. Standard
 * folders are recognised only by pre-order position 0-7 plus their name. remove nulls any
 * reference inside the removed subtree, and MoveFolder hands over ownership without destroying
 * nodes.
 */
#include "store/FolderTree.h"

#include "platform/SafePath.h"

#include <QCoreApplication>

#include <algorithm>

namespace tarvio {

// The array index is the pre-order position of each standard folder; IdentifyStandardFolders and
// applyStandardImages both index this table by position, so the order of entries matters.
const TNodesRec kStandardFolders[kStandardFolderCount] = {
    {0, 0, u"lokale Ordner", u"lokale Ordner"},
    {1, 1, u"Posteingang", u"Posteingang"},
    {2, 2, u"Postausgang", u"Postausgang"},
    {3, 3, u"gesendete Mails", u"gesendete Mails"},
    {4, 4, u"gelöschte Mails", u"gelöschte Mails"},
    {5, 5, u"Entwurf", u"Entwurf"},
    {6, 6, u"Notizen", u"Tarvio Notizen"},
    {7, 7, u"Datensicherung", u"Datensicherung"},
};

QString folderFileComponent(const QString &name)
{
    return safePathComponent(name);
}

bool isStandardFileBaseName(const QString &baseName)
{
    // Exact, case-sensitive comparison against fileBaseName, not displayName: "Tarvio Notizen"
    // matches, while "Notizen" or "posteingang" do not.
    for (const TNodesRec &rec : kStandardFolders) {
        if (baseName == QString::fromUtf16(rec.fileBaseName))
            return true;
    }
    return false;
}

void TOrdnerData::forgetPassword()
{
    // The string's characters are overwritten with zeros before clear() releases the buffer, and
    // the key bytes get the same treatment.
    FolderPassword.fill(QChar(0));
    FolderPassword.clear();
    FolderKey.fill('\0');
    FolderKey.clear();
}

// --- TFolderNode ---------------------------------------------------------------------------

int TFolderNode::level() const
{
    // Counts ancestors, so a top-level node has level 0 and its children level 1.
    int level = 0;
    for (const TFolderNode *p = m_parent; p; p = p->m_parent)
        ++level;
    return level;
}

// Returns -1 for top-level nodes even though they do have an index in m_roots.
int TFolderNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return static_cast<int>(i);
    }
    return -1;
}

bool TFolderNode::isSelfOrAncestorOf(const TFolderNode *node) const
{
    // The walk starts at node itself, so a node counts as its own ancestor here.
    for (const TFolderNode *p = node; p; p = p->m_parent) {
        if (p == this)
            return true;
    }
    return false;
}

bool TFolderNode::isVisible() const
{
    // Only ancestors are checked: a top-level node is always visible, and the node's own Expanded
    // flag plays no part.
    for (const TFolderNode *p = m_parent; p; p = p->m_parent) {
        if (!p->Expanded)
            return false;
    }
    return true;
}

TFolderNode *TFolderNode::nextSibling() const
{
    // Top-level nodes get null even when another top-level node follows them.
    if (!m_parent)
        return nullptr;
    const int index = indexInParent();
    return index + 1 < m_parent->childCount() ? m_parent->child(index + 1) : nullptr;
}

// --- TFolderTree -----------------------------------------------------------------------------

void TFolderTree::clear()
{
    // References are nulled before m_roots destroys the nodes, so none is left dangling.
    RootFolder = InboxFolder = OutboxFolder = SentFolder = TrashFolder = DraftsFolder = NotesFolder =
        UserFoldersRoot = SearchResultFolder = nullptr;
    Selected = nullptr;
    m_roots.clear();
}

std::vector<std::unique_ptr<TFolderNode>> &TFolderTree::siblingsOf(TFolderNode *parent)
{
    return parent ? parent->m_children : m_roots;
}

TFolderNode *TFolderTree::addChild(TFolderNode *parent, bool asFirst)
{
    auto node = std::make_unique<TFolderNode>();
    node->m_parent = parent;
    // The node's address stays stable when the vector reallocates, because only the unique_ptr
    // moves.
    TFolderNode *raw = node.get();
    auto &siblings = siblingsOf(parent);
    if (asFirst)
        siblings.insert(siblings.begin(), std::move(node));
    else
        siblings.push_back(std::move(node));
    return raw;
}

void TFolderTree::clearReferencesInside(const TFolderNode *node)
{
    TFolderNode **refs[] = {&RootFolder, &InboxFolder, &OutboxFolder, &SentFolder, &TrashFolder,
                            &DraftsFolder, &NotesFolder, &UserFoldersRoot, &SearchResultFolder, &Selected};
    for (TFolderNode **ref : refs) {
        // Each reference pointing at node or into its subtree is nulled, Selected and
        // SearchResultFolder included.
        if (*ref && node->isSelfOrAncestorOf(*ref))
            *ref = nullptr;
    }
}

void TFolderTree::remove(TFolderNode *node)
{
    if (!node)
        return;
    // Must run before the erase: the check walks parent pointers upward from each referenced node,
    // and those nodes are destroyed once their owner is erased.
    clearReferencesInside(node);
    auto &siblings = siblingsOf(node->m_parent);
    // A node not found among its siblings is left in place, yet its references have already been
    // cleared.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [node](const std::unique_ptr<TFolderNode> &n) { return n.get() == node; }),
                   siblings.end());
}

namespace {
void collectSubtree(TFolderNode *node, QList<TFolderNode *> &out)
{
    out.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectSubtree(node->child(i), out);
}
} // namespace

TFolderNode *TFolderTree::nodeOf(const TOrdnerData *data) const
{
    if (!data)
        return nullptr;
    // Matches by address, so only a TOrdnerData that lives inside one of this tree's nodes is
    // found.
    for (TFolderNode *node : preorder()) {
        if (&node->Data == data)
            return node;
    }
    return nullptr;
}

QList<TFolderNode *> TFolderTree::preorder() const
{
    QList<TFolderNode *> out;
    for (const auto &root : m_roots)
        collectSubtree(root.get(), out);
    return out;
}

QList<TFolderNode *> TFolderTree::preorderFrom(const TFolderNode *first) const
{
    QList<TFolderNode *> all = preorder();
    if (!first)
        return all;
    const qsizetype at = all.indexOf(const_cast<TFolderNode *>(first));
    // Unlike a null first, which yields the whole list, a node outside the tree yields an empty
    // list.
    return at < 0 ? QList<TFolderNode *>() : all.mid(at);
}

TFolderNode *TFolderTree::nodeAt(int position) const
{
    if (position < 0)
        return nullptr;
    // Builds the full pre-order list on each call, so a loop over nodeAt costs quadratic time.
    const QList<TFolderNode *> all = preorder();
    return position < all.size() ? all.at(position) : nullptr;
}

int TFolderTree::count() const
{
    return static_cast<int>(preorder().size());
}

int TFolderTree::positionOf(const TFolderNode *node) const
{
    // Gives -1 for a node outside the tree or for null.
    return static_cast<int>(preorder().indexOf(const_cast<TFolderNode *>(node)));
}

void TFolderTree::sortChildren(TFolderNode *parent, bool descending)
{
    auto &siblings = siblingsOf(parent);
    // The stable sort keeps captions that are equal ignoring case in their previous order. It
    // sorts by Caption, which under "Mark Nodes" may carry a counter such as "(3)".
    std::stable_sort(siblings.begin(), siblings.end(),
                     [descending](const std::unique_ptr<TFolderNode> &a, const std::unique_ptr<TFolderNode> &b) {
                         const int c = a->Caption.compare(b->Caption, Qt::CaseInsensitive);
                         return descending ? c > 0 : c < 0;
                     });
}

void TFolderTree::expandAll()
{
    for (TFolderNode *node : preorder())
        node->Expanded = true;
}

void TFolderTree::IdentifyStandardFolders()
{
    // All eight references are reset first, so a position whose name no longer matches leaves its
    // reference null. SearchResultFolder is left untouched.
    TFolderNode **refs[kStandardFolderCount] = {&RootFolder, &InboxFolder, &OutboxFolder, &SentFolder,
                                                &TrashFolder, &DraftsFolder, &NotesFolder, &UserFoldersRoot};
    for (TFolderNode **ref : refs)
        *ref = nullptr;
    const QList<TFolderNode *> all = preorder();
    for (int i = 0; i < kStandardFolderCount && i < all.size(); ++i) {
        // Compared against displayName ignoring case. For example, the node at position 1 named
        // "posteingang" becomes InboxFolder, and position 6 must be named "Notizen", not its file
        // base name.
        if (all.at(i)->Data.Name.compare(QString::fromUtf16(kStandardFolders[i].displayName), Qt::CaseInsensitive) == 0)
            *refs[i] = all.at(i);
    }
}

bool TFolderTree::isStandardFolder(const TFolderNode *node) const
{
    if (!node)
        return false;
    const TFolderNode *refs[] = {RootFolder, InboxFolder, OutboxFolder, SentFolder,
                                 TrashFolder, DraftsFolder, NotesFolder, UserFoldersRoot};
    return std::find(std::begin(refs), std::end(refs), node) != std::end(refs);
}

bool TFolderTree::listsRecipientsFirst(const TFolderNode *node) const
{
    return node && (node == OutboxFolder || node == SentFolder || node == DraftsFolder);
}

void TFolderTree::applyStandardImages()
{
    const QList<TFolderNode *> all = preorder();
    for (int i = 0; i < all.size(); ++i) {
        TFolderNode *node = all.at(i);
        // Positions 0-7 take the table's images whether or not IdentifyStandardFolders matched
        // them. Later nodes at level 0 or 1 keep their current images.
        if (i < kStandardFolderCount) {
            node->ImageIndex = kStandardFolders[i].imageIndex;
            node->SelectedIndex = kStandardFolders[i].selectedIndex;
        } else if (node->level() >= 2) {
            node->ImageIndex = node->Data.Encrypted ? FolderImage::Encrypted : FolderImage::UserClosed;
            node->SelectedIndex = node->Data.Encrypted ? FolderImage::Encrypted : FolderImage::UserSelected;
        }
    }
}

void TFolderTree::select(TFolderNode *node)
{
    // Clears the old node's flag first, so at most one node carries Selected. select(nullptr) just
    // deselects.
    if (Selected)
        Selected->Selected = false;
    Selected = node;
    if (node)
        node->Selected = true;
}

TFolderNode *TFolderTree::FindFolderByFileName(const QString &fileName)
{
    for (TFolderNode *node : preorder()) {
        if (node->Data.FileName == fileName) {
            // Expanding every ancestor makes the found node visible, which is why this finder is
            // not const.
            for (TFolderNode *p = node->parent(); p; p = p->parent())
                p->Expanded = true;
            return node;
        }
    }
    return nullptr;
}

TFolderNode *TFolderTree::FindFolderByName(const QString &name) const
{
    for (TFolderNode *node : preorder()) {
        // Exact, case-sensitive match, unlike findByFileNameIgnoringCase.
        if (node->Data.Name == name)
            return node;
    }
    return nullptr;
}

TFolderNode *TFolderTree::findByFileNameIgnoringCase(const QString &fileName) const
{
    for (TFolderNode *node : preorder()) {
        if (node->Data.FileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return node;
    }
    return nullptr;
}

namespace {
template<typename Text>
bool anyMatches(const TFolderNode *node, const QString &name, bool includingSelf, Text text)
{
    if (!node)
        return false;
    // Looks only at the node itself (when includingSelf is set), its siblings and its direct
    // children, never at grandchildren. A top-level node has no siblings checked, because its
    // parent is null.
    auto same = [&](const TFolderNode *n) { return text(n).compare(name, Qt::CaseInsensitive) == 0; };
    if (includingSelf && same(node))
        return true;
    if (const TFolderNode *parent = node->parent()) {
        for (int i = 0; i < parent->childCount(); ++i) {
            const TFolderNode *sibling = parent->child(i);
            if (sibling != node && same(sibling))
                return true;
        }
    }
    for (int i = 0; i < node->childCount(); ++i) {
        if (same(node->child(i)))
            return true;
    }
    return false;
}
} // namespace

bool TFolderTree::NameExists(const TFolderNode *node, const QString &name, bool includingSelf)
{
    return anyMatches(node, name, includingSelf, [](const TFolderNode *n) -> const QString & { return n->Caption; });
}

bool TFolderTree::FolderNameExists(const TFolderNode *node, const QString &name, bool includingSelf)
{
    return anyMatches(node, name, includingSelf, [](const TFolderNode *n) -> const QString & { return n->Data.Name; });
}

TFolderTree::MoveCheck TFolderTree::checkMove(const TFolderNode *node, const TFolderNode *target) const
{
    // The order of checks decides the reason reported. Null input reports SameFolder, and moving a
    // standard folder onto the inbox reports StandardTarget before StandardFolder is ever tested.
    if (!node || !target)
        return MoveCheck::SameFolder;
    // Level 0 is the root and level 1 holds the standard folders; of these, only the user folders'
    // root may receive a folder.
    if (target->level() <= 1 && target != UserFoldersRoot)
        return MoveCheck::StandardTarget;
    // Moving a standard folder would put it out of its position, and its role (receiving,
    // sending, trash, notes) would be lost at the next start.
    if (isStandardFolder(node) || node->level() <= 1)
        return MoveCheck::StandardFolder;
    if (target == node || target == node->parent())
        return MoveCheck::SameFolder;
    if (node->isSelfOrAncestorOf(target))
        return MoveCheck::IntoOwnSubtree;
    // The name clash is checked, ignoring case, only against the target's direct children and
    // their Name, not their Caption.
    for (int i = 0; i < target->childCount(); ++i) {
        if (target->child(i)->Data.Name.compare(node->Data.Name, Qt::CaseInsensitive) == 0)
            return MoveCheck::NameExists;
    }
    return MoveCheck::Allowed;
}

QString TFolderTree::moveCheckText(MoveCheck check)
{
    switch (check) {
    case MoveCheck::Allowed:
        return {};
    case MoveCheck::StandardTarget:
        return QCoreApplication::translate("tarvio::FolderTree",
                                           "Ordner kann nicht auf die Standardordner verschoben werden.");
    case MoveCheck::StandardFolder:
        return QCoreApplication::translate("tarvio::FolderTree", "Standardordner können nicht verschoben werden.");
    case MoveCheck::SameFolder:
        return QCoreApplication::translate("tarvio::FolderTree", "Der Zielordner ist der gleiche wie der Quellordner");
    case MoveCheck::IntoOwnSubtree:
        return QCoreApplication::translate("tarvio::FolderTree",
                                           "Kann den Ordner nicht auf einen Unterordner verschieben.");
    case MoveCheck::NameExists:
        return QCoreApplication::translate("tarvio::FolderTree", "Ein Ordner mit diesem Namen existiert schon.");
    }
    return {};
}

TFolderTree::MoveCheck TFolderTree::MoveFolder(TFolderNode *node, TFolderNode *target)
{
    const MoveCheck check = checkMove(node, target);
    if (check != MoveCheck::Allowed)
        return check;
    auto &from = siblingsOf(node->m_parent);
    // checkMove has already refused null and level 0 nodes, so node has a parent and is found
    // among its siblings.
    auto it = std::find_if(from.begin(), from.end(), [node](const std::unique_ptr<TFolderNode> &n) { return n.get() == node; });
    // Ownership is taken before the erase, so the node and its subtree survive and every raw
    // reference to them stays valid.
    std::unique_ptr<TFolderNode> owned = std::move(*it);
    from.erase(it);
    owned->m_parent = target;
    target->m_children.push_back(std::move(owned));
    // Expanding the target makes the moved folder, now its last child, visible.
    target->Expanded = true;
    return MoveCheck::Allowed;
}

void TFolderTree::SetFolderBold(TFolderNode *node, bool bold)
{
    if (node)
        node->Bold = bold;
}

void TFolderTree::updateCaption(TFolderNode *node, bool markNodes) const
{
    if (!node)
        return;
    // For example, with MessageCount 5 and ReadCount 2 and "Mark Nodes" on, "Posteingang" becomes
    // "Posteingang(3)" drawn bold, with no space before the bracket. Zero or negative unread
    // counts fall to the plain name.
    const int unread = node->Data.unreadCount();
    if (markNodes && unread > 0 && node != NotesFolder) {
        node->Caption = node->Data.Name + u'(' + QString::number(unread) + u')';
        node->Bold = true;
    } else {
        node->Caption = node->Data.Name;
        node->Bold = false;
    }
}

} // namespace tarvio
