/*
 * Paints a splash picture in code, lays a version label over it and centres the window when it is
 * shown. The constructor publishes the widget in gFormStartup, HideStartupSplash closes it through
 * that pointer, and the destructor clears the pointer.
 */
#include "OxFormStartup.h"

#include "OxUToolsPath.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

TFormStartup* gFormStartup = nullptr;

namespace {

QPixmap ProductPicture()
{
    QPixmap picture(420, 240);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    gradient.setColorAt(1, QColor(0x10, 0x26, 0x3d));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(30);
    font.setBold(true);
    painter.setFont(font);
    // Moving both edges up by 20 keeps the height but shifts the text's centre from 120 to about
    // 100, away from the version line.
    painter.drawText(picture.rect().adjusted(0, -20, 0, -20), Qt::AlignCenter, QStringLiteral("Corvelle"));
    return picture;
}

} // namespace

TFormStartup::TFormStartup(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormStartup"));
    // Closing deletes the widget, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("img"));
    FImage->setPixmap(ProductPicture());
    FImage->setScaledContents(true);
    // The size must be fixed first: rect(), width() and height() below depend on it. At 240 high
    // the version label spans 206 to 230.
    setFixedSize(FImage->pixmap().size());
    FImage->setGeometry(rect());
    FVersion = new QLabel(QStringLiteral("Version"), this);
    FVersion->setObjectName(QStringLiteral("lblVersion"));
    FVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FVersion->setStyleSheet(QStringLiteral("color: white;"));
    FVersion->setGeometry(10, height() - 34, width() - 20, 24);
    gFormStartup = this;
}

TFormStartup::~TFormStartup()
{
    // Only the splash that the reference names clears it.
    if (gFormStartup == this)
        gFormStartup = nullptr;
}

void TFormStartup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FVersion->setText(QStringLiteral("Version: ") + GetProductVersion());
    FVersion->raise();
    // On a 1920 by 1040 area at the origin the centres are (959, 519) and (209, 119), giving
    // position (750, 400).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void HideStartupSplash()
{
    // A splash already closed but not yet destroyed is no longer visible, so a second call does
    // nothing.
    if (gFormStartup && gFormStartup->isVisible())
        gFormStartup->close();
}
#include "moc_OxFormStartup.cpp"
