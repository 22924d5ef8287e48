/*
 * Builds the modal windows the add-on services show: an information window, a prompt for a new
 * folder name, a password prompt for an encrypted folder, a prompt for a new folder password
 * entered twice, and a prompt for a new user name. Shared helpers make the OK/Abbrechen box, a
 * hidden red problem label and masked password fields. NodeNameDialog and FolderPasswordDialog
 * enable OK only while their input is non-empty. NewFolderPasswordDialog and NewUserDialog instead
 * override accept to run the model checks and stay open with a message on failure. Callers read
 * the getters after exec returns Accepted.
 */
#include "addon/dialogs/AddOnDialogs.h"

#include "addon/FolderPassword.h"
#include "addon/NameRules.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Sets the captions OK and Abbrechen on the two buttons. Because accepted is connected to the
// virtual QDialog::accept, an override such as NewFolderPasswordDialog::accept receives the OK
// click.
QDialogButtonBox *okCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QDialog::tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QDialog::tr("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Starts hidden and word-wrapped; the accept overrides set its text and show it only when a check
// fails.
QLabel *problemLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("problem"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00020;"));
    label->hide();
    return label;
}

// Masks the input and caps it at kMaxFolderPasswordLength characters, so longer input is cut off
// while typing or pasting. NewFolderPasswordDialog's intro text states the same limit.
QLineEdit *passwordEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxFolderPasswordLength);
    return edit;
}

// Drops the directory and only the last suffix, so "a/b/Kunden.alt.dat" is shown as "Kunden.alt".
QString folderCaption(const QString &folderFile)
{
    return QFileInfo(folderFile).completeBaseName();
}

} // namespace

InfoWindow::InfoWindow(const QString &caption, const QString &text, const QString &note1, const QString &note2,
                       QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Über %1").arg(caption));
    auto *layout = new QVBoxLayout(this);

    auto *title = new QLabel(caption, this);
    title->setObjectName(QStringLiteral("caption"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title);

    // Each line becomes a plain-text, mouse-selectable label named text, note1 or note2. Because
    // the format is plain text, markup in the strings is shown literally.
    const QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("text"), text}, {QStringLiteral("note1"), note1}, {QStringLiteral("note2"), note2}};
    for (const auto &[name, line] : lines) {
        auto *label = new QLabel(line, this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Empty lines are still added but hidden, so the object names and the layout order stay
        // the same whatever is passed.
        label->setVisible(!line.isEmpty());
        layout->addWidget(label);
    }

    // There is only an OK button, so closing by Escape is the only way to reject.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

NodeNameDialog::NodeNameDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Neuer Ordner"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Name des neuen Ordners:"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setMaxLength(kMaxFolderCaptionBytes);
    layout->addWidget(m_name);
    m_buttons = okCancelButtons(this);
    layout->addWidget(m_buttons);
    // The call below runs once at construction, so OK starts disabled for the empty field.
    connect(m_name, &QLineEdit::textChanged, this, &NodeNameDialog::updateOk);
    updateOk();
}

QString NodeNameDialog::name() const
{
    // Both the OK state and the returned value use the cleaned text. A text that cleanNodeName
    // reduces to an empty string keeps OK disabled.
    return cleanNodeName(m_name->text());
}

void NodeNameDialog::updateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!name().isEmpty());
}

FolderPasswordDialog::FolderPasswordDialog(const QString &folderFile, bool askEveryTime, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Verschlüsselter Ordner"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(tr("Der Ordner \u201E%1\u201C ist verschlüsselt.\nBitte geben Sie sein Passwort ein:")
                                  .arg(folderCaption(folderFile)),
                              this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    m_password = passwordEdit(QStringLiteral("password"), this);
    layout->addWidget(m_password);
    m_askEveryTime = new QCheckBox(tr("Passwort bei jedem Öffnen des Ordners abfragen"), this);
    m_askEveryTime->setObjectName(QStringLiteral("askEveryTime"));
    // Starts from the caller's flag; the caller reads it back only after an accepted exec.
    m_askEveryTime->setChecked(askEveryTime);
    layout->addWidget(m_askEveryTime);
    m_buttons = okCancelButtons(this);
    layout->addWidget(m_buttons);
    // OK requires only a non-empty password; whether it is correct is checked after the dialog
    // closes, not here.
    auto updateOk = [this] { m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_password->text().isEmpty()); };
    connect(m_password, &QLineEdit::textChanged, this, updateOk);
    updateOk();
}

QString FolderPasswordDialog::password() const
{
    return m_password->text();
}

bool FolderPasswordDialog::askEveryTime() const
{
    return m_askEveryTime->isChecked();
}

NewFolderPasswordDialog::NewFolderPasswordDialog(const QString &folderFile, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Ordner verschlüsseln"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Vergeben Sie ein Passwort für den Ordner \u201E%1\u201C (höchstens %2 Zeichen).\n"
                                "Ohne dieses Passwort können die Nachrichten des Ordners nicht mehr gelesen werden.")
                                 .arg(folderCaption(folderFile))
                                 .arg(kMaxFolderPasswordLength),
                             this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The form has no parent; addLayout below takes ownership of it.
    auto *form = new QFormLayout;
    m_password = passwordEdit(QStringLiteral("password"), this);
    m_repetition = passwordEdit(QStringLiteral("repetition"), this);
    form->addRow(tr("Passwort:"), m_password);
    form->addRow(tr("Passwort wiederholen:"), m_repetition);
    layout->addLayout(form);
    m_problem = problemLabel(this);
    layout->addWidget(m_problem);
    // OK is always enabled here, because the rule is enforced in accept.
    layout->addWidget(okCancelButtons(this));
}

QString NewFolderPasswordDialog::password() const
{
    return m_password->text();
}

// Any problem other than None shows its text and returns without calling QDialog::accept, so exec
// keeps running. A mismatch clears the repetition and focuses it. Any other problem focuses the
// first password field and keeps both entries.
void NewFolderPasswordDialog::accept()
{
    const NewPasswordProblem problem = checkNewFolderPassword(m_password->text(), m_repetition->text());
    if (problem != NewPasswordProblem::None) {
        m_problem->setText(newPasswordProblemText(problem));
        m_problem->show();
        if (problem == NewPasswordProblem::Mismatch) {
            m_repetition->clear();
            m_repetition->setFocus();
        } else {
            m_password->setFocus();
        }
        return;
    }
    QDialog::accept();
}

// The existing user and data-folder lists are taken by value and moved in; every accept checks
// against them.
NewUserDialog::NewUserDialog(QStringList existingUsers, QStringList existingDataFolders, QWidget *parent)
    : QDialog(parent)
    , m_existingUsers(std::move(existingUsers))
    , m_existingDataFolders(std::move(existingDataFolders))
{
    setWindowTitle(tr("Neuer Benutzer"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Name des neuen Benutzers:"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setMaxLength(kMaxUserNameLength);
    layout->addWidget(m_name);
    m_problem = problemLabel(this);
    layout->addWidget(m_problem);
    layout->addWidget(okCancelButtons(this));
}

// On failure the whole name is selected, so the next keystroke replaces it. On success name()
// returns check.name as returned by checkNewUserName, not the raw field text.
void NewUserDialog::accept()
{
    const UserNameCheck check = checkNewUserName(m_name->text(), m_existingUsers, m_existingDataFolders);
    if (!check.ok()) {
        m_problem->setText(userNameProblemText(check.problem));
        m_problem->show();
        m_name->setFocus();
        m_name->selectAll();
        return;
    }
    m_accepted = check.name;
    QDialog::accept();
}

} // namespace tarvio
