#pragma once

#include "OxUExpImpInclude.h"

#include <QDomDocument>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IOxCvItem;
class IOxCvExtension;
class IOxCvRelationship;
class TOxCustomIEHighlightStorage;

// Check states of the export selection tree.
constexpr qint32 OxExportSelNotChosen = 1;
constexpr qint32 OxExportSelSubtree = 2;
constexpr qint32 OxExportSelPartly = 3;
constexpr qint32 OxExportSelLeaf = 4;

// Result codes of a bundlet export (0: all went well; otherwise the last
// error code the run saw).
constexpr qint32 OxExportResultException = 11;
constexpr qint32 OxExportResultVerifyFailed = 15;
constexpr qint32 OxExportResultDeclined = 21;

// One node of the export selection tree: the navigation relationship it shows.
struct TOxExportSelNode {
    QString Text;
    qint32 State = OxExportSelNotChosen;
    std::shared_ptr<IOxCvRelationship> Relship;
    std::vector<TOxExportSelNode> Children;
};

struct TOxReposKwdRec {
    QString ReposId;
    TOxKeywordIndexRec Keyword;
};

// The keywords the written items use (and their ancestors), by repository id
// (byte order) and keyword id.
class TOxReposKwdList {
public:
    // Answers whether the pair is present and where it is (or belongs).
    bool Find(const QString& reposId, qint32 kwdId, int& index) const;
    void Add(const QString& reposId, const TOxKeywordIndexRec& keyword);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TOxReposKwdRec& GetItem(int index) const { return FItems.at(static_cast<size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TOxReposKwdRec> FItems;
};

// Writes a chosen part of the item tree as a bundlet file. Lives as long as
// the export wizard: the answers "All" to its two questions hold until then.
class TOxBundletWriter {
public:
    // The flags of the nine option check boxes (OxExpImpFlag...).
    qint32 Flags = OxExpImpFlagCompress | OxExpImpFlagAssociations | OxExpImpFlagKeywordIndex
        | OxExpImpFlagWebHighlights | OxExpImpFlagRepositoriesAsFolders | OxExpImpFlagLocalFileContent
        | OxExpImpFlagCustomAttributes;
    // "Compress export file" and the index of "Fast", "Normal", "High".
    bool CompressFile = true;
    int CompressionIndex = 1;
    QString DestinationPath;
    std::vector<TOxExportSelNode> Selection;
    // The moment written as "creationDate"; now when null.
    TOxDateTime CreationDate;

    // Where the highlights of written web pages come from; the program's
    // one storage when null.
    TOxCustomIEHighlightStorage* HighlightStorage = nullptr;

    // A new progress section of that many steps.
    std::function<void(const QString& caption, qint32 length)> OnBeginSection;
    // One step (caption may be empty); false when the user cancelled.
    std::function<bool(const QString& caption)> OnProgressStep;

    // Writes the bundlet; answers the result code, also kept in ResultCode.
    qint32 ExportBundlet();

    qint32 ResultCode = 0;
    bool Cancelled = false;
    TOxReposKwdList Keywords;

private:
    void ExportSelNode(const TOxExportSelNode& node, const TOxExportSelNode* parent);
    void ExportReposLink(const std::shared_ptr<IOxCvItem>& item);
    bool ExportCAttribSetType(const std::shared_ptr<IOxCvExtension>& extension);
    bool ExportSetAttribTypes(const std::shared_ptr<IOxCvItem>& setType);
    bool CollectKeyword(const std::shared_ptr<IOxCvExtension>& extension);
    void ExportReferences();
    void ExportKeywords();
    void ExportHighlights(QDomElement& section);
    QByteArray DocumentText() const;
    void SaveFile(const QByteArray& text);
    bool VerifyFile(QString& message) const;
    qint32 HandleExportError(qint32 code, const std::exception* error, const QString& caption, const QDomNode& node);
    bool Ask(bool& askAll, const QString& question, const QString& caption);
    bool Step(const QString& caption);
    void BeginSection(const QString& caption, qint32 length);
    void AddItemElement(const std::shared_ptr<IOxCvItem>& item, bool recursive, QDomElement* itemElement = nullptr);

    QDomDocument FDoc;
    QDomElement FDefaultRoot;
    std::unique_ptr<TOxExportControlObject> FControl;
    bool FNoAskNotFound = false;
    bool FNoAskAccess = false;
};
