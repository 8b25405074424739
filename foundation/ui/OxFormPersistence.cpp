/*
 * Lets the persistence manager read and set a widget's position, size and window state through
 * TOxWidgetPlacement, and centres forms on their owners. TOxFormPersistence joins that adapter to
 * the XML manager and turns standard exceptions from restoring or saving into log lines. The
 * adapter holds the widget by a QPointer, so once the widget is gone its getters give defaults and
 * its setters do nothing.
 */
#include "OxFormPersistence.h"

#include "OxFormBase.h"
#include "OxUDebugLog.h"
#include "OxUProgressState.h"
#include "OxXMLStore.h"

#include <QGuiApplication>
#include <QScreen>

TOxWidgetPlacement::TOxWidgetPlacement(QWidget* form)
    : FForm(form)
{
}

QRect TOxWidgetPlacement::Placement() const
{
    if (!FForm)
        return {};
    // A maximized form keeps its normal placement to come back to.
    if (FForm->isMaximized() || FForm->isMinimized())
        return FForm->normalGeometry().isValid() ? FForm->normalGeometry() : FForm->geometry();
    // pos() includes the window frame and size() leaves it out, just as move() and resize() do in
    // SetPlacement, so a normal window does not drift by its frame's width at each save and
    // restore.
    return QRect(FForm->pos(), FForm->size());
}

void TOxWidgetPlacement::SetPlacement(const QRect& placement)
{
    if (!FForm)
        return;
    FForm->move(placement.topLeft());
    FForm->resize(placement.size());
}

TOxStoredWindowState TOxWidgetPlacement::WindowState() const
{
    if (FForm && FForm->isMaximized())
        return swsMaximized;
    if (FForm && FForm->isMinimized())
        return swsMinimized;
    return swsNormal;
}

void TOxWidgetPlacement::SetWindowState(TOxStoredWindowState state)
{
    if (!FForm)
        return;
    // Both bits are cleared first and the other state bits kept, so swsNormal needs no branch of
    // its own.
    Qt::WindowStates states = FForm->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (state == swsMaximized)
        states |= Qt::WindowMaximized;
    else if (state == swsMinimized)
        states |= Qt::WindowMinimized;
    FForm->setWindowState(states);
}

bool TOxWidgetPlacement::HasAllowShow() const
{
    return qobject_cast<TFormOxBase*>(FForm.data()) != nullptr;
}

bool TOxWidgetPlacement::AllowShow() const
{
    const auto* form = qobject_cast<TFormOxBase*>(FForm.data());
    // A widget not derived from TFormOxBase has no such flag and counts as allowed.
    return !form || form->AllowShow();
}

void TOxWidgetPlacement::SetAllowShow(bool allow)
{
    if (auto* form = qobject_cast<TFormOxBase*>(FForm.data()))
        form->SetAllowShow(allow);
}

QRect TOxWidgetPlacement::WorkArea() const
{
    const QScreen* screen = FForm && FForm->screen() ? FForm->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void OxCentreOnOwner(QWidget* form, const QWidget* owner)
{
    const QWidget* window = owner ? owner->window() : nullptr;
    // Climbs from a hidden window to the window of its parent, until one is visible or has no
    // parent. A dialog not yet shown thus centres its prompt on the window behind it.
    while (window && !window->isVisible() && window->parentWidget())
        window = window->parentWidget()->window();
    QRect area;
    // A hidden or minimized window gives no useful place, so the screen is used instead.
    if (window && window->isVisible() && !window->isMinimized())
        area = window->frameGeometry();
    else if (const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        form->move(OxCentredPlacement(form->frameGeometry().size(), area));
}

// The base is built before FPlacement, so its constructor may keep this address but must not call
// through it.
TOxFormPersistence::TOxFormPersistence(QWidget* form)
    : TOxPersistenceMgrXml(&FPlacement, form)
    , FPlacement(form)
{
}
void TOxFormPersistence::RestorePlacement()
{
    if (TOxXMLStore* store = XmlStore(); store && store->IsOpen()) {
        try {
            RestoreSettings();
        } catch (const std::exception& error) {
            // The log line names the parent's class, or "form" when there is no parent.
            DebugLog(QString::fromLatin1(parent() ? parent()->metaObject()->className() : "form")
                    + QStringLiteral(": placement not restored: ") + QString::fromUtf8(error.what()),
                3);
        }
    }
}

void TOxFormPersistence::SavePlacement()
{
    // Like restoring, this catches only exceptions derived from std::exception; others reach the
    // caller.
    if (TOxXMLStore* store = XmlStore(); store && store->IsOpen()) {
        try {
            SaveSettings();
        } catch (const std::exception& error) {
            DebugLog(QString::fromLatin1(parent() ? parent()->metaObject()->className() : "form")
                    + QStringLiteral(": placement not saved: ") + QString::fromUtf8(error.what()),
                3);
        }
    }
}

#include "moc_OxFormPersistence.cpp"
