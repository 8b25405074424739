#include "OxFormPostReader.h"

#include "OxHTMLUtils.h"

#include <QTextBrowser>
#include <QVBoxLayout>

TFormPostReader::TFormPostReader(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormPostReader"));
    setAttribute(Qt::WA_DeleteOnClose);
    FView = new QTextBrowser(this);
    FView->setObjectName(QStringLiteral("Browser"));
    // Article text is written by strangers: nothing is followed or fetched.
    FView->setOpenLinks(false);
    FView->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    resize(640, 480);
}

TFormPostReader::~TFormPostReader() = default;

void TFormPostReader::LoadRelship(const TOxRQId& relshipId, const QString& headerHtml, const QString& bodyText)
{
    FRelship = relshipId;
    FView->setHtml(headerHtml + QStringLiteral("<br/><br/><pre>") + HtmlEncode(bodyText) + QStringLiteral("</pre>"));
}
