#pragma once
// "Eigenschaften" of a folder: name, message count, mail file, last access and size.

#include "mailview/FolderProperties.h"

#include <QDialog>

class QLabel;

namespace tarvio {

class FolderPropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    FolderPropertiesDialog(const FolderProperties &properties, QWidget *parent = nullptr);

    // The texts shown, by field ("name", "messages", "path", "access", "size"), for tests.
    QString fieldText(const QString &field) const;
};

} // namespace tarvio
