/*
 * Shows a tool-tip-like popup with an icon, a title and a text next to a registered control of its
 * owner window. Registered controls live in a hash from widget to text, and the balloon installs
 * itself as an event filter on each of them and on the owner, so eventFilter turns hovering into
 * popUp and F1 or What's-This into showHelpFor. popUp sizes the labels to the text, places the
 * frame under or above the control and starts the single-shot hide timer. m_shownAt,
 * m_shownByHover and m_lastHelped record where the balloon stands, whether hovering opened it, and
 * which control's help text must be emptied before the next help request.
 */
#include "controls/HelpBalloon.h"

#include "controls/ContextHelpText.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace tarvio {

namespace {

// Dynamic property under which setHelpTag stores a control's help context number; helpTag reads it
// back, and toInt gives 0 when it was never set.
constexpr char kHelpTagProperty[] = "tarvioHelpTag";

// The plain-text label should see only LF breaks, so CR LF is replaced first and any lone CR after
// it, e.g. "a\r\nb\rc" becomes "a\nb\nc"; in the other order CR LF would become two breaks.
QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The cast is unchecked, so callers pass only ShortcutOverride or KeyPress events. The keypad flag
// is masked out, so F1 counts only with no other modifier held; Shift+F1 does not.
bool isHelpKey(const QEvent *event)
{
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_F1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// The ToolTip flag makes the frame a top-level popup over the owner, and WA_ShowWithoutActivating
// keeps keyboard focus in the owner window while the balloon is shown.
HelpBalloon::HelpBalloon(QWidget *owner)
    : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_owner(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);

    m_iconLabel = new QLabel(this);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_textLabel = new QLabel(this);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setObjectName(QStringLiteral("balloonText"));
    m_titleLabel->setObjectName(QStringLiteral("balloonTitle"));

    // Icon and title share the first row and the text spans both columns below them; the
    // fixed-size constraint makes the frame take the labels' combined size.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->addWidget(m_iconLabel, 0, 0);
    grid->addWidget(m_titleLabel, 0, 1);
    grid->addWidget(m_textLabel, 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kAutoHideDelay);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);

    // Watching the owner lets eventFilter hide the balloon when the window hides, loses activation
    // or moves.
    if (owner)
        owner->installEventFilter(this);
}

// Only controls still in the hash are touched; a destroyed control has already been dropped by its
// destroyed handler.
HelpBalloon::~HelpBalloon()
{
    for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it)
        it.key()->removeEventFilter(this);
}

void HelpBalloon::addTool(QWidget *control, const QString &text)
{
    if (!control)
        return;
    // The filter and the destroyed connection are set up only on first registration, so
    // registering again only replaces the text and adds no second connection.
    if (!m_tools.contains(control)) {
        control->installEventFilter(this);
        connect(control, &QObject::destroyed, this, [this](QObject *gone) {
            // Only the address is used: the widget is already gone.
            m_tools.remove(static_cast<QWidget *>(gone));
        });
    }
    m_tools.insert(control, displayText(text));
}

void HelpBalloon::removeTool(QWidget *control)
{
    if (!m_tools.remove(control))
        return;
    control->removeEventFilter(this);
    // A null slot removes every connection from this control's destroyed signal to the balloon,
    // i.e. the removal lambda.
    disconnect(control, &QObject::destroyed, this, nullptr);
    if (m_shownAt == control)
        hide();
}

bool HelpBalloon::hasTool(const QWidget *control) const
{
    return m_tools.contains(const_cast<QWidget *>(control));
}

QString HelpBalloon::toolText(const QWidget *control) const
{
    return m_tools.value(const_cast<QWidget *>(control));
}

void HelpBalloon::setToolText(QWidget *control, int icon, const QString &text, const QString &title)
{
    if (!control)
        return;
    addTool(control, text);
    // Title and icon belong to the balloon, not to a control; an empty title leaves both as they
    // were, which showHelpFor relies on when it empties a text.
    if (!title.isEmpty()) {
        m_title = title;
        m_icon = icon;
    }
    m_hideTimer.setInterval(kAutoHideDelay);
    // A balloon already shown at this control is laid out again with the new text, or hidden when
    // the text is now empty.
    if (isVisible() && m_shownAt == control) {
        if (text.isEmpty())
            hide();
        else
            popUp(control);
    }
}

// A null control finds no text in the hash, so the single check covers it. layOut must run before
// placeAt, which positions the box by the frame's new size.
bool HelpBalloon::popUp(QWidget *control)
{
    const QString text = m_tools.value(control);
    if (!control || text.isEmpty())
        return false;
    layOut(text);
    placeAt(control);
    m_shownAt = control;
    // Cleared here because only the ToolTip case of eventFilter sets it again, right after this
    // returns true.
    m_shownByHover = false;
    show();
    raise();
    m_hideTimer.start();
    return true;
}

void HelpBalloon::showHelpFor(QWidget *control)
{
    if (!control)
        return;
    // Emptying the previous control's text with an empty title keeps title and icon and hides the
    // balloon if it is still shown there.
    if (m_lastHelped)
        setToolText(m_lastHelped, NoIcon, {}, {});
    setToolText(control, InformationIcon, balloonHelpText(helpTag(control)), balloonHelpTitle());
    popUp(control);
    m_lastHelped = control;
}

QString HelpBalloon::shownText() const
{
    return isVisible() ? m_textLabel->text() : QString();
}

// Example: an average character width of 7 px gives 420; a 1920 px wide screen allows 1280; the
// smaller, 420, wins. 100 px is the floor.
int HelpBalloon::maximumTextWidth() const
{
    int limit = m_textLabel->fontMetrics().averageCharWidth() * 60;
    const QScreen *screen = m_shownAt ? m_shownAt->screen() : this->screen();
    if (screen)
        limit = std::min(limit, screen->availableGeometry().width() * 2 / 3);
    return std::max(limit, 100);
}

void HelpBalloon::layOut(const QString &text)
{
    if (m_icon == NoIcon || m_title.isEmpty()) {
        m_iconLabel->clear();
        m_iconLabel->hide();
    } else {
        const QStyle::StandardPixmap pixmap = m_icon == WarningIcon ? QStyle::SP_MessageBoxWarning
                                              : m_icon == ErrorIcon ? QStyle::SP_MessageBoxCritical
                                                                    : QStyle::SP_MessageBoxInformation;
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        m_iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
        m_iconLabel->show();
    }
    m_titleLabel->setText(m_title);
    m_titleLabel->setVisible(!m_title.isEmpty());

    // As wide as the text's longest line, wrapped only beyond the maximum.
    m_textLabel->setWordWrap(false);
    m_textLabel->setText(text);
    m_textLabel->setMinimumSize(0, 0);
    m_textLabel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize natural = m_textLabel->sizeHint();
    const int maxWidth = maximumTextWidth();
    if (natural.width() <= maxWidth) {
        m_textLabel->setFixedSize(natural);
    } else {
        m_textLabel->setWordWrap(true);
        m_textLabel->setFixedSize(maxWidth, m_textLabel->heightForWidth(maxWidth));
    }
    adjustSize();
}

void HelpBalloon::placeAt(QWidget *control)
{
    // Example: a 200×30 control at global (100, 50) gives the anchor (124, 80), so the box's
    // top-left is (112, 82).
    const QPoint anchor = control->mapToGlobal(QPoint(std::min(control->width() / 2, 24), control->height()));
    QRect box(anchor + QPoint(-12, 2), size());
    if (const QScreen *screen = control->screen()) {
        const QRect area = screen->availableGeometry();
        if (box.bottom() > area.bottom()) // no room below: above the control
            box.moveBottom(control->mapToGlobal(QPoint(0, 0)).y() - 2);
        if (box.right() > area.right())
            box.moveRight(area.right());
        // Left is clamped after right, so a box wider than the screen ends at the left edge.
        if (box.left() < area.left())
            box.moveLeft(area.left());
        if (box.top() < area.top())
            box.moveTop(area.top());
    }
    move(box.topLeft());
}

QWidget *HelpBalloon::registeredControlOf(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && m_tools.contains(widget) ? widget : nullptr;
}

bool HelpBalloon::eventFilter(QObject *watched, QEvent *event)
{
    // Owner events are never consumed; the owner handles them as usual.
    if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::Move:
            hide();
            break;
        default:
            break;
        }
        return false;
    }
    QWidget *control = registeredControlOf(watched);
    if (!control)
        return false;
    switch (event->type()) {
    // Accepting the override makes Qt deliver F1 to the control as a KeyPress instead of firing a
    // window shortcut.
    case QEvent::ShortcutOverride:
        // F1 is the control's help, not a shortcut of the window.
        if (isHelpKey(event)) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (isHelpKey(event)) {
            showHelpFor(control);
            return true;
        }
        break;
    // Accepting tells the What's-This mode that the control has help, so the click then arrives as
    // a WhatsThis event.
    case QEvent::QueryWhatsThis:
        event->accept();
        return true;
    case QEvent::WhatsThis:
        showHelpFor(control);
        return true;
    case QEvent::ToolTip:
        // The pointer rests on the control: its text, when it has one, until it leaves.
        if (!popUp(control))
            return false;
        m_shownByHover = true;
        return true;
    case QEvent::Leave:
        // Only a balloon opened by hovering closes on Leave; a help balloon stays until its timer,
        // a click or an owner event.
        if (m_shownByHover && m_shownAt == control)
            hide();
        break;
    case QEvent::Hide:
        if (m_shownAt == control)
            hide();
        break;
    default:
        break;
    }
    return false;
}

// A click anywhere on the balloon closes it.
void HelpBalloon::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    hide();
}

HelpBalloon *CreateHelpBalloon(QWidget *owner)
{
    return owner ? new HelpBalloon(owner) : nullptr;
}

void AddBalloonTool(HelpBalloon *balloon, QWidget *control, const QString &text)
{
    if (balloon)
        balloon->addTool(control, text);
}

void ShowBalloonText(HelpBalloon *balloon, QWidget *control, int icon, const QString &text, const QString &title)
{
    if (balloon)
        balloon->setToolText(control, icon, text, title);
}

// A null control is ignored here, and helpTag gives 0 for it.
void setHelpTag(QWidget *control, int tag)
{
    if (control)
        control->setProperty(kHelpTagProperty, tag);
}

int helpTag(const QWidget *control)
{
    return control ? control->property(kHelpTagProperty).toInt() : 0;
}

} // namespace tarvio
