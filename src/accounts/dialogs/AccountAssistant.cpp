/*
 * A wizard dialog that creates a new mail account or edits one entry of a caller's account list.
 * It also holds a small dialog for the outgoing-server login, and a function that runs the wizard
 * on an AccountStore and saves the result. The constructor builds six pages into a stack and fills
 * them from m_original through load(). Back and Next move through the pages with showPage, which
 * redraws the step list and the buttons. On finish, accept() turns the widgets into a TKonto with
 * collect(), checks it with checkAccountInput and writes it into the referenced list. The outgoing
 * login lives in m_smtpOwnLogin, m_smtpUser and m_smtpPassword between editSmtpLogin and collect.
 * Addresses the user chose to keep are held so the warning is not repeated.
 */
#include "accounts/dialogs/AccountAssistant.h"

#include "accounts/dialogs/AccountInput.h"
#include "platform/Interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Host suggestions for the incoming-server combo of a POP3 account; makeServerPage picks
// kImapHosts instead when m_original.IsImap. The combo stays editable, so these are only offers.
const QStringList kPop3Hosts = {
    QStringLiteral("pop.gmx.net"),   QStringLiteral("pop3.web.de"),          QStringLiteral("securepop.t-online.de"),
    QStringLiteral("pop.gmail.com"), QStringLiteral("outlook.office365.com"), QStringLiteral("pop.ionos.de"),
};
const QStringList kImapHosts = {
    QStringLiteral("imap.gmx.net"),   QStringLiteral("imap.web.de"),          QStringLiteral("secureimap.t-online.de"),
    QStringLiteral("imap.gmail.com"), QStringLiteral("outlook.office365.com"), QStringLiteral("imap.ionos.de"),
};
// Outgoing-server suggestions; they are used for POP3 and IMAP accounts alike.
const QStringList kSmtpHosts = {
    QStringLiteral("mail.gmx.net"),   QStringLiteral("smtp.web.de"),        QStringLiteral("securesmtp.t-online.de"),
    QStringLiteral("smtp.gmail.com"), QStringLiteral("smtp.office365.com"), QStringLiteral("smtp.ionos.de"),
};

// The order of the security combo entries. Each item carries the enum's int value as data, which
// securityOf and selectSecurity map back.
constexpr ConnectionSecurity kSecurities[] = {ConnectionSecurity::None, ConnectionSecurity::StartTls,
                                              ConnectionSecurity::Tls};

// IMAP counterpart of defaultPop3Port: 993 for SSL/TLS, and 143 for both None and STARTTLS.
int imapPort(ConnectionSecurity security)
{
    return security == ConnectionSecurity::Tls ? 993 : 143;
}

QLineEdit *lineEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

// An editable host combo. NoInsert keeps typed hosts out of the suggestion list. Index -1 and
// empty edit text leave nothing preselected; load() then puts the account's host into the edit
// text.
QComboBox *hostCombo(const QString &objectName, const QStringList &hosts, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(hosts);
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    combo->setMinimumContentsLength(24);
    return combo;
}

QComboBox *securityCombo(const QString &objectName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    for (ConnectionSecurity security : kSecurities)
        combo->addItem(securityText(security), int(security));
    return combo;
}

// With no current item, currentData() is invalid and toInt() gives 0, which reads as None.
ConnectionSecurity securityOf(const QComboBox *combo)
{
    return ConnectionSecurity(combo->currentData().toInt());
}

// findData gives -1 for a value that is not listed, which clears the selection. All three enum
// values are added by securityCombo, so a valid enum always finds its entry.
void selectSecurity(QComboBox *combo, ConnectionSecurity security)
{
    combo->setCurrentIndex(combo->findData(int(security)));
}

QLineEdit *portEdit(const QString &objectName, QWidget *parent)
{
    // filterPortInput restricts what can be typed. The width fits seven digits plus a margin.
    QLineEdit *edit = lineEdit(objectName, parent);
    filterPortInput(edit);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    return edit;
}

// Sets the port the security usually has, unless the field holds a port of the user's own.
void proposePort(QLineEdit *port, const QList<int> &usualPorts, int proposed)
{
    // Example: with usualPorts {110, 995}, a field holding "110" becomes "995" on a switch to
    // SSL/TLS. An empty field is filled the same way. "2110" is kept. Non-numeric text gives
    // toInt() 0, which is in no list, so it is kept too.
    const QString typed = port->text().trimmed();
    if (!typed.isEmpty() && !usualPorts.contains(typed.toInt()))
        return;
    port->setText(QString::number(proposed));
}

// A wrapped note in the placeholder colour, placed under a form field.
QLabel *hint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// --- the assistant

AccountAssistant::AccountAssistant(QList<TKonto> &accounts, int index, QWidget *parent)
    : QDialog(parent)
    , m_accounts(accounts)
    , m_index(index >= 0 && index < accounts.size() ? index : -1)
    , m_new(m_index < 0)
{
    // m_index turns an out-of-range index into -1, and that also makes the dialog a new-account
    // wizard.
    setObjectName(QStringLiteral("accountAssistant"));
    setWindowTitle(m_new ? tr("Assistent neues Mailkonto anlegen") : tr("Mailkonto bearbeiten"));
    // collect() starts from this copy, so fields the wizard has no widget for carry through
    // unchanged: LoadedName, ExtraColumns, session passwords and the kept columns. It must be set
    // before makeServerPage, which reads IsImap.
    m_original = m_new ? newAccountTemplate(accounts) : accounts[m_index];

    // Left: where the user is; right: the page; below: the buttons.
    auto *steps = new QFrame(this);
    steps->setFrameShape(QFrame::StyledPanel);
    steps->setBackgroundRole(QPalette::Base);
    steps->setAutoFillBackground(true);
    auto *stepsLayout = new QVBoxLayout(steps);
    // The order must match the Page enum and the addWidget order below. page() takes its heading
    // from m_steps[which], and showPage indexes the labels and the stack by the same number.
    const QStringList titles = {tr("Konto"), tr("Adresse"), tr("Server"), tr("Name"), tr("Signatur"), tr("Fertigstellen")};
    QFont bold = font();
    bold.setBold(true);
    for (const QString &title : titles) {
        auto *step = new QLabel(title, steps);
        // Room for the name in bold, which marks the page shown.
        step->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(title) + 4);
        m_steps << step;
        stepsLayout->addWidget(step);
    }
    stepsLayout->addStretch();

    m_pages = new QStackedWidget(this);
    // The builders run after m_steps is filled, because page() reads it. They run before
    // m_firstFields, which collects widgets these builders create.
    m_pages->addWidget(makeKontoPage());
    m_pages->addWidget(makeAddressPage());
    m_pages->addWidget(makeServerPage());
    m_pages->addWidget(makeNamePage());
    m_pages->addWidget(makeSignaturePage());
    m_pages->addWidget(makeFinishPage());

    m_back = new QPushButton(tr("< &Zurück"), this);
    m_back->setObjectName(QStringLiteral("back"));
    m_next = new QPushButton(tr("&Weiter >"), this);
    m_next->setObjectName(QStringLiteral("next"));
    m_finish = new QPushButton(m_new ? tr("Fertigstellen") : tr("Übernehmen"), this);
    m_finish->setObjectName(QStringLiteral("finish"));
    m_cancel = new QPushButton(tr("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // One widget per page, in page order; showPage focuses m_firstFields[which]. It needs
    // m_finish, so it comes after the buttons.
    m_firstFields << m_name << m_address << m_pop3Host << m_login << m_signature << m_finish;

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) * 3);
    buttons->addWidget(m_finish);
    buttons->addWidget(m_cancel);

    auto *body = new QHBoxLayout;
    body->addWidget(steps);
    body->addWidget(m_pages, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // Back and Next step by page index. showPage ignores indexes outside the pages, and
    // updateButtons also disables Back on the first page and Next on the last.
    connect(m_back, &QPushButton::clicked, this, [this] { showPage(Page(currentPage() - 1)); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(Page(currentPage() + 1)); });
    // Both go to this class's overrides: accept validates before closing, and reject asks first
    // for a new account.
    connect(m_finish, &QPushButton::clicked, this, &AccountAssistant::accept);
    connect(m_cancel, &QPushButton::clicked, this, &AccountAssistant::reject);

    // The widgets are filled before the signals are connected. Otherwise selectSecurity would fire
    // currentIndexChanged, and proposePort could replace the loaded ports.
    load(m_original);
    for (QLineEdit *edit : {m_name, m_address, m_login, m_pop3Port, m_smtpPort})
        connect(edit, &QLineEdit::textChanged, this, &AccountAssistant::updateButtons);
    for (QComboBox *combo : {m_pop3Host, m_smtpHost})
        connect(combo, &QComboBox::editTextChanged, this, &AccountAssistant::updateButtons);
    connect(m_pop3Security, &QComboBox::currentIndexChanged, this, &AccountAssistant::proposeIncomingPort);
    connect(m_smtpSecurity, &QComboBox::currentIndexChanged, this, &AccountAssistant::proposeOutgoingPort);
    // The login settings button can only be used while authentication is checked.
    connect(m_smtpAuth, &QCheckBox::toggled, m_smtpSettings, &QWidget::setEnabled);
    connect(m_smtpSettings, &QPushButton::clicked, this, &AccountAssistant::editSmtpLogin);

    // Sets the first step bold, the button states and the focus.
    showPage(KontoPage);
    resize(sizeHint().expandedTo(QSize(640, 440)));
}

// Builds one page: a larger bold heading taken from the step label, the wrapped intro, the content
// and a stretch below it.
QWidget *AccountAssistant::page(Page which, const QString &intro, QLayout *content)
{
    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("page%1").arg(int(which)));
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(12, 0, 0, 0);
    auto *heading = new QLabel(m_steps[which]->text(), widget);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *introLabel = new QLabel(intro, widget);
    introLabel->setWordWrap(true);
    layout->addWidget(introLabel);
    layout->addSpacing(layout->spacing());
    layout->addLayout(content);
    layout->addStretch();
    return widget;
}

QWidget *AccountAssistant::makeKontoPage()
{
    // filterAccountNameInput refuses characters as they are typed. The hint shows
    // kMaxAccountNameLength; checkAccountName applies the full rules on finish.
    m_name = lineEdit(QStringLiteral("accountName"), this);
    filterAccountNameInput(m_name);
    m_autoReceive = new QCheckBox(tr("Automatisch Konto  abfragen"), this);
    m_autoReceive->setObjectName(QStringLiteral("autoReceive"));
    m_standard = new QCheckBox(tr("als Standardkonto festlegen"), this);
    m_standard->setObjectName(QStringLiteral("standard"));

    auto *form = new QFormLayout;
    form->addRow(tr("&Kontoname:"), m_name);
    form->addRow(QString(), hint(tr("Höchstens %1 Zeichen, ohne \" * / : < > ? \\ |").arg(kMaxAccountNameLength), this));
    form->addRow(QString(), m_autoReceive);
    form->addRow(QString(), m_standard);
    return page(KontoPage,
                tr("Unter diesem Namen finden Sie das Konto in Tarvio wieder, zum Beispiel den Namen Ihres "
                   "Providers."),
                form);
}

QWidget *AccountAssistant::makeAddressPage()
{
    m_address = lineEdit(QStringLiteral("address"), this);
    m_address->setPlaceholderText(tr("anna.beispiel@example.org"));
    m_senderName = lineEdit(QStringLiteral("senderName"), this);
    m_senderName->setPlaceholderText(tr("Anna Beispiel"));
    m_replyTo = lineEdit(QStringLiteral("replyTo"), this);
    m_replyTo->setPlaceholderText(tr("leer: Antworten gehen an die eMail-Adresse"));

    auto *form = new QFormLayout;
    form->addRow(tr("eMail-&Adresse:"), m_address);
    form->addRow(tr("Absender&name:"), m_senderName);
    form->addRow(tr("An&twortadresse:"), m_replyTo);
    return page(AddressPage, tr("Diese Angaben sehen die Empfänger Ihrer Nachrichten."), form);
}

QWidget *AccountAssistant::makeServerPage()
{
    m_incoming = new QGroupBox(this);
    m_incoming->setObjectName(QStringLiteral("incoming"));
    // The suggestions follow the account kind. The group box title is set by load(), also from
    // IsImap.
    m_pop3Host = hostCombo(QStringLiteral("pop3Host"), m_original.IsImap ? kImapHosts : kPop3Hosts, this);
    m_pop3Security = securityCombo(QStringLiteral("pop3Security"), this);
    m_pop3Port = portEdit(QStringLiteral("pop3Port"), this);
    m_leaveOnServer = new QCheckBox(tr("Nachrichten auf dem Server belassen"), this);
    m_leaveOnServer->setObjectName(QStringLiteral("leaveOnServer"));
    auto *incoming = new QFormLayout(m_incoming);
    incoming->addRow(tr("&Server:"), m_pop3Host);
    incoming->addRow(tr("&Verbindungssicherheit:"), m_pop3Security);
    incoming->addRow(tr("&Anschluss:"), m_pop3Port);
    incoming->addRow(QString(), m_leaveOnServer);

    auto *outgoing = new QGroupBox(tr("PostAusgang (SMTP)"), this);
    m_smtpHost = hostCombo(QStringLiteral("smtpHost"), kSmtpHosts, this);
    m_smtpSecurity = securityCombo(QStringLiteral("smtpSecurity"), this);
    m_smtpPort = portEdit(QStringLiteral("smtpPort"), this);
    m_smtpAuth = new QCheckBox(tr("SMTP-Server erfordert Authentifizierung"), this);
    m_smtpAuth->setObjectName(QStringLiteral("smtpAuth"));
    m_smtpSettings = new QPushButton(tr("Einstellungen"), this);
    m_smtpSettings->setObjectName(QStringLiteral("smtpSettings"));
    auto *auth = new QHBoxLayout;
    auth->addWidget(m_smtpAuth);
    auth->addWidget(m_smtpSettings);
    auth->addStretch();
    auto *outgoingForm = new QFormLayout(outgoing);
    outgoingForm->addRow(tr("Se&rver:"), m_smtpHost);
    outgoingForm->addRow(tr("Verbindungss&icherheit:"), m_smtpSecurity);
    outgoingForm->addRow(tr("Ansc&hluss:"), m_smtpPort);
    outgoingForm->addRow(QString(), auth);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_incoming);
    layout->addWidget(outgoing);
    return page(ServerPage,
                tr("Die Namen der Server stehen in den Unterlagen Ihres Providers. Beim Wechsel der "
                   "Verbindungssicherheit wird der übliche Anschluss vorgeschlagen."),
                layout);
}

QWidget *AccountAssistant::makeNamePage()
{
    // The incoming login; collect() copies it to the outgoing server when SMTP uses the same
    // login.
    m_login = lineEdit(QStringLiteral("login"), this);
    m_password = lineEdit(QStringLiteral("password"), this);
    m_password->setEchoMode(QLineEdit::Password);
    auto *form = new QFormLayout;
    form->addRow(tr("&Anmeldename:"), m_login);
    form->addRow(tr("&Passwort:"), m_password);
    form->addRow(QString(), hint(tr("Ohne gespeichertes Passwort fragt Tarvio einmal je Programmlauf danach."), this));
    return page(NamePage,
                tr("Mit diesem Namen und Passwort meldet sich Tarvio beim Posteingangsserver an. Oft ist der "
                   "Anmeldename die eMail-Adresse."),
                form);
}

QWidget *AccountAssistant::makeSignaturePage()
{
    m_signature = new QPlainTextEdit(this);
    m_signature->setObjectName(QStringLiteral("signature"));
    // Lets Tab leave the signature instead of inserting a tab character.
    m_signature->setTabChangesFocus(true);
    m_autoSignature = new QCheckBox(tr("Signatur automatisch hinzfügen"), this);
    m_autoSignature->setObjectName(QStringLiteral("autoSignature"));
    auto *layout = new QVBoxLayout;
    layout->addWidget(m_signature, 1);
    layout->addWidget(m_autoSignature);
    return page(SignaturePage, tr("Diese Signatur kann unter jede neue Nachricht dieses Kontos gesetzt werden."),
                layout);
}

QWidget *AccountAssistant::makeFinishPage()
{
    // The form starts empty; updateSummary refills it each time the finish page is shown.
    m_summary = new QFormLayout;
    return page(FinishPage,
                m_new ? tr("Prüfen Sie die Angaben. Mit \u201EFertigstellen\u201C wird das Konto angelegt.")
                      : tr("Prüfen Sie die Angaben. Mit \u201EÜbernehmen\u201C werden die Änderungen übernommen."),
                m_summary);
}

// The signature is not part of TKonto and is not set here; setSignature fills it.
void AccountAssistant::load(const TKonto &a)
{
    m_name->setText(a.Konto);
    m_autoReceive->setChecked(a.AutoReceive);
    m_standard->setChecked(a.IsStandard);
    m_address->setText(a.Address);
    m_senderName->setText(a.SenderName);
    m_replyTo->setText(a.ReplyTo);
    m_incoming->setTitle(a.IsImap ? tr("PostEingang (IMAP)") : tr("PostEingang (POP3)"));
    m_pop3Host->setEditText(a.Pop3Host);
    selectSecurity(m_pop3Security, a.Pop3Security);
    m_pop3Port->setText(a.Pop3Port);
    m_leaveOnServer->setChecked(a.LeaveOnServer);
    m_smtpHost->setEditText(a.SmtpHost);
    selectSecurity(m_smtpSecurity, a.SmtpSecurity);
    m_smtpPort->setText(a.SmtpPort);
    m_smtpAuth->setChecked(a.SmtpAuth);
    // Set directly because the toggled connection does not exist yet. setChecked with an unchanged
    // value would not emit anyway.
    m_smtpSettings->setEnabled(a.SmtpAuth);
    m_smtpOwnLogin = a.SmtpAuthOther;
    // The own outgoing login is kept only when the account uses one. This way the login dialog
    // does not start with a copy of the incoming login.
    m_smtpUser = a.SmtpAuthOther ? a.SmtpUser : QString();
    m_smtpPassword = a.SmtpAuthOther ? a.SmtpPassword : QString();
    m_login->setText(a.Pop3User);
    m_password->setText(a.Pop3Password);
}

// Text fields are trimmed; passwords are taken as typed, blanks included.
TKonto AccountAssistant::collect() const
{
    TKonto a = m_original;
    a.Konto = m_name->text().trimmed();
    a.AutoReceive = m_autoReceive->isChecked();
    a.IsStandard = m_standard->isChecked();
    a.Address = m_address->text().trimmed();
    a.SenderName = m_senderName->text().trimmed();
    a.ReplyTo = m_replyTo->text().trimmed();
    a.Pop3Host = m_pop3Host->currentText().trimmed();
    a.Pop3Security = securityOf(m_pop3Security);
    a.Pop3Port = m_pop3Port->text().trimmed();
    a.LeaveOnServer = m_leaveOnServer->isChecked();
    a.SmtpHost = m_smtpHost->currentText().trimmed();
    a.SmtpSecurity = securityOf(m_smtpSecurity);
    a.SmtpPort = m_smtpPort->text().trimmed();
    a.Pop3User = m_login->text().trimmed();
    a.Pop3Password = m_password->text();
    a.SmtpAuth = m_smtpAuth->isChecked();
    // Without authentication the outgoing login is not used and stays as it was.
    if (a.SmtpAuth) {
        a.SmtpAuthOther = m_smtpOwnLogin;
        // Example: with the same login, Pop3User "anna" and its password become SmtpUser "anna"
        // and SmtpPassword, and SmtpAuthOther is false.
        a.SmtpUser = m_smtpOwnLogin ? m_smtpUser : a.Pop3User;
        a.SmtpPassword = m_smtpOwnLogin ? m_smtpPassword : a.Pop3Password;
    }
    return a;
}

AccountAssistant::Page AccountAssistant::currentPage() const
{
    return Page(m_pages->currentIndex());
}

// Indexes outside the pages are ignored. The shown step is bold in the normal text colour, and the
// others use the placeholder colour.
void AccountAssistant::showPage(Page which)
{
    if (which < KontoPage || which >= PageCount)
        return;
    m_pages->setCurrentIndex(which);
    for (int i = 0; i < m_steps.size(); ++i) {
        QFont font = m_steps[i]->font();
        font.setBold(i == which);
        m_steps[i]->setFont(font);
        m_steps[i]->setForegroundRole(i == which ? QPalette::WindowText : QPalette::PlaceholderText);
    }
    // The summary is rebuilt whenever the finish page is entered, so it shows the fields as they
    // are now.
    if (which == FinishPage)
        updateSummary();
    updateButtons();
    m_firstFields[which]->setFocus();
}

// Next needs a name, an address or a login on those pages; the server and signature pages do not
// block it. Finish needs seven filled fields only for a new account. When editing, it stays
// enabled and accept() does the checking. The reply-to address is never required.
void AccountAssistant::updateButtons()
{
    const Page current = currentPage();
    bool next = true;
    switch (current) {
    case KontoPage:
        next = !m_name->text().trimmed().isEmpty();
        break;
    case AddressPage:
        next = !m_address->text().trimmed().isEmpty();
        break;
    case NamePage:
        next = !m_login->text().trimmed().isEmpty();
        break;
    case FinishPage:
        next = false;
        break;
    default:
        break;
    }
    m_back->setEnabled(current > KontoPage);
    m_next->setEnabled(next);

    bool complete = true;
    if (m_new) {
        for (const QString &text : {m_name->text(), m_address->text(), m_pop3Host->currentText(), m_pop3Port->text(),
                                    m_smtpHost->currentText(), m_smtpPort->text(), m_login->text()})
            complete = complete && !text.trimmed().isEmpty();
    }
    m_finish->setEnabled(complete);
    // Enter moves on, and finishes on the last page.
    m_finish->setDefault(current == FinishPage);
    m_next->setDefault(current != FinishPage);
}

void AccountAssistant::updateSummary()
{
    // Each removeRow also deletes the row's widgets, so repeated visits do not pile up labels.
    while (m_summary->rowCount() > 0)
        m_summary->removeRow(0);
    const TKonto a = collect();
    auto row = [this](const QString &label, const QString &value) {
        auto *text = new QLabel(value, this);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_summary->addRow(label, text);
    };
    auto server = [](const QString &host, const QString &port, ConnectionSecurity security) {
        // Example: "pop.gmx.net:995, SSL/TLS". A missing host leaves the row empty, even when a
        // port is set.
        return host.isEmpty() ? QString() : host + u':' + port + QStringLiteral(", ") + securityText(security);
    };
    row(tr("Konto:"), a.Konto);
    row(tr("eMail-Adresse:"), a.SenderName.isEmpty() ? a.Address : a.SenderName + QStringLiteral(" <") + a.Address + u'>');
    if (!a.ReplyTo.isEmpty())
        row(tr("Antwortadresse:"), a.ReplyTo);
    row(tr("Posteingang:"), server(a.Pop3Host, a.Pop3Port, a.Pop3Security));
    row(tr("Postausgang:"), server(a.SmtpHost, a.SmtpPort, a.SmtpSecurity));
    row(tr("Anmeldename:"), a.Pop3User);
    QStringList options;
    if (a.AutoReceive)
        options << tr("automatisch abfragen");
    if (a.IsStandard)
        options << tr("Standardkonto");
    if (a.LeaveOnServer)
        options << tr("Nachrichten auf dem Server belassen");
    if (a.SmtpAuth)
        options << (a.SmtpAuthOther ? tr("SMTP-Anmeldung mit eigenem Namen") : tr("SMTP-Anmeldung wie Posteingang"));
    row(tr("Optionen:"), options.join(QStringLiteral(", ")));
}

// Example: an IMAP account with "143" in the field and a switch to SSL/TLS gets 993. A POP3
// account uses 110 and 995 instead.
void AccountAssistant::proposeIncomingPort()
{
    const ConnectionSecurity security = securityOf(m_pop3Security);
    if (m_original.IsImap)
        proposePort(m_pop3Port, {143, 993}, imapPort(security));
    else
        proposePort(m_pop3Port, {110, 995}, defaultPop3Port(security));
}

void AccountAssistant::proposeOutgoingPort()
{
    // Example: "587" and a switch to SSL/TLS gives 465. "2525" stays as typed.
    proposePort(m_smtpPort, {25, 587, 465}, defaultSmtpPort(securityOf(m_smtpSecurity)));
}

// A cancelled dialog changes nothing. When "same as incoming" is chosen, the old own login stays
// in the members and is shown again the next time. collect() ignores it while m_smtpOwnLogin is
// false.
void AccountAssistant::editSmtpLogin()
{
    SmtpLoginDialog dialog(m_smtpOwnLogin, m_smtpUser, m_smtpPassword, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_smtpOwnLogin = dialog.ownLogin();
    if (m_smtpOwnLogin) {
        m_smtpUser = dialog.user();
        m_smtpPassword = dialog.password();
    }
}

// Fills the signature page; load() leaves it untouched.
void AccountAssistant::setSignature(const QString &text, bool autoAdd)
{
    m_signature->setPlainText(text);
    m_autoSignature->setChecked(autoAdd);
}

// Maps a problem field to its page and widget; Name is the default target. showPage runs first
// because it focuses the page's first field, and setFocus then overrides that. Only line edits get
// their text selected; host combos are just focused.
void AccountAssistant::focusField(AccountInputProblem::Field field)
{
    using F = AccountInputProblem;
    struct Target
    {
        Page page;
        QWidget *widget;
    };
    Target target{KontoPage, m_name};
    switch (field) {
    case F::Name:
        break;
    case F::Address:
        target = {AddressPage, m_address};
        break;
    case F::ReplyTo:
        target = {AddressPage, m_replyTo};
        break;
    case F::Pop3Host:
        target = {ServerPage, m_pop3Host};
        break;
    case F::Pop3Port:
        target = {ServerPage, m_pop3Port};
        break;
    case F::SmtpHost:
        target = {ServerPage, m_smtpHost};
        break;
    case F::SmtpPort:
        target = {ServerPage, m_smtpPort};
        break;
    case F::Login:
        target = {NamePage, m_login};
        break;
    }
    showPage(target.page);
    target.widget->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(target.widget))
        edit->selectAll();
}

// Asks about each address and reply-to list that is non-empty and does not look valid. Text the
// user already chose to keep is not asked about again. Yes leads to the field and returns false.
// No remembers the text, so a later finish does not ask again for the same text. The same warning
// text is shown for both entries.
bool AccountAssistant::confirmAddresses(const TKonto &a, const QString &warning)
{
    struct Entry
    {
        AccountInputProblem::Field field;
        QString text;
        QString *kept;
    } entries[] = {
        {AccountInputProblem::Address, a.Address, &m_acceptedAddress},
        {AccountInputProblem::ReplyTo, a.ReplyTo, &m_acceptedReplyTo},
    };
    for (const Entry &entry : entries) {
        if (entry.text.isEmpty() || mailAddressesLookValid(entry.text) || *entry.kept == entry.text)
            continue;
        // "Wollen Sie den Eintrag korrigieren?": Yes goes to the field, No keeps the address.
        if (interaction().ask(Interaction::Icon::Warning, windowTitle(), warning, Interaction::Buttons::YesNo)
            == Interaction::Answer::Yes) {
            focusField(entry.field);
            return false;
        }
        *entry.kept = entry.text;
    }
    return true;
}

void AccountAssistant::accept()
{
    const TKonto account = collect();
    // The other accounts: all of them for a new account, all but the edited entry otherwise.
    QList<TKonto> others = m_accounts;
    if (m_index >= 0)
        others.removeAt(m_index);
    // A name the account had already is not compared again; a new or changed one must be free.
    const bool nameChanged = m_new || account.Konto != m_original.Konto;
    // An unchanged name is not compared again. Example: renaming "GMX" to "web" while "Web" exists
    // is refused, since accountNameTaken ignores case.
    const QList<TKonto> rivals = nameChanged ? others : QList<TKonto>();

    // The first check stops at its first problem. If that is only an address warning, the check
    // runs again without warnings, so a later hard problem is still found.
    std::optional<AccountInputProblem> problem = checkAccountInput(account, rivals, m_new, true);
    if (problem && problem->warningOnly) {
        if (!confirmAddresses(account, problem->text))
            return;
        problem = checkAccountInput(account, rivals, m_new, false);
    }
    // A hard problem shows its message and leads to the field; the dialog stays open.
    if (problem) {
        ShowErrorBox(problem->text);
        focusField(problem->field);
        return;
    }

    // Only one account may be standard. For a new account m_index is -1, so every existing entry
    // loses the flag.
    if (account.IsStandard) {
        for (int i = 0; i < m_accounts.size(); ++i) {
            if (i != m_index)
                m_accounts[i].IsStandard = false;
        }
    }
    if (m_new) {
        m_accounts.append(account);
        // m_index now points at the appended entry.
        m_index = int(m_accounts.size()) - 1;
    } else {
        m_accounts[m_index] = account;
    }
    // The signature goes out only through the hook, and only when it is not blank.
    const QString signature = m_signature->toPlainText();
    if (storeSignature && !signature.trimmed().isEmpty())
        storeSignature(account.Konto, signature, m_autoSignature->isChecked());
    // Closes with Accepted. The caller's list has already been changed; saving it is the caller's
    // part.
    QDialog::accept();
}

void AccountAssistant::reject()
{
    // Only a new account asks before closing; an edit is dropped at once. Escape also comes here.
    if (m_new
        && interaction().ask(Interaction::Icon::Warning, windowTitle(),
                             tr("Das neue Internetkonto wurde noch nicht erstellt.\r\n\r\nSind Sie sicher, das Sie "
                                "den Assistenten beenden möchten?"),
                             Interaction::Buttons::YesNo)
               != Interaction::Answer::Yes)
        return;
    QDialog::reject();
}

// --- "Postausgangsserver"

SmtpLoginDialog::SmtpLoginDialog(bool ownLogin, const QString &user, const QString &password, QWidget *parent)
    : QDialog(parent)
    , m_sameAsIncoming(new QRadioButton(tr("wie Posteingangsserver"), this))
    , m_ownLogin(new QRadioButton(tr("Anmeldung mit:"), this))
    , m_user(lineEdit(QStringLiteral("smtpUser"), this))
    , m_password(lineEdit(QStringLiteral("smtpPassword"), this))
{
    setWindowTitle(tr("Postausgangsserver"));
    m_sameAsIncoming->setObjectName(QStringLiteral("sameAsIncoming"));
    m_ownLogin->setObjectName(QStringLiteral("ownLogin"));
    m_user->setText(user);
    m_password->setText(password);
    m_password->setEchoMode(QLineEdit::Password);
    // Room for about 28 average characters.
    m_user->setMinimumWidth(m_user->fontMetrics().averageCharWidth() * 28);

    auto *form = new QFormLayout;
    // Indents the fields so they line up with the radio button's label text.
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
        + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    form->setContentsMargins(indent, 0, 0, 0);
    form->addRow(tr("Kontoname:"), m_user);
    form->addRow(tr("Passwort:"), m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *box = new QGroupBox(tr("Anmeldung am Postausgangsserver"), this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(m_sameAsIncoming);
    boxLayout->addWidget(m_ownLogin);
    boxLayout->addLayout(form);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(buttons);
    // The dialog keeps the size of its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    (ownLogin ? m_ownLogin : m_sameAsIncoming)->setChecked(true);
    // Choosing the own login moves the focus to the user name.
    connect(m_ownLogin, &QRadioButton::toggled, this, [this](bool own) {
        update();
        if (own)
            m_user->setFocus();
    });
    connect(m_user, &QLineEdit::textChanged, this, &SmtpLoginDialog::update);
    update();
}

// In "same as incoming" both fields are disabled. With an own login, OK needs a non-blank user
// name.
void SmtpLoginDialog::update()
{
    const bool own = m_ownLogin->isChecked();
    for (QLineEdit *edit : {m_user, m_password}) {
        edit->setReadOnly(!own);
        edit->setEnabled(own);
    }
    m_ok->setEnabled(!own || !m_user->text().trimmed().isEmpty());
}

bool SmtpLoginDialog::ownLogin() const
{
    return m_ownLogin->isChecked();
}

QString SmtpLoginDialog::user() const
{
    // The user name is trimmed; the password is returned as typed.
    return m_user->text().trimmed();
}

QString SmtpLoginDialog::password() const
{
    return m_password->text();
}

// --- the assistant for the store

bool runNewAccountAssistant(AccountStore &store, QWidget *parent, const SignatureStoreHook &storeSignature)
{
    // The assistant edits store.Accounts directly, so after acceptance the new account is already
    // in the store. SaveAccounts then writes that list.
    AccountAssistant assistant(store.Accounts, -1, parent);
    assistant.storeSignature = storeSignature;
    if (assistant.exec() != QDialog::Accepted)
        return false;
    // If the save fails, false is returned while the new account remains in store.Accounts in
    // memory. The store's lastError is shown on its own line when it has one.
    if (!store.SaveAccounts()) {
        ShowErrorBox(QCoreApplication::translate("tarvio::AccountAssistant", "Die Konten konnten nicht gespeichert "
                                                                              "werden.")
                     + (store.lastError().isEmpty() ? QString() : QStringLiteral("\r\n") + store.lastError()));
        return false;
    }
    return true;
}

} // namespace tarvio
