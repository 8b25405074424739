#pragma once

#include "OxUCvServices.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The program's command services with some rights refused, as a server
// repository's access list refuses them; installed while it lives.
class TOxRefusingCmdServices : public IOxCmdServices {
public:
    TOxRefusingCmdServices();
    ~TOxRefusingCmdServices() override;
    TOxRefusingCmdServices(const TOxRefusingCmdServices&) = delete;
    TOxRefusingCmdServices& operator=(const TOxRefusingCmdServices&) = delete;

    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId& itemRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId& relshipRQId, bool bypassCache) override;
    std::shared_ptr<IOxCvItem> FindItemInContext(
        TOxAllRepositoriesContext* context, const TOxRQId& itemRQId, bool bypassCache) override;
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights) override;
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId) override;
    void CommitUpdates() override;
    void DiscardUpdates() override;

    // Item id: the rights refused on it.
    QHash<QString, quint32> Refused;
    // New items of these captions are refused as without the create right.
    QStringList RefusedCaptions;

private:
    IOxCmdServices* FPrevious;
};
