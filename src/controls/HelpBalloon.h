#pragma once
// Help balloons: a small frameless popup with an icon, a title and a text, shown at a
// control of its owner window. Controls are registered with the balloon as tools, each
// with its own text; the balloon shows a control's text when the pointer rests on the
// control. A window with context help lets F1 (or the What's-This mode and a click) on a
// registered control show the control's help text at once, titled "Info Tarvio"; the
// control's tag (setHelpTag) is its help context number.

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace tarvio {

class HelpBalloon : public QFrame
{
    Q_OBJECT
public:
    // The icons of a balloon's title.
    enum Icon { NoIcon = 0, InformationIcon = 1, WarningIcon = 2, ErrorIcon = 3 };

    // How long a balloon stays without being touched.
    static constexpr int kAutoHideDelay = 60000;

    explicit HelpBalloon(QWidget *owner);
    ~HelpBalloon() override;

    QWidget *owner() const { return m_owner; }

    // Registers a control (again: sets its text).
    void addTool(QWidget *control, const QString &text);
    void removeTool(QWidget *control);
    bool hasTool(const QWidget *control) const;
    QString toolText(const QWidget *control) const;

    // Sets the control's text, and the balloon's title and icon (no icon without a title);
    // the balloon hides after kAutoHideDelay. An empty text hides the balloon when it is
    // shown at that control.
    void setToolText(QWidget *control, int icon, const QString &text, const QString &title);

    // Shows the control's text at the control now; false when it has none.
    bool popUp(QWidget *control);

    // The help request for a control: the balloon of the control helped before is emptied,
    // then the control's help text (from its tag) is shown at the control with the title
    // "Info Tarvio" and the information icon, and the control is remembered.
    void showHelpFor(QWidget *control);

    QWidget *lastHelpedControl() const { return m_lastHelped; }
    QWidget *shownControl() const { return isVisible() ? m_shownAt.data() : nullptr; }
    QString title() const { return m_title; }
    int icon() const { return m_icon; }
    int autoHideDelay() const { return m_hideTimer.interval(); }
    // The text now shown (empty when hidden).
    QString shownText() const;

    // The widest the text of a balloon may be before it wraps.
    int maximumTextWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *registeredControlOf(QObject *watched) const;
    void layOut(const QString &text);
    void placeAt(QWidget *control);

    QPointer<QWidget> m_owner;
    QHash<QWidget *, QString> m_tools;
    QPointer<QWidget> m_shownAt;
    QPointer<QWidget> m_lastHelped;
    QString m_title;
    int m_icon = NoIcon;
    bool m_shownByHover = false;
    QTimer m_hideTimer;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
};

// The balloon of an owner window; none without an owner.
HelpBalloon *CreateHelpBalloon(QWidget *owner);
// Registers a control with the balloon.
void AddBalloonTool(HelpBalloon *balloon, QWidget *control, const QString &text = {});
// Sets the control's text, the balloon's title and icon (see HelpBalloon::setToolText).
void ShowBalloonText(HelpBalloon *balloon, QWidget *control, int icon, const QString &text, const QString &title);

// A control's tag: its help context number (0 when none was set).
void setHelpTag(QWidget *control, int tag);
int helpTag(const QWidget *control);

} // namespace tarvio
