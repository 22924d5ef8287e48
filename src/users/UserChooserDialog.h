#pragma once
// "Benutzer wählen": picks the user of this run at start.

#include "profile/Profile.h"

#include <QDialog>

class QListWidget;

namespace tarvio {

class UserChooserDialog : public QDialog
{
    Q_OBJECT
public:
    UserChooserDialog(Profile &profile, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }

    // OK: without a selection the dialog stays open with a hint; with one, the user
    // becomes the current one and the default of the next start.
    void accept() override;

private:
    Profile &m_profile;
    QListWidget *m_list;
};

} // namespace tarvio
