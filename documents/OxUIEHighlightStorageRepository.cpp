/*
 * Keeps highlights and the pages they belong to in a repository, converting between the
 * highlighter's in-memory form and repository records. Each storage operation first calls
 * Available, which picks the repository and hands out its agent with the calling thread's session,
 * and then works only through that pair. When no repository is open, AddHighlight and AddDocument
 * throw EOxHighlighterError, while the others give up quietly. The lock guards just the designated
 * id, which is copied out before use, so no repository call runs under it.
 */
#include "OxUIEHighlightStorageRepository.h"

#include "IEHighlighter.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUToolsDate.h"

namespace {

// Null counts as closed, so a failed lookup can be passed straight in. An object that is not a
// TOxReposInfoSvcs has no state to ask and counts as open; one that is must be in StateOpen
// exactly.
bool IsOpen(TOxInfoSvcs* infoSvcs)
{
    if (!infoSvcs)
        return false;
    auto* repos = dynamic_cast<TOxReposInfoSvcs*>(infoSvcs);
    return !repos || repos->GetState() == TOxReposInfoSvcs::StateOpen;
}

} // namespace

// DocIndex is not carried over: a record is tied to its page by URL, and the index is given anew
// on loading.
TOxHighlightRec OxHighlightInfoToRec(const QString& url, const TOxHighlightInfo& info)
{
    TOxHighlightRec rec;
    rec.HltId = info.Id;
    rec.HighlightedText = info.Text;
    rec.Instance = info.Instance;
    rec.Style = info.Style;
    rec.HltFlags = info.Flags;
    rec.AnnotText = info.AnnotationText;
    rec.AnnotImageURL = info.AnnotationImage;
    rec.FirstPartText = info.FirstPart.Text;
    rec.FirstPartInstance = info.FirstPart.Instance;
    rec.LastPartText = info.LastPart.Text;
    rec.LastPartInstance = info.LastPart.Instance;
    rec.StartPoint = info.StartPoint;
    rec.EndPoint = info.EndPoint;
    rec.CreationDate = info.CreationDate;
    rec.URL = url;
    return rec;
}

// The inverse of OxHighlightInfoToRec, except that rec.URL is dropped and the caller says which
// loaded document the highlight belongs to.
TOxHighlightInfo OxHighlightRecToInfo(const TOxHighlightRec& rec, int docIndex)
{
    TOxHighlightInfo info;
    info.DocIndex = docIndex;
    info.Id = rec.HltId;
    info.Text = rec.HighlightedText;
    info.Instance = rec.Instance;
    info.Style = rec.Style;
    info.Flags = rec.HltFlags;
    info.AnnotationText = rec.AnnotText;
    info.AnnotationImage = rec.AnnotImageURL;
    info.FirstPart = { rec.FirstPartText, rec.FirstPartInstance };
    info.LastPart = { rec.LastPartText, rec.LastPartInstance };
    info.StartPoint = rec.StartPoint;
    info.EndPoint = rec.EndPoint;
    info.CreationDate = rec.CreationDate;
    return info;
}

TOxIEHighlightStorageRepository::TOxIEHighlightStorageRepository(TOxCvRepositoriesController* controller)
    : FController(controller)
{
}

void TOxIEHighlightStorageRepository::SetRepositoryId(const QString& id)
{
    // The id may change while another thread is inside Available; that operation goes on with the
    // copy it took, and the next one sees the new id.
    std::lock_guard guard(FLock);
    FRepositoryId = id;
}

QString TOxIEHighlightStorageRepository::RepositoryId() const
{
    std::lock_guard guard(FLock);
    return FRepositoryId;
}

TOxCvRepositoriesController* TOxIEHighlightStorageRepository::Controller() const
{
    // The process's controller is asked for at each call, so the storage can be constructed before
    // one is installed. The result may be null, which Available treats as no repository.
    return FController ? FController : dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
}

// The services are looked up at every call, never remembered: a repository
// closed meanwhile must not be written through its old services.
bool TOxIEHighlightStorageRepository::Available(std::shared_ptr<IOxCvRepository>& agent, qint32& session)
{
    TOxCvRepositoriesController* controller = Controller();
    if (!controller)
        return false;
    TOxAllRepositoriesContext* context = controller->GetThreadContext();
    TOxInfoSvcs* infoSvcs = nullptr;
    // One copy serves the whole call, so the emptiness test and the lookup see the same id.
    const QString designated = RepositoryId();
    if (!designated.isEmpty()) {
        infoSvcs = controller->FindInfoSvcs(designated);
        if (infoSvcs && !IsOpen(infoSvcs)) {
            // Our session would keep a closing repository listed.
            context->CloseSession(infoSvcs);
            // Null leads into the fallback below. With "A" designated but closing and default "B"
            // open, the session on A is closed and the caller gets B's agent and session.
            infoSvcs = nullptr;
        }
    }
    if (!infoSvcs) {
        // Reached when no id is designated, when it is unknown and when its repository is not
        // open. IsOpen also covers a default that is not found.
        infoSvcs = controller->FindInfoSvcs(controller->GetDefaultRepositoryId());
        if (!IsOpen(infoSvcs))
            return false;
    }
    agent = infoSvcs->GetRepository();
    session = context->GetSessionHandle(infoSvcs);
    // A session handle of 0 means there is none. Both outputs may already be set when this answers
    // false, so callers use them only after true.
    return agent && session != 0;
}

QString TOxIEHighlightStorageRepository::RepositoryInUse()
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return QString();
    // The agent names itself, so after a fallback this gives the default's id, while RepositoryId
    // still gives the designated one.
    return agent->GetRepositoryId(session);
}

bool TOxIEHighlightStorageRepository::LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return false;
    QList<TOxHighlightRec> recs;
    agent->GetHighlightsOfUrl(session, url, recs);
    for (const TOxHighlightRec& rec : recs)
        highlighter->AddLoadedHighlight(OxHighlightRecToInfo(rec, docIndex));
    // True means that a repository was asked, even if it held no highlights for the URL.
    return true;
}

void TOxIEHighlightStorageRepository::AddHighlight(const QString& url, const TOxHighlightInfo& info)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        throw EOxHighlighterError(QStringLiteral(
            "Unable to store highlight information as the repository designated for storing highlights is not "
            "available.\r\nYou can use Tools->Options to assign another repository."));
    TOxHighlightRec rec = OxHighlightInfoToRec(url, info);
    // A new highlight is stamped here in UTC, replacing the date copied from info. SaveHighlight
    // leaves that date as it is.
    rec.CreationDate = NowUtc();
    agent->WriteHighlightRec(session, rec);
}

void TOxIEHighlightStorageRepository::SaveHighlight(const QString& url, const TOxHighlightInfo& info)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return;
    TOxHighlightRec rec = OxHighlightInfoToRec(url, info);
    agent->WriteHighlightRec(session, rec);
}

void TOxIEHighlightStorageRepository::UpdateHighlight(
    const QString& id, const QString& annotationText, const QString& annotationImage)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return;
    TOxHighlightRec rec;
    // Reading the whole record first keeps its anchor, style and creation date through the write.
    // An unknown id writes nothing, so an update cannot create a highlight.
    if (!agent->ReadHighlightRec(session, id, rec))
        return;
    rec.AnnotText = annotationText;
    rec.AnnotImageURL = annotationImage;
    agent->WriteHighlightRec(session, rec);
}

void TOxIEHighlightStorageRepository::DeleteHighlight(const QString& id)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (Available(agent, session))
        agent->DeleteHighlightRec(session, id);
}

bool TOxIEHighlightStorageRepository::FindDocument(
    const QString& url, QString& title, QString& content, TOxDateTime& lastAccessed, TOxDateTime& lastModified)
{
    // On failure title and content come back empty, but the two dates keep what the caller passed
    // in.
    title.clear();
    content.clear();
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return false;
    TOxHighlightedDocRec rec;
    // The only lookup here that passes true, and the only one whose PageContent is read
    // afterwards.
    if (!agent->FindHighlightedDoc(session, url, true, rec))
        return false;
    title = rec.PageTitle;
    content = rec.PageContent;
    lastAccessed = rec.LastAccessed;
    lastModified = rec.LastModified;
    return true;
}

void TOxIEHighlightStorageRepository::StoreDocument(const QString& url, const QString& title, const QString& content,
    const TOxDateTime& lastAccessed, const TOxDateTime& lastModified)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        return;
    TOxHighlightedDocRec rec;
    // A stored document lends its DocId, so the write below replaces that one instead of adding a
    // second for the URL. Without a match the id is 0.
    if (!agent->FindHighlightedDoc(session, url, false, rec))
        rec.DocId = 0;
    rec.URL = url;
    rec.PageTitle = title;
    rec.PageContent = content;
    rec.LastAccessed = lastAccessed;
    rec.LastModified = lastModified;
    agent->WriteHighlightedDocRec(session, rec);
}

void TOxIEHighlightStorageRepository::AddDocument(const QString& url, const QString& title, const QString& content)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (!Available(agent, session))
        throw EOxHighlighterError(
            QStringLiteral("Unable to store highlighted document information as the repository designated for "
                           "storing highlights is not available.\r\nYou can use Tools->Options to assign another "
                           "repository."));
    // One reading of the clock serves both dates, so a new document starts with equal access and
    // modification times.
    const TOxDateTime now = NowUtc();
    StoreDocument(url, title, content, now, now);
}

void TOxIEHighlightStorageRepository::UpdateDocument(const QString& url, const QString& title, const QString& content,
    const TOxDateTime& lastAccessed, const TOxDateTime& lastModified)
{
    StoreDocument(url, title, content, lastAccessed, lastModified);
}

bool TOxIEHighlightStorageRepository::DocumentExists(const QString& url)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    TOxHighlightedDocRec rec;
    // The order matters: agent is usable only once Available has answered true.
    return Available(agent, session) && agent->FindHighlightedDoc(session, url, false, rec);
}

void TOxIEHighlightStorageRepository::DeleteDocument(const QString& url)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    TOxHighlightedDocRec rec;
    // Deletion goes by DocId, so the URL is looked up first; a URL that is not stored deletes
    // nothing.
    if (Available(agent, session) && agent->FindHighlightedDoc(session, url, false, rec))
        agent->DeleteHighlightedDocRec(session, rec.DocId);
}

void TOxIEHighlightStorageRepository::FetchDocumentsByUrlPrefix(
    const QString& prefix, QList<TOxHighlightedDocSmryRec>& list, const TOxReposProgressEvent& progress)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    if (Available(agent, session))
        agent->FindHighlightedDocsByUrlPrefix(session, prefix, list, progress);
}

bool TOxIEHighlightStorageRepository::UpdateDocumentUrl(qint32 docId, const QString& newUrl)
{
    std::shared_ptr<IOxCvRepository> agent;
    qint32 session = 0;
    // The document is named by its id because the URL is the very thing that changes.
    return Available(agent, session) && agent->ChangeHighlightedDocUrl(session, docId, newUrl);
}
