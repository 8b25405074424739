#include "OxFormFloatingEmail.h"

#include "OxFormEmail.h"

#include <QVBoxLayout>

TFormFloatingEmail::TFormFloatingEmail(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormFloatingEmail"));
    // A window of its own: the desktop lists it apart from the main window.
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new TFormEmail(this);
    FView->setWindowFlags(Qt::Widget);
    layout->addWidget(FView);
}

void TFormFloatingEmail::FormClose()
{
    TFormOxBase::FormClose();
    FView->close();
    if (OnClosed)
        OnClosed(this);
}
