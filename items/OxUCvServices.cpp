/*
 * Connects the item model with subsystems installed at run time: the repositories controller, the
 * command layer, the capture engine and the server client. Services are held as plain pointers
 * that this code never frees, factories as copies behind a lock. A repositories context keeps one
 * session for each information services object, opens it on first request and makes items,
 * relationships and extensions bound to itself. The remaining functions keep no state: they pick a
 * message's body, inline its pictures, map server results and parse a version.
 */
#include "OxUCvServices.h"

#include "OxLocalize.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <mutex>

TOxInfoSvcs::~TOxInfoSvcs() = default;

void TOxInfoSvcs::SetSessionPasswordHandler(qint32, const TOxSessionPasswordEvent&)
{
}

TOxCvAccessController* TOxInfoSvcs::GetAccessController(qint32)
{
    return nullptr;
}

void TOxInfoSvcs::DropPendingNewItems(qint32, const QStringList&)
{
    // Raises instead of returning quietly, which would leave the caller believing that the items
    // will not be written.
    throw EOxRepositoryException(QStringLiteral("These services keep no queue to drop items from."), reInvalidOperation);
}

// ---- TOxAllRepositoriesContext ----

TOxAllRepositoriesContext::TOxAllRepositoriesContext() = default;

TOxAllRepositoriesContext::~TOxAllRepositoriesContext() = default;

int TOxAllRepositoriesContext::IndexOfPair(const TOxInfoSvcs* infoSvcs) const
{
    // The direction does not affect the result, because RegisterSession keeps at most one pair for
    // each information services object.
    for (int i = int(FSessions.size()) - 1; i >= 0; --i)
        if (FSessions[i].InfoSvcs == infoSvcs)
            return i;
    return -1;
}

qint32 TOxAllRepositoriesContext::GetSessionHandle(TOxInfoSvcs* infoSvcs)
{
    // Handle 0 stands for no session. Null services also give 0, since RegisterSession never adds
    // a pair for them.
    const qint32 session = FindSessionHandle(infoSvcs);
    if (session != 0 || !infoSvcs)
        return session;
    // OpenSession registers the new session with this context.
    return infoSvcs->OpenSession(this, OxDefaultCacheSizeClass);
}

qint32 TOxAllRepositoriesContext::FindSessionHandle(TOxInfoSvcs* infoSvcs) const
{
    const int index = IndexOfPair(infoSvcs);
    return index < 0 ? 0 : FSessions[index].Session;
}

void TOxAllRepositoriesContext::RegisterSession(TOxInfoSvcs* infoSvcs, qint32 session)
{
    if (!infoSvcs)
        return;
    const int index = IndexOfPair(infoSvcs);
    // A second registration replaces the handle instead of adding a pair, so lookups cannot find
    // an outdated one.
    if (index >= 0)
        FSessions[index].Session = session;
    else
        FSessions.append(TSessionPair { infoSvcs, session });
    // Nothing here passes on a later change of OnPassword, so it should be assigned before the
    // first session is opened.
    infoSvcs->SetSessionPasswordHandler(session, OnPassword);
}

void TOxAllRepositoriesContext::RemoveSession(TOxInfoSvcs* infoSvcs)
{
    const int index = IndexOfPair(infoSvcs);
    if (index >= 0)
        FSessions.removeAt(index);
}

void TOxAllRepositoriesContext::CloseSession(TOxInfoSvcs* infoSvcs)
{
    const int index = IndexOfPair(infoSvcs);
    if (index < 0)
        return;
    // The handle is copied and the pair removed before the services are called. They may call
    // RemoveSession in turn, which then finds nothing to do, and the pair is gone even if closing
    // throws.
    const qint32 session = FSessions[index].Session;
    FSessions.removeAt(index);
    infoSvcs->CloseSession(session);
}

void TOxAllRepositoriesContext::CloseAllSessions()
{
    // Takes the first pair anew each time, because CloseSession shortens the list; an iterator
    // would not survive that.
    while (!FSessions.isEmpty())
        CloseSession(FSessions.first().InfoSvcs);
}

void TOxAllRepositoriesContext::ClearSessionCaches()
{
    // Walks a copy, so that sessions opened or closed during the calls do not disturb the loop.
    // One opened meanwhile is not visited.
    for (const TSessionPair& pair : QList<TSessionPair>(FSessions))
        pair.InfoSvcs->ClearSessionCache(pair.Session);
}

void TOxAllRepositoriesContext::RefreshSessions()
{
    // Services without a connected agent are passed over. The shared pointer keeps the agent alive
    // for the length of the call.
    for (const TSessionPair& pair : QList<TSessionPair>(FSessions))
        if (const std::shared_ptr<IOxCvRepository> agent = pair.InfoSvcs->GetRepository())
            agent->RefreshDatasets(pair.Session);
}

int TOxAllRepositoriesContext::GetSessionCount() const
{
    return int(FSessions.size());
}

std::shared_ptr<IOxCvItem> TOxAllRepositoriesContext::CreateItem(TOxInfoSvcs* infoSvcs, quint8 itemType)
{
    if (!infoSvcs)
        throw EOxRepositoryException(QStringLiteral("Error creating item, InfoSvcs is unassigned"), reInvalidParameter);
    // The registry supplies the maker for the type code; the new object is tied to this context
    // and so to its sessions.
    return CvItemClassFromItemType(itemType)(this, infoSvcs);
}

std::shared_ptr<IOxCvRelationship> TOxAllRepositoriesContext::CreateRelationship(
    TOxInfoSvcs* infoSvcs, quint8 relationshipType)
{
    if (!infoSvcs)
        throw EOxRepositoryException(
            QStringLiteral("Error creating relationship, InfoSvcs is unassigned"), reInvalidParameter);
    return CreateCvRelationship(relationshipType, this, infoSvcs);
}

std::shared_ptr<IOxCvExtension> TOxAllRepositoriesContext::CreateExtension(TOxInfoSvcs* infoSvcs, quint8 extnType)
{
    if (!infoSvcs)
        throw EOxRepositoryException(
            QStringLiteral("Error creating extension, InfoSvcs is unassigned"), reInvalidParameter);
    // Extension types run from 0 (attribute set type) to 5 (keyword).
    if (extnType > 5)
        throw EOxRepositoryException(
            QStringLiteral("Error creating extension, unknown extension type code (%1)").arg(extnType),
            reInvalidParameter);
    return CvExtnClassFromExtnType(extnType)(this, infoSvcs);
}

// ---- Process-wide services ----

namespace {

// Atomic so that any thread may read the pointers. This covers the pointer, not the life of the
// object, which must outlast the calls under way when it is taken out.
std::atomic<TOxCvRepositoriesCtlr*> gRepositoriesCtlr { nullptr };
std::atomic<IOxCmdServices*> gCmdServices { nullptr };
std::atomic<IOxCaptureServices*> gCaptureServices { nullptr };

// A factory another subsystem installs; any thread may ask it.
template <class F> class TOxInstalledFactory {
public:
    void Set(const F& factory)
    {
        std::lock_guard lock(FLock);
        FFactory = factory;
    }
    // What the factory makes, null while none is installed.
    auto Make()
    {
        // The factory is copied under the lock and called outside it. A factory that itself calls
        // Set or Make would otherwise block on the mutex, which is not recursive, and a slow one
        // would hold up other threads.
        F factory;
        {
            std::lock_guard lock(FLock);
            factory = FFactory;
        }
        // The conditional turns nullptr into the factory's own smart pointer type, which auto then
        // returns.
        return factory ? factory() : nullptr;
    }

private:
    std::mutex FLock;
    F FFactory;
};

TOxInstalledFactory<TOxQuilmarAPClientBrokerFactory> gBrokerFactory;
TOxInstalledFactory<TOxServerRepositoryAgentFactory> gServerAgentFactory;

IOxCmdServices& RequireCmdServices()
{
    // Loaded once, so that the pointer checked is the pointer returned; a second load could meet a
    // null stored in between.
    IOxCmdServices* services = gCmdServices.load();
    if (!services)
        throw EOxRepositoryException(QStringLiteral("Error: command services are unassigned."), reSystemError);
    return *services;
}

} // namespace

TOxCvRepositoriesCtlr::~TOxCvRepositoriesCtlr() = default;

TOxCvRepositoriesCtlr* GetRepositoriesCtlr()
{
    return gRepositoriesCtlr.load();
}

void SetRepositoriesCtlr(TOxCvRepositoriesCtlr* controller)
{
    gRepositoriesCtlr.store(controller);
}

// ---- Command layer ----

void RaiseItemNotFound(const TOxRQId& itemRQId)
{
    const QString text = GetLocalizedText(500,
        QStringLiteral("An item required to complete this operation could not be found in the repository.\r\n"
                       "In shared repositories, this could have happened if another user deleted the item.\r\n"
                       "You are advised to click on your navigation tree and choose Refresh from the toolbar."));
    // The id is appended outside the localised text, so it appears whatever the translation says.
    throw EOxCmdHException(text + QStringLiteral(" RQId = ") + RQIdToStr(itemRQId), 104);
}

IOxCmdServices::~IOxCmdServices() = default;

IOxCmdServices* GetCmdServices()
{
    return gCmdServices.load();
}

void SetCmdServices(IOxCmdServices* services)
{
    gCmdServices.store(services);
}

// This function and those down to DiscardUpdates look the services up at each call, so newly
// installed ones take effect with the next call.
std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache)
{
    return RequireCmdServices().FindItem(itemRQId, bypassCache);
}

std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache)
{
    return RequireCmdServices().FindRelship(relshipRQId, bypassCache);
}

std::shared_ptr<IOxCvItem> FindItemInContext(
    TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache)
{
    return RequireCmdServices().FindItemInContext(context, itemRQId, bypassCache);
}

bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights)
{
    return RequireCmdServices().CheckItemAccess(item, rights);
}

void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
    std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship, const QString& entityId)
{
    RequireCmdServices().CreateChildItem(itemType, parent, caption, item, relationship, entityId);
}

void CommitUpdates()
{
    RequireCmdServices().CommitUpdates();
}

void DiscardUpdates()
{
    RequireCmdServices().DiscardUpdates();
}

// ---- Content capture engine ----

IOxMimePart::~IOxMimePart() = default;

IOxMsgStorage::~IOxMsgStorage() = default;

IOxCaptureServices::~IOxCaptureServices() = default;

IOxCaptureServices* GetCaptureServices()
{
    return gCaptureServices.load();
}

void SetCaptureServices(IOxCaptureServices* services)
{
    gCaptureServices.store(services);
}

namespace {

// Without a subtype, any subtype of the type matches.
bool IsMimeType(const IOxMimePart* part, const char* type, const char* subtype = nullptr)
{
    if (part->GetContentType().compare(QLatin1String(type), Qt::CaseInsensitive) != 0)
        return false;
    return !subtype || part->GetContentSubtype().compare(QLatin1String(subtype), Qt::CaseInsensitive) == 0;
}

// Deeper than any real message; a hostile one stops here.
constexpr int MaxBodyDepth = 64;

bool IsViewableText(const IOxMimePart* part)
{
    // A calendar alternative is data for a calendar, not a text to read.
    return IsMimeType(part, "text") && !IsMimeType(part, "text", "calendar");
}

// Returns the part to show as the body, or null. The root has depth 0, so a part at depth 64 is
// still looked at and one at 65 is not.
const IOxMimePart* FindBodyPart(const IOxMimePart* part, bool preferHtml, int depth)
{
    if (!part || depth > MaxBodyDepth)
        return nullptr;
    if (!IsMimeType(part, "multipart"))
        return IsViewableText(part) ? part : nullptr;
    // Any other multipart is judged by its first part alone: when that is a picture, the answer is
    // null even if a text follows.
    if (part->GetContentSubtype().compare(QLatin1String("alternative"), Qt::CaseInsensitive) != 0)
        return part->GetPartCount() > 0 ? FindBodyPart(part->GetPart(0), preferHtml, depth + 1) : nullptr;
    // Alternatives come in increasing faithfulness: the last one the view
    // shows wins, HTML before plain text.
    const IOxMimePart* html = nullptr;
    const IOxMimePart* plain = nullptr;
    const IOxMimePart* other = nullptr;
    // Runs from the last alternative to the first and keeps the first find of each kind, which is
    // therefore the last one in the message.
    for (int i = part->GetPartCount() - 1; i >= 0; --i) {
        const IOxMimePart* found = FindBodyPart(part->GetPart(i), preferHtml, depth + 1);
        if (!found)
            continue;
        // Sorts by the part found, not by the alternative itself: a multipart/related holding a
        // page counts as HTML.
        if (IsMimeType(found, "text", "html"))
            html = html ? html : found;
        else if (IsMimeType(found, "text", "plain"))
            plain = plain ? plain : found;
        else
            other = other ? other : found;
    }
    if (preferHtml && html)
        return html;
    // For plain text followed by HTML, preferHtml gives the HTML and otherwise the plain text.
    // HTML still comes last here, so that a message with nothing else has a body.
    return plain ? plain : other ? other : html;
}

} // namespace

QString IOxMimePart::GetContentId() const
{
    return {};
}

const IOxMimePart* FindMimeBodyPart(const IOxMimePart* root, bool preferHtml)
{
    return FindBodyPart(root, preferHtml, 0);
}

QByteArray InlineMimeContentIds(const IOxMimePart* root, const QByteArray& html)
{
    // Without a "cid:" there is nothing to replace, and the walk over the parts is saved.
    if (!root || !html.contains("cid:"))
        return html;
    // The parts named by a Content-ID, a walk bounded like the body's.
    QHash<QByteArray, const IOxMimePart*> named;
    // An explicit stack takes the place of recursion; each entry carries its depth for the limit.
    QList<QPair<const IOxMimePart*, int>> pending { { root, 0 } };
    while (!pending.isEmpty()) {
        const auto [part, depth] = pending.takeLast();
        const QString id = part->GetContentId().trimmed();
        // The first part visited keeps a duplicate id. Since the stack gives back its last entry
        // first, of two sibling parts 0 and 1 with the same id, part 1 wins.
        if (!id.isEmpty() && !named.contains(id.toUtf8()))
            named.insert(id.toUtf8(), part);
        if (depth < MaxBodyDepth) {
            for (int i = 0; i < part->GetPartCount(); ++i) {
                if (const IOxMimePart* child = part->GetPart(i))
                    pending.append({ child, depth + 1 });
            }
        }
    }
    QByteArray result;
    qsizetype copied = 0;
    // In <img src="cid:a"> the address starts at 10 and ends at 15. The first 10 bytes are copied,
    // the data address follows, copied becomes 15, and the rest is added after the loop.
    for (qsizetype at = html.indexOf("cid:"); at >= 0; at = html.indexOf("cid:", at + 4)) {
        qsizetype end = at + 4;
        // The address ends at a quote, white space or a closing bracket, which covers attributes,
        // quoted or not, and url(...) in styles.
        static const QByteArray stops("\"' \t\r\n)>");
        while (end < html.size() && !stops.contains(html[end]))
            ++end;
        // Addresses in HTML are percent-encoded while the map holds plain ids: a%40b is looked up
        // as a@b.
        const QByteArray id = QByteArray::fromPercentEncoding(html.mid(at + 4, end - at - 4));
        const IOxMimePart* part = named.value(id);
        // Skipping leaves copied where it is, so the unchanged address goes out with the next
        // stretch of text.
        if (!part)
            continue;
        QString type = part->GetContentType() + u'/' + part->GetContentSubtype();
        // Only pictures become data addresses: nothing active enters the page.
        if (!IsMimeType(part, "image"))
            continue;
        if (IsMimeType(part, "image", "svg+xml"))
            type = QStringLiteral("image/svg+xml");
        result += html.mid(copied, at - copied);
        result += "data:" + type.toLatin1() + ";base64," + part->GetBody().toBase64();
        copied = end;
    }
    result += html.mid(copied);
    return result;
}

// Neither this function nor ReadMsgStringProp falls back on the other's type; a caller that does
// not know how the file stores a string has to ask for both.
QString ReadMsgWideStringProp(IOxMsgStorage& storage, quint16 propTag)
{
    return storage.ReadStringProp(propTag, OxMsgPropTypeUnicode);
}

QString ReadMsgStringProp(IOxMsgStorage& storage, quint16 propTag)
{
    return storage.ReadStringProp(propTag, OxMsgPropTypeString8);
}

// ---- Server repository client ----

int ServerResultToRepositoryError(int serverResult)
{
    switch (serverResult) {
    case 11004:
        return reAccessDenied;
    case 11002:
        return reNotFound;
    case 11003:
    case 11009:
        return reInvalidParameter;
    case 11006:
    case 11007:
    case 11008:
    case 11010:
    case 11011:
        return reInvalidConfiguration;
    // Results without a case, such as 11005, end here, so a new server result needs its own case
    // to be told apart from a system error.
    default:
        return reSystemError;
    }
}

IOxCvRepositoryAgentServer::~IOxCvRepositoryAgentServer() = default;

IOxQuilmarAPClientBroker::~IOxQuilmarAPClientBroker() = default;

void SetQuilmarAPClientBrokerFactory(const TOxQuilmarAPClientBrokerFactory& factory)
{
    gBrokerFactory.Set(factory);
}

std::unique_ptr<IOxQuilmarAPClientBroker> CreateQuilmarAPClientBroker()
{
    // The result is null while no factory is installed, so callers must test it.
    return gBrokerFactory.Make();
}

void SetServerRepositoryAgentFactory(const TOxServerRepositoryAgentFactory& factory)
{
    gServerAgentFactory.Set(factory);
}

std::shared_ptr<IOxCvRepositoryServer> CreateServerRepositoryAgent()
{
    return gServerAgentFactory.Make();
}

qint32 ParseServiceVersion(const QString& version)
{
    // For "1.4.2" the dots are at 1 and 3: major is "1", minor is the one character from 2, and
    // the result is 65540, the value of OxServerServiceVersion. Further parts are ignored.
    const int dot = version.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    const auto number = [](const QString& part) {
        bool ok = false;
        const int value = part.toInt(&ok);
        return ok ? value : 0;
    };
    const int major = number(version.left(dot));
    const int nextDot = version.indexOf(QLatin1Char('.'), dot + 1);
    // Without a second dot the length -1 takes the rest of the text, so "1.4" gives the same
    // result as "1.4.2".
    const int minor = number(version.mid(dot + 1, nextDot < 0 ? -1 : nextDot - dot - 1));
    // Major fills the upper 16 bits, so results order as versions do: 1.10 is 65546 and comes
    // after 1.4, which a comparison of texts would reverse. The mask keeps a large minor out of
    // the major: 65537 counts as 1.
    return qint32((quint32(major) << 16) | (quint32(minor) & 0xFFFF));
}
