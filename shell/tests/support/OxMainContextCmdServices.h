#pragma once

#include "OxUCvServices.h"

// The command layer's look-ups over the data module's main context, for
// tests of the shell that run without the command layer: the panes that
// follow the focused item find it through them. Installed for the life of
// the object when no services are installed yet.
class TOxMainContextCmdServices : public IOxCmdServices {
public:
    TOxMainContextCmdServices();
    ~TOxMainContextCmdServices() override;

    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvItem> FindItemInContext(
        TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache) override;
    // Local repositories enforce no access; nothing else is granted here.
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) override;
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId = {}) override;
    // On the default repository.
    void CommitUpdates() override;
    void DiscardUpdates() override;

private:
    TOxInfoSvcs* InfoSvcs(const QString& reposId) const;
    // The data module's main context; null without a data module.
    static TOxAllRepositoriesContext* MainContext();

    bool FInstalled = false;
};
