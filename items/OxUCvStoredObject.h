#pragma once

#include <QString>

#include <memory>

class TOxAllRepositoriesContext;
class TOxInfoSvcs;
class IOxCvRepository;

// Plumbing shared by the stored objects (items, extensions, relationships),
// each of which keeps the context and information services it was made with.

// Code 2 "Error: InfoSvcs is unassigned.".
[[noreturn]] void OxRaiseInfoSvcsUnassigned();
// Code 2 "Error: AllRepCtxt is unassigned.".
[[noreturn]] void OxRaiseAllRepCtxtUnassigned();

// Empty without information services.
QString OxStoredRepositoryId(TOxInfoSvcs* infoSvcs);
// Checks the context before the services.
qint32 OxStoredSessionId(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

struct TOxStoredRepositoryAccess {
    qint32 Session;
    std::shared_ptr<IOxCvRepository> Repository;
};

// The session and repository agent for a read or write; checks the services,
// then the context, then raises reNoRepositoryAgent with the given message.
TOxStoredRepositoryAccess OxStoredRepositoryAccess(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& noAgentMessage);
