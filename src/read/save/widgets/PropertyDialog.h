#pragma once
// "Eigenschaften" of a message: the pages "Allgemein" (subject, sender, folder, size, date,
// mail program), "Details" (the stored message) and "Gesendet an" (the recipient lists).
// The texts come from read/save/MessageProperties.h; the folder's own page is the main
// window's folder properties dialog.

#include "read/save/MessageProperties.h"

#include <QDialog>

class QPlainTextEdit;
class QTabWidget;

namespace tarvio {

class TfmProperty : public QDialog
{
    Q_OBJECT
public:
    explicit TfmProperty(QWidget *parent = nullptr);

    void SetPropertyMail(const MessageProperties &properties);

    QTabWidget *pages() const { return m_pages; }
    // The text shown for a field ("subject", "sender", "folder", "size", "date", "mailer",
    // "details", "recipients"), for tests.
    QString fieldText(const QString &field) const;

private:
    QTabWidget *m_pages = nullptr;
};

} // namespace tarvio
