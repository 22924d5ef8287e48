#include "controls/TKaIniComboBox.h"

#include "controls/HistoryList.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace tarvio {

TKaIniComboBox::TKaIniComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // The completion is ours; the box neither completes nor adds entries by itself.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    m_timer.setInterval(m_autoFindDelay);
    connect(&m_timer, &QTimer::timeout, this, &TKaIniComboBox::Complete);
}

TKaIniComboBox::~TKaIniComboBox()
{
    m_timer.stop();
    if (!m_saveOnExit)
        return;
    QStringList list = entries();
    if (storeHistoryEntry(list, currentText()))
        writeList(list);
}

void TKaIniComboBox::setKaIniAutoFindDelay(int milliseconds)
{
    m_autoFindDelay = milliseconds;
    m_timer.setInterval(std::max(milliseconds, 0));
}

void TKaIniComboBox::setKaIniLocation(const QString &path)
{
    if (path == m_location)
        return;
    m_location = path;
    m_locationUnreadable = false;
    LoadFromFile();
}

QStringList TKaIniComboBox::entries() const
{
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

bool TKaIniComboBox::LoadFromFile()
{
    if (!m_enabled || m_location.isEmpty())
        return true;
    const std::optional<QStringList> loaded = readHistoryFile(m_location);
    if (!loaded) {
        m_locationUnreadable = true;
        return false;
    }
    // Appending changes neither the text nor the selected entry.
    const QSignalBlocker blocker(this);
    const QString text = currentText();
    const int index = currentIndex();
    addItems(*loaded);
    setCurrentIndex(index);
    setEditText(text);
    return true;
}

bool TKaIniComboBox::StoreText()
{
    QStringList list = entries();
    if (!storeHistoryEntry(list, currentText()))
        return false;
    {
        const QSignalBlocker blocker(this);
        clear();
        addItems(list);
        setCurrentIndex(0);
    }
    return writeList(list);
}

bool TKaIniComboBox::writeList(const QStringList &list)
{
    if (m_location.isEmpty() || m_locationUnreadable)
        return false;
    return writeHistoryFile(m_location, list, m_maxCount);
}

bool TKaIniComboBox::Complete()
{
    if (!m_autoFind)
        return false;
    const QString typed = currentText();
    if (typed.isEmpty() || count() == 0)
        return false;
    const int found = findHistoryCompletion(entries(), typed, m_caseSensitive);
    if (found < 0)
        return false; // the timer keeps running and tries again
    const QString entry = itemText(found);
    setEditText(entry);
    m_timer.stop();
    if (QLineEdit *edit = lineEdit())
        edit->setSelection(typed.size(), entry.size() - typed.size());
    return true;
}

void TKaIniComboBox::keyPressEvent(QKeyEvent *event)
{
    QComboBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Backspace) {
        // Never completes: it would put back what the user has just deleted.
        m_timer.stop();
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return;
    if (m_autoFind && m_autoFindDelay > 0)
        m_timer.start();
    else
        Complete();
}

void TKaIniComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening the drop-down list does not leave the box.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // A completion must not change the text of a box the user has left.
    m_timer.stop();
    if (m_saveOnExit)
        StoreText();
}

} // namespace tarvio
