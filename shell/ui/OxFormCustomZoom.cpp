/*
 * Asks for a zoom percentage and passes it to FZoom, which keeps the browser and supplies the
 * limits. Each showing has FZoom prepare itself and then loads the spin box from it; if that
 * fails, the dialog reports it and cancels itself. A click on OK and Enter in the box both end in
 * Accept, which hands the number over before it sets the modal result.
 */
#include "OxFormCustomZoom.h"

#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

TFormCustomZoom::TFormCustomZoom(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormCustomZoom"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    FLabel = new QLabel(QStringLiteral("Zoom percent:"), this);
    FLabel->setObjectName(QStringLiteral("lblZoomPct"));
    FPercent = new QSpinBox(this);
    FPercent->setObjectName(QStringLiteral("edPercent"));
    FPercent->setSuffix(QStringLiteral("%"));
    FPercent->installEventFilter(this);
    // The spin box and the line edit inside it are both watched, so a key is caught whichever of
    // the two receives it.
    FPercent->findChild<QLineEdit*>()->installEventFilter(this);
    FLabel->setBuddy(FPercent);
    row->addWidget(FLabel);
    row->addWidget(FPercent, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOK = new QPushButton(QStringLiteral("&OK"), this);
    FOK->setObjectName(QStringLiteral("btnOK"));
    FOK->setDefault(true);
    FCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    layout->addLayout(buttons);
    connect(FOK, &QPushButton::clicked, this, &TFormCustomZoom::Accept);
    connect(FCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TFormCustomZoom::InitializeForm()
{
    // Not localised: the caption stands as it is.
    setWindowTitle(QStringLiteral("Custom Zoom"));
}

void TFormCustomZoom::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (parentWidget()) {
        // Centres on the parent's top-level window: with a host spanning x 0 to 999 and a dialog
        // 300 wide, x becomes 499 - 149 = 350.
        const QRect host = parentWidget()->window()->frameGeometry();
        move(host.center() - rect().center());
    }
    if (!FZoom.Prepare()) {
        OxMessageDlg(TOxCustomZoom::NoBrowserMessage, mtError, mbOK);
        // Closing inside the show would leave the modal run waiting: posted.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
        return;
    }
    // The range must come before the value: a spin box starts with 0 to 99 and would cut 150 down
    // to 99.
    FPercent->setRange(FZoom.Minimum(), FZoom.Maximum());
    FPercent->setValue(FZoom.Value());
    FPercent->selectAll();
    FPercent->setFocus();
}

bool TFormCustomZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The key is consumed after the click, so it cannot also reach the default button.
            FOK->click();
            return true;
        }
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        if (ctrl && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // Ctrl steps by ten, 100 to 110 for example, and stepBy stops at the range's ends.
            // Consuming the key keeps the box from adding its own step.
            FPercent->stepBy(key->key() == Qt::Key_Up ? 10 : -10);
            return true;
        }
    }
    return TFormOxBase::eventFilter(watched, event);
}

void TFormCustomZoom::Accept()
{
    // Settles text that is still being typed, so value() below returns what the box finally holds.
    FPercent->interpretText();
    FZoom.Accept(FPercent->value());
    SetModalResult(mrOk);
}
#include "moc_OxFormCustomZoom.cpp"
