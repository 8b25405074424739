/*
 * Builds a strip of labels about the focused item and fills it whenever its state object sends a
 * new display. The constructor makes the rows, then hands the state two callbacks: one tells
 * whether the pane can be seen at all, the other leads to Show. Show writes the texts and hides
 * rows or labels that would be empty. The address is kept in full beside its label, because the
 * label's text is shortened again on every resize, and a left click on it asks the data module to
 * navigate.
 */
#include "OxPaneMetaData.h"

#include "OxDataModule.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text = {}, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text is forced because a QLabel otherwise guesses the format, and a caption that
    // contains tags would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// The labels show plain text: the doubled "&" of a caption is for mnemonic
// controls only, so it is undone where a label draws the text itself.
QString Shown(const QString& caption)
{
    // Works on a copy: "R&&D" is shown as "R&D", while a single "&" stays as it is.
    return QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

TPaneMetaData::TPaneMetaData(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("PaneMetaData"));
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("PnlMetaData"));
    // The title takes 20 of these 90 pixels and the author row 24; the address row takes its own
    // height and the description gets the rest. With an address row of 1 pixel that leaves 90 - 20
    // - 24 - 1 = 45.
    strip->setFixedHeight(90);

    auto* titleBar = new QWidget(strip);
    titleBar->setFixedHeight(20);
    FTitle = MakeLabel(titleBar, QStringLiteral("PnlTitle"), {}, true);
    FBtnClose = new QToolButton(titleBar);
    FBtnClose->setObjectName(QStringLiteral("BtnClose"));
    FBtnClose->setToolTip(QStringLiteral("Close header pane"));
    FBtnClose->setText(QStringLiteral("\u00d7"));
    FBtnClose->setAutoRaise(true);
    FBtnClose->setFixedSize(17, 17);
    // The pane does not hide itself here; closing is left to whoever set OnCloseRequest, and
    // without one the click does nothing.
    connect(FBtnClose, &QToolButton::clicked, this, [this] {
        if (OnCloseRequest)
            OnCloseRequest(this);
    });
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(4, 0, 0, 0);
    titleLayout->addWidget(FTitle, 1);
    titleLayout->addWidget(FBtnClose);

    auto* authCat = new QWidget(strip);
    authCat->setObjectName(QStringLiteral("PnlAuthCatDiv"));
    authCat->setFixedHeight(24);
    FLblFileType = MakeLabel(authCat, QStringLiteral("PnlLblFileType"), QStringLiteral("File Type:"), true);
    FFileType = MakeLabel(authCat, QStringLiteral("PnlFileType"));
    auto* lblAuthor = MakeLabel(authCat, QStringLiteral("PnlLblAuthor"), QStringLiteral("Author:"), true);
    FAuthor = MakeLabel(authCat, QStringLiteral("PnlAuthor"));
    auto* email = new QToolButton(authCat);
    email->setObjectName(QStringLiteral("btnEMail"));
    email->setFixedSize(16, 16);
    email->setAutoRaise(true);
    email->setText(QStringLiteral("@"));
    auto* lblCategories = MakeLabel(authCat, QStringLiteral("PnlLblCategories"), QStringLiteral("Categories:"), true);
    FCategories = MakeLabel(authCat, QStringLiteral("PnlCategories"));
    auto* authLayout = new QHBoxLayout(authCat);
    authLayout->setContentsMargins(4, 0, 4, 0);
    for (QWidget* widget : { static_cast<QWidget*>(FLblFileType), static_cast<QWidget*>(FFileType),
             static_cast<QWidget*>(lblAuthor), static_cast<QWidget*>(FAuthor) })
        authLayout->addWidget(widget);
    authLayout->addSpacing(8);
    authLayout->addWidget(email);
    authLayout->addWidget(lblCategories);
    authLayout->addWidget(FCategories, 1);

    FUrlDiv = new QWidget(strip);
    FUrlDiv->setObjectName(QStringLiteral("PnlURLDiv"));
    FLblUrl = MakeLabel(FUrlDiv, QStringLiteral("PnlLblURL"), {}, true);
    FLblUrl->setFixedWidth(85);
    FUrl = MakeLabel(FUrlDiv, QStringLiteral("PnlURL"));
    FUrl->setCursor(Qt::PointingHandCursor);
    QFont urlFont = FUrl->font();
    urlFont.setUnderline(true);
    FUrl->setFont(urlFont);
    QPalette urlPalette = FUrl->palette();
    urlPalette.setColor(QPalette::WindowText, Qt::blue);
    FUrl->setPalette(urlPalette);
    // A QLabel has no clicked signal, so mouse releases on the address are caught in eventFilter.
    FUrl->installEventFilter(this);
    // The address is shortened to the row: its full length must not hold
    // the window wider.
    FUrl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* urlLayout = new QHBoxLayout(FUrlDiv);
    urlLayout->setContentsMargins(4, 0, 4, 0);
    urlLayout->addWidget(FLblUrl);
    urlLayout->addWidget(FUrl, 1);

    auto* descDiv = new QWidget(strip);
    descDiv->setObjectName(QStringLiteral("PnlDescDiv"));
    auto* lblDescrip = MakeLabel(descDiv, QStringLiteral("PnlLblDescrip"), QStringLiteral("Description:"), true);
    // The same width as the address label, so that both values start at the same left edge.
    lblDescrip->setFixedWidth(85);
    lblDescrip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FDescription = MakeLabel(descDiv, QStringLiteral("PnlDescription"));
    FDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* descLayout = new QHBoxLayout(descDiv);
    descLayout->setContentsMargins(4, 0, 4, 0);
    descLayout->addWidget(lblDescrip);
    descLayout->addWidget(FDescription, 1);

    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    stripLayout->addWidget(titleBar);
    stripLayout->addWidget(authCat);
    stripLayout->addWidget(FUrlDiv);
    stripLayout->addWidget(descDiv, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addStretch();

    // The holder's height is tested as well, because a pane inside a holder collapsed to zero
    // height can still report itself visible.
    FState.CanShow = [this] {
        const QWidget* holder = parentWidget();
        return isVisible() && isEnabled() && (!holder || holder->height() > 0);
    };
    // Set only after the labels exist, since Show writes to them without testing for null.
    FState.OnShow = [this](const TOxMetaDataDisplay& display) { Show(display); };
    FObserver = std::make_unique<TOxPaneMetaDataObserver>(&FState);
    FState.ClearFields();
}

TPaneMetaData::~TPaneMetaData()
{
    // Takes the state away from the observer while both objects are still alive.
    FObserver->SetPane(nullptr);
}

// Uses the title as the test for a focused item. With an empty title it returns early, so the
// hidden labels keep their former texts until the next focused display overwrites them.
void TPaneMetaData::Show(const TOxMetaDataDisplay& display)
{
    // Nothing focused: one line says what shows here, no empty labels.
    const bool focused = !display.Title.isEmpty();
    // These rows have no member of their own and are found by object name. After a rename the
    // lookup gives null and the row is skipped without a message.
    for (const char* name : { "PnlAuthCatDiv", "PnlDescDiv" })
        if (auto* row = findChild<QWidget*>(QLatin1String(name)))
            row->setVisible(focused);
    // No author: no "Author:" with nothing after it, and no mail button.
    const bool author = !display.Author.trimmed().isEmpty();
    for (const char* name : { "PnlLblAuthor", "PnlAuthor" })
        if (auto* widget = findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(author);
    // The mail mark only beside an address: after a bare name it reads as
    // "at" with the date left out.
    if (auto* mail = findChild<QWidget*>(QStringLiteral("btnEMail")))
        mail->setVisible(author && display.Author.contains(u'@'));
    if (!focused) {
        FTitle->setText(QStringLiteral("Select an item to see its details here."));
        // One pixel is also the height at which a focused item's address row counts as not shown,
        // as the test for more than 1 below has it.
        FUrlDiv->setFixedHeight(1);
        FLblUrl->hide();
        FUrl->hide();
        return;
    }
    FTitle->setText(Shown(display.Title));
    FCategories->setText(Shown(display.Categories));
    FCategories->setToolTip(display.CategoriesHint);
    FDescription->setText(Shown(display.Description));
    FDescription->setToolTip(display.DescriptionHint);
    FAuthor->setText(Shown(display.Author));
    FAuthor->setToolTip(display.AuthorHint);
    FFileType->setText(Shown(display.FileType));
    FLblFileType->setVisible(display.FileTypeShown);
    FFileType->setVisible(display.FileTypeShown);
    FLblUrl->setText(display.UrlLabel);
    // Kept whole for ShowUrlCaption, as the label itself holds only a shortened text. The tooltip
    // is more than a hint: eventFilter takes the address to open from it.
    FFullUrl = display.Url;
    FUrl->setToolTip(display.Url);
    FUrlDiv->setFixedHeight(display.UrlRowHeight);
    // The row shrunk to its line shows no slice of its label.
    const bool urlShown = display.UrlRowHeight > 1;
    FLblUrl->setVisible(urlShown);
    FUrl->setVisible(urlShown);
    ShowUrlCaption();
}

void TPaneMetaData::ShowUrlCaption()
{
    // The floor of 40 pixels covers a label that is still very narrow, for instance before it has
    // been laid out: a width of 12 is treated as 40. The cut is made in the middle, so the start
    // and end of the address stay readable.
    const int width = std::max(FUrl->contentsRect().width(), 40);
    FUrl->setText(FUrl->fontMetrics().elidedText(FFullUrl, Qt::ElideMiddle, width));
}

void TPaneMetaData::resizeEvent(QResizeEvent* event)
{
    TFormOxBase::resizeEvent(event);
    // Shortens again from FFullUrl, not from the text on show, so a wider pane brings back
    // characters cut earlier.
    ShowUrlCaption();
}

bool TPaneMetaData::eventFilter(QObject* watched, QEvent* event)
{
    // Takes only the left button's release on the address. That event is consumed even when
    // nothing is opened, while everything else goes on to the base class.
    if (watched == FUrl && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        TDM1* dm = DM1();
        // Navigation needs a data module, an application in its running state and a non-empty
        // address; otherwise the click has no effect.
        if (dm && dm->GetAppState() == apsRunning && !FUrl->toolTip().isEmpty())
            dm->RequestNavigate(FUrl->toolTip(), olocDefault, olmDefault, omodDefault);
        return true;
    }
    return TFormOxBase::eventFilter(watched, event);
}
#include "moc_OxPaneMetaData.cpp"
