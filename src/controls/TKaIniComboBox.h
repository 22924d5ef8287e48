#pragma once
// An editable combo box with a history: typed text is completed from the entries, and the
// text is stored into them (and into the list file) when the box loses the focus and when
// it is destroyed. The composer's "An:" field uses it with "History.lst".

#include <QComboBox>
#include <QStringList>
#include <QTimer>

namespace tarvio {

class TKaIniComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(bool KaIniAutoFind READ KaIniAutoFind WRITE setKaIniAutoFind)
    Q_PROPERTY(int KaIniAutoFindDelay READ KaIniAutoFindDelay WRITE setKaIniAutoFindDelay)
    Q_PROPERTY(bool KaIniAutoFindCaseSensitive READ KaIniAutoFindCaseSensitive WRITE setKaIniAutoFindCaseSensitive)
    Q_PROPERTY(bool KaIniEnbaled READ KaIniEnbaled WRITE setKaIniEnbaled)
    Q_PROPERTY(QString KaIniLocation READ KaIniLocation WRITE setKaIniLocation)
    Q_PROPERTY(int KaIniMaxCount READ KaIniMaxCount WRITE setKaIniMaxCount)
    Q_PROPERTY(bool KaIniSaveOnExit READ KaIniSaveOnExit WRITE setKaIniSaveOnExit)

public:
    explicit TKaIniComboBox(QWidget *parent = nullptr);
    ~TKaIniComboBox() override;

    // Complete typed text from the entries (default true).
    bool KaIniAutoFind() const { return m_autoFind; }
    void setKaIniAutoFind(bool on) { m_autoFind = on; }
    // Milliseconds to wait after a key before completing; 0 or less completes at once
    // (default 500).
    int KaIniAutoFindDelay() const { return m_autoFindDelay; }
    void setKaIniAutoFindDelay(int milliseconds);
    // Compare with letter case (default false).
    bool KaIniAutoFindCaseSensitive() const { return m_caseSensitive; }
    void setKaIniAutoFindCaseSensitive(bool on) { m_caseSensitive = on; }
    // Load the entries from the list file (default true). Set it before the location.
    bool KaIniEnbaled() const { return m_enabled; }
    void setKaIniEnbaled(bool on) { m_enabled = on; }
    // The list file. Setting a different path loads that file's entries (appended).
    QString KaIniLocation() const { return m_location; }
    void setKaIniLocation(const QString &path);
    // How many entries are written to the file (default 20).
    int KaIniMaxCount() const { return m_maxCount; }
    void setKaIniMaxCount(int count) { m_maxCount = count; }
    // Store the text when the box loses the focus and when it is destroyed (default false).
    bool KaIniSaveOnExit() const { return m_saveOnExit; }
    void setKaIniSaveOnExit(bool on) { m_saveOnExit = on; }

    QStringList entries() const;

    // Appends the entries of the list file (when loading is enabled, a location is given
    // and the file exists). False when the file exists but cannot be read; the box then
    // never rewrites that file, so the history is not lost.
    bool LoadFromFile();
    // Stores the text: it becomes the first entry (without duplicates or empty entries)
    // and the selected one, and the list file is rewritten. False when the text is empty,
    // no location is given or the file could not be written.
    bool StoreText();
    // One completion step (what the timer runs). True when the text was completed.
    bool Complete();

    // The completion timer (interval = the delay; runs after a key until a completion).
    const QTimer &autoFindTimer() const { return m_timer; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool writeList(const QStringList &list);

    QTimer m_timer;
    bool m_autoFind = true;
    int m_autoFindDelay = 500;
    bool m_caseSensitive = false;
    bool m_enabled = true;
    QString m_location;
    int m_maxCount = 20;
    bool m_saveOnExit = false;
    bool m_locationUnreadable = false;
};

} // namespace tarvio
