/*
 * Null checks shared by stored objects on their way to a repository: a missing context or missing
 * services raises EOxRepositoryException with reSystemError, while the id lookup alone answers
 * null services with an empty string.
 */
#include "OxUCvStoredObject.h"

#include "OxUCvRepository.h"
#include "OxUCvServices.h"

void OxRaiseInfoSvcsUnassigned()
{
    throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
}

void OxRaiseAllRepCtxtUnassigned()
{
    throw EOxRepositoryException(QStringLiteral("Error: AllRepCtxt is unassigned."), reSystemError);
}

QString OxStoredRepositoryId(TOxInfoSvcs* infoSvcs)
{
    return infoSvcs != nullptr ? infoSvcs->GetRepositoryId() : QString();
}

qint32 OxStoredSessionId(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    if (context == nullptr) {
        OxRaiseAllRepCtxtUnassigned();
    }
    if (infoSvcs == nullptr) {
        OxRaiseInfoSvcsUnassigned();
    }
    return context->GetSessionHandle(infoSvcs);
}

TOxStoredRepositoryAccess OxStoredRepositoryAccess(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& noAgentMessage)
{
    // Tested here although OxStoredSessionId tests it too, because that one looks at the context
    // first: with both null, this order reports InfoSvcs rather than AllRepCtxt.
    if (infoSvcs == nullptr) {
        OxRaiseInfoSvcsUnassigned();
    }
    TOxStoredRepositoryAccess access { OxStoredSessionId(context, infoSvcs), infoSvcs->GetRepository() };
    if (!access.Repository) {
        throw EOxRepositoryException(noAgentMessage, reNoRepositoryAgent);
    }
    return access;
}
