#include "OxFormBase.h"

#include "OxUPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPointer>

TFormOxBase::TFormOxBase(QWidget* parent)
    : QDialog(parent)
{
}

int TFormOxBase::ShowModal()
{
    if (!FAllowShow)
        return mrCancel;
    FClosing = false;
    setResult(mrNone);
    // The window the user came from takes the keys again when the form
    // closes, even where no window manager hands the activation back.
    const QPointer<QWidget> from = QApplication::activeWindow();
    const int result = exec();
    if (from && from != this && from->isVisible() && !QApplication::activeWindow())
        from->activateWindow();
    return result;
}

void TFormOxBase::SetModalResult(int result)
{
    done(result);
}

void TFormOxBase::reject()
{
    // A form docked into another window is part of that window: Escape
    // there must not take it away.
    if (!isWindow())
        return;
    done(mrCancel);
}

void TFormOxBase::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFormOxBase::FormClose()
{
    FClosing = true;
}

void TFormOxBase::closeEvent(QCloseEvent* event)
{
    // A docked form has no dialog to reject: it closes unless a form of its
    // own kind refuses (its page's close question).
    if (isWindow())
        QDialog::closeEvent(event);
    else
        event->accept();
    if (event->isAccepted())
        FClosing = true;
}

void TFormOxBase::showEvent(QShowEvent* event)
{
    FClosing = false;
    QDialog::showEvent(event);
}

void TFormOxBase::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && !FClosing)
        Q_EMIT TitleChanged(this);
}
#include "moc_OxFormBase.cpp"
