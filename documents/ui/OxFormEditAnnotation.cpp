/*
 * Builds the dialog that edits the note on a highlight and the picture shown with it, and turns
 * picture names into icons for its list. The constructor lays out the controls with English
 * captions and fills the list; InitializeForm later puts in the localized texts, with the English
 * ones as fallback. A caller passes values in with SetAnnotation and reads them back with
 * AnnotationText and ImageValue. Deleting has no result of its own: it ends as OK with an empty
 * text, so the caller has to treat an empty text as a removal.
 */
#include "OxFormEditAnnotation.h"

#include "OxDlgConf.h"
#include "OxHighlightActionRules.h"
#include "OxLocalize.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Outside any namespace, as the resource's initialiser is declared there.
static void InitAnnotationResources()
{
    Q_INIT_RESOURCE(annotation_images);
}

QIcon OxAnnotationImageIcon(const QString& imageName)
{
    // Repeating the registration is harmless, so each call makes sure of it instead of relying on
    // an earlier one.
    InitAnnotationResources();
    const QString name = imageName.toLower();
    // The index lookup answers a usable position even for an unknown name, so the item found is
    // compared with the name asked for. An unknown "xyz.gif" gets the first item's index, differs
    // from its value and yields a null icon.
    if (OxAnnotationImageItems().at(OxAnnotationImageIndex(name)).Value != name)
        return {};
    const QString path = QStringLiteral(":/annotations/") + name;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

TFormEditAnnotation::TFormEditAnnotation(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormEditAnnotation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    FTitle = new QLabel(QStringLiteral("Edit Highlight Annotation"), Body());
    FTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FDescription = new QLabel(Body());
    FDescription->setObjectName(QStringLiteral("lblDescription"));
    FDescription->setWordWrap(true);
    FTextLabel = new QLabel(QStringLiteral("Annotation:"), Body());
    FTextLabel->setObjectName(QStringLiteral("lblAnnotation"));
    FText = new QPlainTextEdit(Body());
    FText->setObjectName(QStringLiteral("memAnnotation"));
    FText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTextLabel->setBuddy(FText);
    FImageLabel = new QLabel(QStringLiteral("Image:"), Body());
    FImageLabel->setObjectName(QStringLiteral("lblImage"));
    FImage = new QComboBox(Body());
    FImage->setObjectName(QStringLiteral("cbImage"));
    FImage->setMaxVisibleItems(11);
    FImageLabel->setBuddy(FImage);
    // The image name travels as the entry's data, which ImageValue returns. The order has to stay
    // that of OxAnnotationImageItems, as SetAnnotation selects by the index in that table.
    for (const TOxAnnotationImageItem& item : OxAnnotationImageItems())
        FImage->addItem(OxAnnotationImageIcon(item.Value), item.Description, item.Value);
    layout->addWidget(FTitle);
    layout->addWidget(FDescription);
    layout->addWidget(FTextLabel);
    layout->addWidget(FText, 1);
    layout->addWidget(FImageLabel);
    layout->addWidget(FImage);

    // The button box is reached through the OK button's parent. The action role keeps a click on
    // Delete from ending the dialog by itself; DeleteClicked decides that.
    auto* buttons = qobject_cast<QDialogButtonBox*>(FOkButton->parentWidget());
    FDelete = new QPushButton(QStringLiteral("&Delete"), this);
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    if (buttons)
        buttons->addButton(FDelete, QDialogButtonBox::ActionRole);
    connect(FDelete, &QPushButton::clicked, this, &TFormEditAnnotation::DeleteClicked);

    DlgConfig()->OnInitialize = [this](QObject*) {
        FImage->setEnabled(FImage->count() > 0);
        FText->setFocus();
    };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(HelpContext); };
    resize(420, 340);
}

void TFormEditAnnotation::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(515, QStringLiteral("Edit Annotation")));
    FTitle->setText(GetLocalizedText(516, FTitle->text()));
    FDescription->setText(GetLocalizedText(517,
        QStringLiteral("This dialog enables you to edit the message associated with a highlight, also known as the "
                       "highlight's annotation. When an annotation is defined, the image selected here will be "
                       "displayed at the beginning of the highlight.")));
    FTextLabel->setText(GetLocalizedText(518, FTextLabel->text()));
    FImageLabel->setText(GetLocalizedText(519, FImageLabel->text()));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FHelpButton->setText(GetLocalizedText(4, FHelpButton->text()));
}

void TFormEditAnnotation::SetAnnotation(const QString& text, const QString& imageName)
{
    // A blank text counts as no annotation, so the image name given with it is ignored: "  " with
    // "005.gif" opens empty at the first item.
    if (text.trimmed().isEmpty()) {
        FText->clear();
        FImage->setCurrentIndex(0);
        return;
    }
    FText->setPlainText(text);
    FImage->setCurrentIndex(OxAnnotationImageIndex(imageName));
}

QString TFormEditAnnotation::AnnotationText() const
{
    return FText->toPlainText();
}

QString TFormEditAnnotation::ImageValue() const
{
    return FImage->currentData().toString();
}

void TFormEditAnnotation::DeleteClicked()
{
    if (OxMessageDlg(QStringLiteral("Are you sure you want to delete the annotation?"), mtWarning, mbYes | mbNo)
        != mrYes)
        return;
    FText->clear();
    // Clicking OK, rather than closing directly, runs whatever is tied to that button.
    FOkButton->click();
}
#include "moc_OxFormEditAnnotation.cpp"
