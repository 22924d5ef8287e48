#pragma once
// The composer's body editor: a rich text editor that hands dropped or pasted files to the
// window as attachments instead of writing their addresses into the text.

#include <QStringList>
#include <QTextEdit>

namespace tarvio {

// The local files that mime data carries (empty when it carries none).
QStringList localFilesOf(const QMimeData *source);

class TComposeEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TComposeEdit(QWidget *parent = nullptr);

Q_SIGNALS:
    void filesDropped(const QStringList &paths);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace tarvio
