#pragma once

#include "OxUBundletLoader.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;

// Error codes of an import run besides those of the item model.
constexpr qint32 OxImportErrorTypeClash = 4;
constexpr qint32 OxImportErrorException = 11;
constexpr qint32 OxImportErrorNoEmbedding = 20;

// Brings the items of a loaded bundlet below a target item: the items held
// (and embedded) below the file's default root, matched by caption and type
// with what the target already holds, then the reference relationships
// between imported items and the keywords they use. A run that ends with an
// error or is stopped discards every change.
class TOxImportRun {
public:
    TOxImportRun(TOxBundletLoader& loader, std::shared_ptr<IOxCvItem> target);
    ~TOxImportRun();

    // OxExpImpFlagOverwrite, OxExpImpFlagKeywordIndex.
    qint32 Flags = OxExpImpFlagKeywordIndex;
    // The folder that holds the files the readers carry out of the bundlet
    // until they are placed; emptied and removed when the run ends.
    QString ContentFolder;
    // Whether each carried file is taken (by index in the list); every file
    // is taken without a handler, as in a quiet import.
    std::function<void(const TOxImpFileInfoList& files, QList<bool>& accepted)> OnAcceptFiles;
    // A problem of the run (kind, text); answers OxExpImpAnswerGoOn or Stop.
    // Without a handler every problem stops the run.
    std::function<qint32(qint32 kind, const QString& text)> OnError;

    // Answers whether the changes were committed.
    bool Run();

    qint32 LastErrorCode = 0;

private:
    void ImportChildren(const TOxRQId& fileParent, const std::shared_ptr<IOxCvItem>& parent);
    void ImportNode(const TOxImpEntityRQIdInfo& relship, const std::shared_ptr<IOxCvItem>& parent);
    bool LinkEmbedded(const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId);
    void ImportReferences();
    void ImportKeywords();
    void HandleFiles();
    qint32 NewKeywordId(const QString& reposId, qint32 fileId, QHash<QString, qint32>& done);
    qint32 Report(qint32 kind, const QString& text);

    TOxBundletLoader& FLoader;
    std::shared_ptr<IOxCvItem> FTarget;
    std::unique_ptr<TOxImportControlObject> FControl;
    TOxImpEntityRQIdList FEmbedding;
    TOxImpEntityRQIdList FRelships;
    // The file's keywords by "<reposId>,<id>": text and parent id.
    QHash<QString, std::pair<QString, qint32>> FKeywords;
};
