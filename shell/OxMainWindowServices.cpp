/*
 * Carries requests from the data module to the main window through callbacks that the window fills
 * in. Attach puts handlers into the data module; for the two height requests they read the heights
 * through OnGetHeights, let the static rules work on that copy and hand it back through
 * OnSetHeights. Navigation requests are sorted by the form of the address and go to an item
 * handler, the mail program or the document handler. The remaining functions copy properties from
 * the top tree and its drop target to new ones, centre dialogs and find a layout file.
 */
#include "OxMainWindowServices.h"

#include "OxDataModule.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariant>

namespace {

// Cuts every character up to code 32 from both ends, so spaces, tabs, line breaks and other
// control codes go, while those inside the text stay. A text made only of such characters comes
// back empty.
QString TrimControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

} // namespace

bool OxMainIsExiting()
{
    return DM1() == nullptr || DM1()->IsExiting();
}

void TOxMainWindowServices::Attach(TDM1& dm)
{
    // The handlers capture this object, so Detach has to run before it is destroyed if the data
    // module lives on.
    dm.OnShowHoists = [this](QObject*, QObject*, bool value, bool readOnly) {
        if (!OnGetHeights)
            return false;
        TOxHoistAssHeights heights = OnGetHeights();
        const bool shown = ShowHoists(heights, value, readOnly);
        // A read-only request is a pure question: the answer comes from the current heights and
        // the panels are not touched.
        if (!readOnly && OnSetHeights)
            OnSetHeights(heights);
        return shown;
    };
    dm.OnShowAssnList = [this](QObject*, QObject*, bool value, bool readOnly) {
        if (!OnGetHeights)
            return false;
        TOxHoistAssHeights heights = OnGetHeights();
        const bool shown = ShowAssnList(heights, value, readOnly);
        if (!readOnly && OnSetHeights)
            OnSetHeights(heights);
        return shown;
    };
    dm.OnNavigateReq = [this](const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier,
                           TOxOpenMode mode) { NavigateReq(url, location, modifier, mode); };
}

void TOxMainWindowServices::Detach(TDM1& dm)
{
    dm.OnShowHoists = nullptr;
    dm.OnShowAssnList = nullptr;
    dm.OnNavigateReq = nullptr;
}

bool TOxMainWindowServices::ShowHoists(TOxHoistAssHeights& heights, bool value, bool readOnly)
{
    if (!readOnly) {
        if (value) {
            // Showing gives the hoists at least half the page, and the block grows by the same
            // amount so that the associated items keep their height. With a page of 400, a minimum
            // of 5 and hoists of 5, wanted is 200 and all three heights rise by 195.
            const int wanted = qMax(heights.HoistsMin, heights.AllFoldersPage / 2);
            if (heights.Hoists < wanted) {
                const int grow = wanted - heights.Hoists;
                heights.HoistAss += grow;
                heights.HoistAssClient += grow;
                heights.Hoists = wanted;
            }
            // When the associated items are still the taller part, the client height is split
            // evenly. The hoists get the odd pixel: 133 becomes 66 for the items and 67 for the
            // hoists.
            if (heights.Hoists < heights.AssnList) {
                heights.AssnList = heights.HoistAssClient / 2;
                heights.Hoists = heights.HoistAssClient - heights.AssnList;
            }
        } else {
            // Hoists already below their minimum give 0 here; a negative value would make hiding
            // enlarge the block.
            const int shrink = qMax(0, heights.Hoists - heights.HoistsMin);
            heights.HoistAss -= shrink;
            heights.HoistAssClient -= shrink;
            heights.Hoists -= shrink;
        }
    }
    return heights.Hoists > 9;
}

bool TOxMainWindowServices::ShowAssnList(TOxHoistAssHeights& heights, bool value, bool readOnly)
{
    if (!readOnly) {
        if (value) {
            // An area already at 45 or more keeps its height. The target of 45 is the smallest
            // height that passes the test for more than 44 at the end.
            if (heights.AssnList < AssnListShownHeight) {
                const int grow = AssnListShownHeight - heights.AssnList;
                heights.HoistAss += grow;
                heights.HoistAssClient += grow;
                heights.AssnList = AssnListShownHeight;
            }
        } else {
            const int shrink = heights.AssnList - heights.AssnListMin;
            heights.HoistAss -= shrink;
            heights.HoistAssClient -= shrink;
            heights.AssnList = heights.AssnListMin;
        }
    }
    return heights.AssnList > 44;
}

QString TOxMainWindowServices::MailToUrl(const QString& address)
{
    QString bare = address;
    if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        bare = bare.mid(7);
    // Only the address: "?", "&", "#", "," and line breaks are encoded, so a
    // crafted text cannot add recipients, headers or a body.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(bare, "@"));
}

void TOxMainWindowServices::NavigateReq(
    const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    const QString trimmed = TrimControls(url);
    if (trimmed.isEmpty())
        return;
    // This prefix is matched in lower case only. Without an item handler such an address is
    // dropped and does not fall through to the document handler.
    if (trimmed.startsWith(QLatin1String("cv://"))) {
        if (OnOpenItemReferenceUrl)
            OnOpenItemReferenceUrl(trimmed, location, modifier, mode);
    } else if (IsMailAddress(trimmed)) {
        ShellOpen(MailToUrl(trimmed));
    } else if (OnDocNavigate) {
        OnDocNavigate(trimmed, modifier, location);
    }
}

void TOxMainWindowServices::CopyProperties(const QObject* from, QObject* to, const QStringList& names)
{
    if (!from || !to)
        return;
    for (const QString& name : names) {
        const QByteArray key = name.toLatin1();
        const QVariant value = from->property(key.constData());
        // An invalid value means the source has no such property; the target then keeps its own.
        if (value.isValid())
            to->setProperty(key.constData(), value);
    }
}

void TOxMainWindowServices::NavTreeHook(QObject* tree)
{
    if (!tree)
        return;
    CopyProperties(TopNavTree.data(), tree, NavTreeProperties);
}

void TOxMainWindowServices::DropTextTargetHook(QObject* target)
{
    if (!target)
        return;
    CopyProperties(TopTreeDropTarget.data(), target, DropTargetProperties);
}

QPoint TOxMainWindowServices::CenterOn(const QRect& anchor, const QSize& dialog)
{
    return QPoint(anchor.left() + anchor.width() / 2 - dialog.width() / 2,
        anchor.top() + anchor.height() / 2 - dialog.height() / 2);
}

QString TOxMainWindowServices::AssnGridLayoutFile(const QString& dbFolder)
{
    if (dbFolder.isEmpty() || !QFileInfo(dbFolder).isDir())
        return QString();
    const QString file = JoinPath(dbFolder, QStringLiteral("DetAssnGridView.ini"));
    return QFileInfo(file).isFile() ? file : QString();
}
