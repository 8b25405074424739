/*
 * Serves the captions offered for associations and packs an association's two arrow tips into one
 * direction number. Reading for an item is lenient: without an item, a repository or a session it
 * answers an empty list. The functions on the default repository get it and its session through
 * DefaultAssnRepository, so they raise before they touch the caption list when either is missing.
 */
#include "OxUAssnCaptions.h"

#include "OxDataModule.h"
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"

namespace {

std::shared_ptr<IOxCvRepository> DefaultAssnRepository(qint32& session)
{
    TDM1* dm = DM1();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(controller->GetDefaultRepositoryId()) : nullptr;
    session = dm ? dm->GetDefaultReposContext() : 0;
    // A session of 0 is refused as well, so the callers can use the repository and the session
    // without checking them.
    if (!infoSvcs || !infoSvcs->GetRepository() || session == 0)
        throw EOxCmdHException(
            QStringLiteral("Association captions: Default repository not assigned"), OxCmdErrUnexpectedType);
    return infoSvcs->GetRepository();
}

} // namespace

int OxAssnDirectionOf(bool arrowAtItem1, bool arrowAtItem2)
{
    return (arrowAtItem1 ? 2 : 0) | (arrowAtItem2 ? 1 : 0);
}

bool OxAssnArrowAtItem1(int direction)
{
    return direction == 2 || direction == 3;
}

bool OxAssnArrowAtItem2(int direction)
{
    return direction == 1 || direction == 3;
}

QStringList OxReadItemAssnCaptions(const std::shared_ptr<IOxCvItem>& item)
{
    QStringList captions;
    TOxInfoSvcs* infoSvcs = item ? item->GetInfoSvcs() : nullptr;
    if (!infoSvcs || !infoSvcs->GetRepository())
        return captions;
    // The session must belong to the item's own services, which need not be those of the default
    // repository.
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    if (session != 0)
        infoSvcs->GetRepository()->GetAssnCaptions(session, captions);
    return captions;
}

QStringList OxReadDefaultAssnCaptions()
{
    qint32 session = 0;
    auto repository = DefaultAssnRepository(session);
    QStringList captions;
    repository->GetAssnCaptions(session, captions);
    return captions;
}

void OxAddDefaultAssnCaption(const QString& caption)
{
    qint32 session = 0;
    DefaultAssnRepository(session)->AddAssnCaption(session, caption);
}

void OxDeleteDefaultAssnCaption(const QString& caption)
{
    qint32 session = 0;
    DefaultAssnRepository(session)->DeleteAssnCaption(session, caption);
}
