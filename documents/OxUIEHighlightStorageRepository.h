#pragma once

#include "IEHighlighterStorage.h"
#include "OxUCvRepository.h"

#include <QList>
#include <QString>

#include <mutex>

class TOxCvRepositoriesController;
class TOxInfoSvcs;

// The highlight storage over a repository: the one designated by the
// "HighlightsRepositoryId" setting while it is open, else the default
// repository. Each call works in the calling thread's repositories context.
class TOxIEHighlightStorageRepository : public TOxCustomIEHighlightStorage {
public:
    // Without a controller, the one installed for the process.
    explicit TOxIEHighlightStorageRepository(TOxCvRepositoriesController* controller = nullptr);

    void SetRepositoryId(const QString& id);
    QString RepositoryId() const;
    // The repository the next operation would use; empty when none is open.
    QString RepositoryInUse();

    bool LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex) override;
    void AddHighlight(const QString& url, const TOxHighlightInfo& info) override;
    void SaveHighlight(const QString& url, const TOxHighlightInfo& info) override;
    void UpdateHighlight(const QString& id, const QString& annotationText, const QString& annotationImage) override;
    void DeleteHighlight(const QString& id) override;
    bool FindDocument(const QString& url, QString& title, QString& content, TOxDateTime& lastAccessed,
        TOxDateTime& lastModified) override;
    void AddDocument(const QString& url, const QString& title, const QString& content) override;
    void UpdateDocument(const QString& url, const QString& title, const QString& content,
        const TOxDateTime& lastAccessed, const TOxDateTime& lastModified) override;
    bool DocumentExists(const QString& url) override;
    void DeleteDocument(const QString& url) override;

    // progress may abort; nothing when no repository is available.
    void FetchDocumentsByUrlPrefix(
        const QString& prefix, QList<TOxHighlightedDocSmryRec>& list, const TOxReposProgressEvent& progress);
    bool UpdateDocumentUrl(qint32 docId, const QString& newUrl);

private:
    // The agent and the calling thread's session on it; false when no
    // repository is available.
    bool Available(std::shared_ptr<IOxCvRepository>& agent, qint32& session);
    TOxCvRepositoriesController* Controller() const;
    void StoreDocument(const QString& url, const QString& title, const QString& content,
        const TOxDateTime& lastAccessed, const TOxDateTime& lastModified);

    TOxCvRepositoriesController* FController;
    mutable std::mutex FLock;
    QString FRepositoryId;
};

TOxHighlightRec OxHighlightInfoToRec(const QString& url, const TOxHighlightInfo& info);
TOxHighlightInfo OxHighlightRecToInfo(const TOxHighlightRec& rec, int docIndex);
