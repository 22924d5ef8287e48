/*
 * Builds the start-up user chooser. The constructor fills a list with the profile's users, stores
 * each data folder in the item's UserRole and marks the profile's current user. OK and a double
 * click both end in accept(). It requires a selected item; without one it shows a hint and stays
 * open. With one it hands the name and the folder found for it to the profile.
 */
#include "users/UserChooserDialog.h"

#include "platform/Interaction.h"
#include "users/UserChoice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace tarvio {

UserChooserDialog::UserChooserDialog(Profile &profile, QWidget *parent)
    : QDialog(parent)
    , m_profile(profile)
    , m_list(new QListWidget(this))
{
    setWindowTitle(tr("Benutzer wählen"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Mit welchem Benutzer soll Tarvio starten?"), this));
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserChooserDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UserChooserDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &UserChooserDialog::accept);

    for (const UserEntry &user : ListUsers(profile)) {
        auto *item = new QListWidgetItem(user.name, m_list);
        item->setData(Qt::UserRole, user.dataFolder);
        // Marking the current name lets OK work at once. If no entry matches, no item is current,
        // so OK shows the hint.
        if (user.name == profile.CurrentUserName)
            m_list->setCurrentItem(item);
    }
}

void UserChooserDialog::accept()
{
    QListWidgetItem *item = m_list->currentItem();
    // An item can be current without being selected, so both are checked before anything is
    // changed.
    if (!item || !item->isSelected()) {
        interaction().message(Interaction::Icon::Information, tr("Benutzer wählen"),
                              tr("Sie haben noch keinen Benutzer ausgewählt.\r\n\r\nMarkieren Sie in der Liste den Benutzer."));
        return;
    }
    const QString name = item->text();
    // The folder is looked up again by name instead of read from the item's UserRole. With
    // duplicate names it is the folder of the first match.
    m_profile.SelectUser(name, FindUserFolder(m_profile, name));
    QDialog::accept();
}

} // namespace tarvio
