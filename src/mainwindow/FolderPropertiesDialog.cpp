/*
 * Builds a dialog whose one "Allgemein" tab lists a folder's properties as selectable, wrapping
 * labels. Each label's object name is its field name, and fieldText finds labels by that name, so
 * the names given to add are the ones tests must ask for.
 */
#include "mainwindow/FolderPropertiesDialog.h"

#include "icons/AppIcon.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvio {

FolderPropertiesDialog::FolderPropertiesDialog(const FolderProperties &p, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Eigenschaften"));
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // The label starts without a parent. addRow reparents it into page, which the tab widget then
    // owns.
    const auto add = [this, form](const char *field, const QString &caption, const QString &text) {
        auto *label = new QLabel(text);
        label->setObjectName(QString::fromLatin1(field));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        form->addRow(caption, label);
    };
    auto *title = new QLabel;
    title->setPixmap(appIcon(AppIcon::Folder).pixmap(32, 32));
    form->addRow(title);
    add("name", tr("Name:"), p.name);
    add("messages", tr("Dieser Mailordner enthält:"), tr("%1 Mail(s)").arg(p.messages));
    add("path", tr("Ordner gespeichert in:"), p.path);
    add("access", tr("Letzter Zugriff:"), QLocale::system().toString(p.lastAccess, QLocale::ShortFormat));
    add("size", tr("Größe:"), groupedByteCount(p.size) + tr(" Byte"));
    tabs->addTab(page, tr("Allgemein"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(420, 260);
}

QString FolderPropertiesDialog::fieldText(const QString &field) const
{
    // findChild searches recursively, so labels inside the tab page are found. An unknown field
    // gives an empty string.
    const auto *label = findChild<QLabel *>(field);
    return label ? label->text() : QString();
}

} // namespace tarvio
