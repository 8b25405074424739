/*
 * Builds a question that sets an existing file beside its would-be replacement, each with icon,
 * size and modification time. The constructor lays out the labels but leaves those that depend on
 * the files empty; Fill writes them when the dialog configuration's OnInitialize hook runs. The
 * caller therefore sets the public name, sizes and times before that hook fires. Yes and No are
 * the base dialog's OK and Cancel buttons under other names and captions.
 */
#include "OxFormConfFileReplace.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TFormConfFileReplace::TFormConfFileReplace(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormConfFileReplace"));
    auto* layout = new QVBoxLayout(Body());
    FTitle = NamedLabel(Body(), "dlgTitle");
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    layout->addWidget(FTitle);
    auto* group = new QGroupBox(Body());
    group->setObjectName(QStringLiteral("cxGroupBox1"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(NamedLabel(group, "LblQn1", GetLocalizedText(536, QStringLiteral("Would you like to replace the existing file:"))), 0, 0, 1, 2);
    FImage1 = NamedLabel(group, "Image1");
    FSize1 = NamedLabel(group, "LblFile1Size");
    FLastMod1 = NamedLabel(group, "LblLastMod1");
    // The icon spans two rows, so the size and the date stand one above the other beside it.
    grid->addWidget(FImage1, 1, 0, 2, 1);
    grid->addWidget(FSize1, 1, 1);
    grid->addWidget(FLastMod1, 2, 1);
    grid->addWidget(NamedLabel(group, "LblQn2", GetLocalizedText(537, QStringLiteral("with this one:"))), 3, 0, 1, 2);
    FImage2 = NamedLabel(group, "Image2");
    FSize2 = NamedLabel(group, "LblFile2Size");
    FLastMod2 = NamedLabel(group, "LblLastMod2");
    grid->addWidget(FImage2, 4, 0, 2, 1);
    grid->addWidget(FSize2, 4, 1);
    grid->addWidget(FLastMod2, 5, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    FOkButton->setObjectName(QStringLiteral("btnYes"));
    FCancelButton->setObjectName(QStringLiteral("btnNo"));
    // Fill has to wait for the hook: at this point the file fields still hold their defaults, such
    // as a size of 0.
    DlgConfig()->OnInitialize = [this](QObject*) { Fill(); };
}

void TFormConfFileReplace::InitializeForm()
{
    // The base goes first, so the title and captions set below are the last ones written.
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(534, QStringLiteral("Confirm File Replacement")));
    FOkButton->setText(GetLocalizedText(15, QStringLiteral("&Yes")));
    FCancelButton->setText(GetLocalizedText(16, QStringLiteral("&No")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
}

QString TFormConfFileReplace::SizeText(qint64 size)
{
    return QString::number(size) + QStringLiteral(" bytes");
}

void TFormConfFileReplace::Fill()
{
    const QString fileName = QFileInfo(ExistingFile).fileName();
    // The mark is filled by replace() because QString::arg() looks for %1, not %s. A translation
    // without %s simply shows no file name.
    FTitle->setText(GetLocalizedText(535, QStringLiteral("A file named \"%s\" already exists.")).replace(QStringLiteral("%s"), fileName));
    FSize1->setText(SizeText(ExistingSize));
    FSize2->setText(SizeText(NewSize));
    const QString caption = GetLocalizedText(538, QStringLiteral("Last modified:"));
    const QLocale locale;
    auto when = [&](TOxDateTime value) {
        return caption + QLatin1Char(' ') + locale.toString(value.ToDateTime(Qt::LocalTime), QLocale::LongFormat);
    };
    FLastMod1->setText(when(ExistingModified));
    FLastMod2->setText(when(NewModified));
    // Both pictures use the existing file's icon, since the dialog is given no path for the new
    // one.
    const QIcon icon = QFileIconProvider().icon(QFileInfo(ExistingFile));
    FImage1->setPixmap(icon.pixmap(32, 32));
    FImage2->setPixmap(icon.pixmap(32, 32));
}
#include "moc_OxFormConfFileReplace.cpp"
