/*
 * Keeps one TDM1 behind a process-wide pointer and routes shared work through it. Construction
 * claims the pointer, makes the application services if there are none and registers the clipboard
 * formats; destruction empties the shared lists, closes the sessions and only then gives the
 * pointer up. Requests to the main window go out through callbacks that may be unset: the split
 * view calls then raise, the other requests do nothing.
 */
#include "OxDataModule.h"

#include "OxUClipFormats.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QUrl>

#include <atomic>

namespace {
std::atomic<TDM1*> gDM1 { nullptr };
}

const QString TDM1::DefaultProductWebAddress = QStringLiteral("https://www.corvelle.org");

TDM1* DM1()
{
    return gDM1.load();
}

TDM1::TDM1()
    : FMainContext(std::make_unique<TOxAllRepositoriesContext>())
    , FNavTreeSource(FMainContext.get())
{
    TDM1* expected = nullptr;
    // The pointer is claimed in one atomic step, so of two constructions only one succeeds. A
    // throw here leaves the constructor unfinished: the members already built are freed, but ~TDM1
    // does not run and so cannot clear the first instance's pointer.
    if (!gDM1.compare_exchange_strong(expected, this))
        throw EOxCmdHException(QStringLiteral("There can only be one instance of TDM1."), 10004);
    // FOwnAppServices stays null when the services already exist, so the destructor frees them
    // only if they were made here.
    if (!AppServices())
        FOwnAppServices = std::make_unique<TOxAppServices>();
    for (const QString& name : OxProgramClipboardFormatNames())
        FClipboardFormats.append(GetClipboardFormatId(name));
}

TDM1::~TDM1()
{
    DebugLog(QStringLiteral("TDM1.DataModuleDestroy begin"), 4);
    FNavTreeList.Clear();
    FCmdHandlers.clear();
    FSearchTerms.clear();
    // Sessions are closed while the context still exists and DM1() still answers this object.
    FMainContext->CloseAllSessions();
    FMainContext.reset();
    FOwnAppServices.reset();
    gDM1.store(nullptr);
    DebugLog(QStringLiteral("TDM1.DataModuleDestroy end"), 4);
}

TOxAppState TDM1::GetAppState() const
{
    // Without application services the state reads as apsExiting, so IsExiting() is then true.
    return AppServices() ? AppServices()->GetAppState() : apsExiting;
}

void TDM1::SetAppState(TOxAppState state)
{
    if (AppServices())
        AppServices()->SetAppState(state);
}

bool TDM1::IsExiting() const
{
    return GetAppState() == apsExiting;
}

QString TDM1::GetUserFullName(bool lastNameFirst) const
{
    if (UserFirstName.isEmpty())
        return UserLastName;
    if (UserLastName.isEmpty())
        return UserFirstName;
    return lastNameFirst ? UserLastName + QStringLiteral(", ") + UserFirstName
                         : UserFirstName + QLatin1Char(' ') + UserLastName;
}

QString TDM1::BuildRedirectUrl(const QString& target) const
{
    // Values are percent-encoded: a "&" or blank in a target or version must
    // not split or end the query.
    const auto value = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return ProductWebAddress + QStringLiteral("/redirect.asp?Target=") + value(target) + QStringLiteral("&ProductName=")
        + value(ProductName) + QStringLiteral("&Edition=") + value(QStringLiteral("Professional"))
        + QStringLiteral("&Release=") + value(ProductVersion);
}

qint32 TDM1::GetDefaultReposContext()
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (!controller)
        return 0;
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
    return infoSvcs ? FMainContext->GetSessionHandle(infoSvcs) : 0;
}

void TDM1::AddCmdHandler(QObject* handler)
{
    // std::less gives unrelated pointers a total order, which a plain < does not promise. A
    // handler already at the place found is not added again, so one removal is enough.
    const auto at = std::lower_bound(FCmdHandlers.begin(), FCmdHandlers.end(), handler, std::less<QObject*>());
    if (at == FCmdHandlers.end() || *at != handler)
        FCmdHandlers.insert(at, handler);
}

void TDM1::RemoveCmdHandler(QObject* handler)
{
    FCmdHandlers.removeOne(handler);
}

void TDM1::SetSearchTerms(const QStringList& terms)
{
    FSearchTerms.clear();
    for (const QString& term : terms) {
        // Search and duplicate test both ignore case, and the first spelling wins: "Beta",
        // "alpha", "ALPHA" ends as "alpha", "Beta".
        const auto at = std::lower_bound(FSearchTerms.begin(), FSearchTerms.end(), term,
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        if (at == FSearchTerms.end() || at->compare(term, Qt::CaseInsensitive) != 0)
            FSearchTerms.insert(at, term);
    }
}

void TDM1::SetControl(const QString& name, QObject* control)
{
    FControls.insert(name, QPointer<QObject>(control));
}

QObject* TDM1::GetControl(const QString& name) const
{
    // An unknown name gives null, the same answer as for a destroyed control.
    return FControls.value(name).data();
}

// A successful copy is made once per map: if copy(7) answers 3, the map keeps 3 for 7 and later
// requests return it without calling the hook. A negative index or an unset hook gives -1 and
// records nothing.
int TDM1::CopyImage(TOxIntegerMap& map, const std::function<int(int)>& copy, int systemIndex)
{
    if (systemIndex < 0)
        return -1;
    qint32 index = -1;
    if (map.TryGetValue(systemIndex, index))
        return index;
    index = copy ? copy(systemIndex) : -1;
    // A failed copy is tried again on the next request.
    if (index >= 0)
        map.SetValue(systemIndex, index);
    return index;
}

int TDM1::GetItemTypeImageForSystemImage(int systemIndex)
{
    return CopyImage(FItemTypeImageMap, OnCopyItemTypeImage, systemIndex);
}

int TDM1::GetPageTabImageForSystemImage(int systemIndex)
{
    return CopyImage(FPageTabImageMap, OnCopyPageTabImage, systemIndex);
}

bool TDM1::IsSplitViewVisible()
{
    if (!OnSplitPanelVisCtrl)
        throw EOxCmdHException(QStringLiteral("OnSplitPanelVisCtrl event not connected."), 120);
    return OnSplitPanelVisCtrl(nullptr, nullptr, false, true);
}

void TDM1::SetSplitViewVisible(bool visible)
{
    if (!OnSplitPanelVisCtrl)
        throw EOxCmdHException(QStringLiteral("OnSplitPanelVisCtrl event not connected."), 120);
    OnSplitPanelVisCtrl(nullptr, nullptr, visible, false);
}

bool TDM1::RequestNavigate(
    const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    // The answer tells only whether a handler was connected and called, not whether the navigation
    // succeeded.
    if (!OnNavigateReq)
        return false;
    OnNavigateReq(url, location, modifier, mode);
    return true;
}

void TDM1::RequestToolbarUpdate()
{
    if (OnUpdateToolbar)
        OnUpdateToolbar();
}

void TDM1::RequestInvalidatePaneHighlights()
{
    if (OnInvalidatePaneHighlightsReq)
        OnInvalidatePaneHighlightsReq();
}

void TDM1::ShowMetaDataForRelship(const TOxRQId& relshipId)
{
    if (OnShowMetaData)
        OnShowMetaData(relshipId);
}
