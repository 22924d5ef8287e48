#pragma once
// The windows of the add-on services. They only collect input; the rules they apply
// (NameRules, FolderPassword) are model functions.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarvio {

// Information window: caption, text and two further lines; an OK button.
class InfoWindow : public QDialog
{
    Q_OBJECT
public:
    InfoWindow(const QString &caption, const QString &text, const QString &note1, const QString &note2,
               QWidget *parent = nullptr);
};

// Asks for the name of a new folder.
class NodeNameDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NodeNameDialog(QWidget *parent = nullptr);
    // The name as it will be stored (cleanNodeName).
    QString name() const;

private:
    void updateOk();

    QLineEdit *m_name;
    QDialogButtonBox *m_buttons;
};

// Asks for the password of an encrypted folder and for the "ask every time" flag.
class FolderPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    FolderPasswordDialog(const QString &folderFile, bool askEveryTime, QWidget *parent = nullptr);
    QString password() const;
    bool askEveryTime() const;

private:
    QLineEdit *m_password;
    QCheckBox *m_askEveryTime;
    QDialogButtonBox *m_buttons;
};

// Asks for a new folder password twice; stays open until the rule is met or cancelled.
class NewFolderPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewFolderPasswordDialog(const QString &folderFile, QWidget *parent = nullptr);
    QString password() const;
    void accept() override;

private:
    QLineEdit *m_password;
    QLineEdit *m_repetition;
    QLabel *m_problem;
};

// Asks for the name of a new user; stays open until the name is accepted or cancelled.
class NewUserDialog : public QDialog
{
    Q_OBJECT
public:
    NewUserDialog(QStringList existingUsers, QStringList existingDataFolders, QWidget *parent = nullptr);
    // The accepted name.
    QString name() const { return m_accepted; }
    void accept() override;

private:
    QStringList m_existingUsers;
    QStringList m_existingDataFolders;
    QLineEdit *m_name;
    QLabel *m_problem;
    QString m_accepted;
};

} // namespace tarvio
