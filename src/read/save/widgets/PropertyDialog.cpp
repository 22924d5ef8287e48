/*
 * Builds the message properties dialog as three tabs whose value widgets are found again by object
 * name. The constructor creates the labels and read-only text views, each named after its field;
 * SetPropertyMail fills them by that name and fieldText reads one back. Every lookup goes through
 * findChild, so the names given in the constructor must match the names used when filling and
 * reading. A name with no matching widget is skipped when filling and reads back as an empty
 * string.
 */
#include "read/save/widgets/PropertyDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Named after field so that SetPropertyMail and fieldText can find it; Qt::PlainText shows any
// markup in a subject or sender as literal text instead of rendering it.
QLabel *valueLabel(const char *field, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(field));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// A page named page that shows one text (the field) in a read-only fixed-pitch view.
QWidget *textPage(const char *page, const char *field)
{
    // Created without a parent; addTab in the constructor hands it to the tab widget, which then
    // owns it.
    auto *widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(page));
    auto *text = new QPlainTextEdit(widget);
    text->setObjectName(QString::fromLatin1(field));
    text->setReadOnly(true);
    // NoWrap keeps each stored line on one row, so header and recipient lines stay in columns.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(widget);
    layout->addWidget(text);
    return widget;
}

} // namespace

TfmProperty::TfmProperty(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Eigenschaften"));
    m_pages = new QTabWidget(this);

    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("tsMail"));
    auto *form = new QFormLayout(general);
    // The subject and sender rows have no caption; the subject alone is shown in bold.
    QLabel *subject = valueLabel("subject", general);
    QFont bold = subject->font();
    bold.setBold(true);
    subject->setFont(bold);
    form->addRow(subject);
    form->addRow(valueLabel("sender", general));
    form->addRow(tr("Ordner:"), valueLabel("folder", general));
    form->addRow(tr("Größe:"), valueLabel("size", general));
    form->addRow(tr("gesendet am:"), valueLabel("date", general));
    form->addRow(tr("Mailprogramm:"), valueLabel("mailer", general));
    m_pages->addTab(general, tr("Allgemein"));

    m_pages->addTab(textPage("tsDetail", "details"), tr("Details"));
    m_pages->addTab(textPage("tsAn", "recipients"), tr("Gesendet an"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    resize(520, 400);
}

void TfmProperty::SetPropertyMail(const MessageProperties &p)
{
    // A field name is looked up first as a label and then as a text view, and a name matching
    // neither is ignored. findChild searches all pages, so each field name must be unique in the
    // whole dialog.
    const auto set = [this](const char *field, const QString &text) {
        if (auto *label = findChild<QLabel *>(QString::fromLatin1(field)))
            label->setText(text);
        else if (auto *edit = findChild<QPlainTextEdit *>(QString::fromLatin1(field)))
            edit->setPlainText(text);
    };
    set("subject", p.subject);
    set("sender", p.sender);
    set("folder", p.folder);
    set("size", p.size);
    set("date", p.date);
    set("mailer", p.mailer);
    set("details", p.details);
    set("recipients", p.recipients);
}

// Same lookup order as in SetPropertyMail; an unknown field gives an empty string.
QString TfmProperty::fieldText(const QString &field) const
{
    if (const auto *label = findChild<QLabel *>(field))
        return label->text();
    if (const auto *edit = findChild<QPlainTextEdit *>(field))
        return edit->toPlainText();
    return {};
}

} // namespace tarvio
