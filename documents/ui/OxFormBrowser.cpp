#include "OxFormBrowser.h"

#include "OxBrowserView.h"

#include <QVBoxLayout>

TFormBrowser::TFormBrowser(QWidget* parent)
    : QWidget(parent)
    , FView(new TOxBrowserView(this))
{
    setObjectName(QStringLiteral("FormBrowser"));
    FView->setObjectName(QStringLiteral("WebBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    connect(FView, &TOxBrowserView::TitleChanged, this, [this](const QString& title) { setWindowTitle(title); });
}

TFormBrowser::~TFormBrowser() = default;

void TFormBrowser::NavigateTo(const QString& urlOrPath)
{
    FView->NavigateTo(urlOrPath);
}

void TFormBrowser::ShowArchive(const QString& path)
{
    FView->ShowArchive(path);
}

QString TFormBrowser::PageUrl() const
{
    return FView->Url().toString();
}

int TFormBrowser::ZoomPercent() const
{
    return FView->ZoomPercent();
}
