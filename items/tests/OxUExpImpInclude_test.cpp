/*
 * Exercises writing items, extensions and relationships to XML and reading them back, with
 * in-memory repositories on both sides. TExportRun builds an empty document plus the control
 * object that WriteXML works with; TTestImporter goes the other way, first indexing the document
 * by file id, then creating items from the top down, and restoring times at the end. In both
 * directions problems reach the OnError handler, which RecordReports turns into a list to compare.
 * The golden tree joins the two: one test compares the export with a fixed text, another imports
 * that text, exports the result and compares the trees with their ids numbered.
 */
#include "OxTestSupport.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDomDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;
using TRelshipPtr = std::shared_ptr<IOxCvRelationship>;

// The id of the exporting repository, as the golden text spells it. It sorts before ReposB, and
// the tests of the sorted lists count on that order.
const QString ReposA = QStringLiteral("{A0000000-0000-4000-8000-00000000000A}");
const QString ReposB = QStringLiteral("{B0000000-0000-4000-8000-00000000000B}");

// Turns a literal into a time. Text that cannot be parsed fails the running test and is named in
// the message, but the function still returns, so the test goes on.
TOxDateTime At(const char* text)
{
    TOxDateTime value;
    EXPECT_TRUE(TryIsoStrToDateTime(QString::fromLatin1(text), value)) << text;
    return value;
}

// A keyword extension as its class writes and reads it: "Derived"/"KeywordExtn" with "kwdId".
class TTestKeywordExtn : public TOxCvExtension {
public:
    using TOxCvExtension::TOxCvExtension;

    quint8 GetExtnType() const override { return OxExtnTypeKeyword; }
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override
    {
        // The base class writes the common attributes first. If it answers false, no derived
        // element is added and the answer is passed on.
        if (!TOxCvExtension::WriteXML(element, outElement, exportCtl))
            return false;
        outElement = OxAddDerivedElement(element, QStringLiteral("KeywordExtn"));
        outElement.setAttribute(QStringLiteral("kwdId"), QString::number(KwdId));
        return true;
    }

    // The number appears as kwdId in the golden text, and the import test expects it back in the
    // keyword reference.
    qint32 KwdId = 42;
};

// A problem reported through OnError.
struct TReport {
    qint32 Kind = 0;
    QString Text;
    QString Element;
    // Part of the comparison: the expected lists leave it false, so a report that arrived with an
    // exception does not match them.
    bool WithException = false;

    friend bool operator==(const TReport&, const TReport&) = default;
};

// Gives gtest readable text when lists of reports differ. It stands in the namespace of TReport so
// that it is found through its argument.
std::ostream& operator<<(std::ostream& out, const TReport& report)
{
    return out << report.Kind << " " << report.Text.toStdString() << " <" << report.Element.toStdString() << ">";
}

// The handler keeps a reference to the list, which must therefore live as long as the control
// reports. It gives the same answer to each report: the default lets the work go on, while
// OxExpImpAnswerStop makes ReportError set Abort.
void RecordReports(TOxExpImpControlObject& control, QList<TReport>& reports, qint32 answer = OxExpImpAnswerGoOn)
{
    control.OnError = [&reports, answer](qint32 kind, const std::exception* error, const QDomNode& node,
                          const QString& text, qint32 value, TOxExpImpControlObject&) {
        EXPECT_EQ(value, 0);
        // A problem without a node, such as a child left out of an export, is recorded with an
        // empty element name.
        reports.append({ kind, text, node.isNull() ? QString() : node.nodeName(), error != nullptr });
        return answer;
    };
}

// The element tree as text: one element per line, indented, its attributes
// sorted by name (the XML layer writes them in no fixed order).
QString Canonical(const QDomElement& element, int depth = 0)
{
    // The map does the sorting, since it runs through its keys in order.
    QMap<QString, QString> attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes.insert(map.item(i).nodeName(), map.item(i).nodeValue());
    QString text = QString(depth * 2, QLatin1Char(' ')) + element.tagName();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        text += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value());
    text += QLatin1Char('\n');
    // Goes down through elements only, so text between tags is not part of the result. The base64
    // content of a document is thus compared by the byte for byte export test, not by the round
    // trip.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        text += Canonical(child, depth + 1);
    return text;
}

// Every GUID text replaced by a number in the order of its first appearance.
QString WithoutIds(QString text)
{
    // Matches braces around exactly 36 hex digits or hyphens. Short ids such as {R1} stay as they
    // are.
    static const QRegularExpression guid(QStringLiteral("\\{[0-9A-Fa-f-]{36}\\}"));
    QMap<QString, int> numbers;
    QString result;
    qsizetype last = 0;
    // Copies the text before each match and then the number of the id. With X and Y as ids, "X a Y
    // b X" becomes "{#1} a {#2} b {#1}", so trees with fresh ids compare equal, yet a link to the
    // wrong item still shows as a different number.
    for (const QRegularExpressionMatch& match : guid.globalMatch(text)) {
        result += text.mid(last, match.capturedStart() - last);
        const QString id = match.captured();
        if (!numbers.contains(id))
            numbers.insert(id, int(numbers.size()) + 1);
        result += QStringLiteral("{#%1}").arg(numbers.value(id));
        last = match.capturedEnd();
    }
    // Adds what follows the last match; a text without ids comes back unchanged.
    return result + text.mid(last);
}

// The document an export writes into, with the control set up as the export
// wizard sets it: every child let through, problems recorded.
struct TExportRun {
    // Builds the fixed sections of a bundlet and hands them to the control, which decides by them
    // where items and the three kinds of relationships go.
    explicit TExportRun(qint32 flags = 0)
    {
        QDomElement root = Document.createElement(QStringLiteral("Bundlet"));
        Document.appendChild(root);
        QDomElement relationships = OxAddChildElement(root, QStringLiteral("Relationships"));
        Control.HoldingElement = OxAddChildElement(relationships, QStringLiteral("Holding"));
        Control.EmbeddingElement = OxAddChildElement(relationships, QStringLiteral("Embedding"));
        Control.ReferenceElement = OxAddChildElement(relationships, QStringLiteral("Reference"));
        Control.ItemsElement = OxAddChildElement(root, QStringLiteral("CvItems"));
        Control.Flags = flags;
        Control.OnFilterItem = [](const TItemPtr&, qint32 flag) {
            EXPECT_EQ(flag, 1);
            return true;
        };
        // The handler refers to the Reports member of this very object, so a run is used where it
        // was built and not copied.
        RecordReports(Control, Reports);
    }

    // The element is appended before the item fills it. The item written first is therefore at
    // index 0, with its children after it, whatever WriteXML answers.
    bool Write(const TItemPtr& item, bool recursive = true)
    {
        QDomElement element = OxAddChildElement(Control.ItemsElement, QStringLiteral("CvItem"));
        QDomElement outElement;
        return item->WriteXML(element, outElement, &Control, recursive);
    }

    // Counts in the order of writing. An index past the end gives a null element, whose attributes
    // read as empty.
    QDomElement ItemElement(int index) const
    {
        QDomElement element = Control.ItemsElement.firstChildElement();
        for (int i = 0; i < index; ++i)
            element = element.nextSiblingElement();
        return element;
    }

    QDomDocument Document;
    TOxExportControlObject Control;
    QList<TReport> Reports;
};

int ChildElementCount(const QDomElement& parent)
{
    int count = 0;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        ++count;
    return count;
}

// Sorting distinguishes case and puts capitals first, which is why the expected lists begin with
// DuplicateCaptionsEmbedding while duplicateCaptionsHolding comes after it.
QStringList AttributeNames(const QDomElement& element)
{
    QStringList names;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        names << map.item(i).nodeName();
    names.sort();
    return names;
}

// Imports a bundlet document into a repository the way the import wizard does
// it: the entity lists are filled from the document, each item is created
// below its (new) parent and reads its element, embedded items come through
// OnLinkEmbedded, and the importer gives the items their times.
class TTestImporter {
public:
    // Calls belong in this order: ReadDocument, ImportTree, LoadContentFiles, SetTimes. The
    // control points at the lists of this object and its handler captures the object, so the
    // importer must stay in place while it is used.
    TTestImporter(TOxMemRepositoryFixture& target, qint32 flags)
        : FTarget(target)
    {
        Control.Flags = flags;
        Control.Items = &Items;
        Control.HoldingRelships = &Holding;
        Control.EmbeddingRelships = &Embedding;
        Control.Relships = &Relships;
        RecordReports(Control, Reports);
        // ReadXML of an item calls this for its embedded relationships. The item is created below
        // the one being read, in the middle of that read; a relationship that the document does
        // not contain is answered with false.
        Control.OnLinkEmbedded = [this](const TItemPtr& item, const TOxRQId& relshipRQId, TOxImportControlObject&) {
            const TOxImpEntityRQIdInfo* relship = Embedding.FindInfo(relshipRQId);
            if (relship == nullptr)
                return false;
            return ImportBelow(item, OxNatureEmbedding, relship->XMLNode) != nullptr;
        };
    }

    void ReadDocument(const QDomDocument& document)
    {
        const QDomElement root = document.documentElement();
        const QDomElement items = OxFindChildElement(root, QStringLiteral("CvItems"));
        // Items are indexed before relationships, because ReadRelationships hangs each link on the
        // entry of its from item. The other way round that entry would not exist yet and the
        // children would not be found.
        for (QDomElement e = items.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            Items.SetXMLNode(GetRQIdFromXMLNode(e), e);
        const QDomElement relationships = OxFindChildElement(root, QStringLiteral("Relationships"));
        ReadRelationships(OxFindChildElement(relationships, QStringLiteral("Holding")), Holding, false);
        ReadRelationships(OxFindChildElement(relationships, QStringLiteral("Embedding")), Embedding, true);
    }

    // Imports the item element and its held subtree below the parent.
    TItemPtr ImportTree(const TItemPtr& parent, const QDomElement& element, const QString& caption)
    {
        // The top item has no relationship element here, so its caption is passed in and its link
        // to the new parent gets no id from the file.
        const TItemPtr item = CreateBelow(parent, OxNatureHolding, element, caption, nullptr);
        ImportHeldChildren(item, element);
        return item;
    }

    // The importer loads each content file into its item after the import.
    void LoadContentFiles()
    {
        // The list is filled while the items read their elements. It already names them by their
        // new ids, so they can be fetched from the target repository directly.
        for (int i = 0; i < Control.Files.GetCount(); ++i) {
            const TOxImpFileInfo* info = Control.Files.GetItem(i);
            auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FTarget.GetItem(info->ItemRQId.EntityId));
            ASSERT_TRUE(document);
            document->SetContentFromFile(Control.ContentFolder + u'/' + info->FileName);
        }
    }

    // The times are the importer's: set last, once nothing stamps them any more.
    void SetTimes()
    {
        // The map leads from the new item id to the element in the file, so the original values
        // can be read a second time once the import has changed the items.
        for (const auto& [itemId, element] : FImported) {
            const TItemPtr item = FTarget.GetItem(itemId);
            // Emptying the content on import stamps the document; the file's values come back.
            if (const auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)) {
                TOxXMLAttributeReader docReader(OxFindDerivedElement(element, QStringLiteral("DocBaseItem")), &Control);
                document->SetFileSize(docReader.ReadInt64(QStringLiteral("fileSize")));
                document->SetFileLastModified(docReader.ReadDateTime(QStringLiteral("fileLastModified")));
            }
            TOxXMLAttributeReader reader(element, &Control);
            item->SetCreatedTimestamp(reader.ReadDateTime(QStringLiteral("createdTimestamp")));
            item->SetLastIndexed(reader.ReadDateTime(QStringLiteral("lastIndexed")));
            // Set after the other values, since a change to an item stamps this time and would
            // replace the value from the file.
            item->SetLastModified(reader.ReadDateTime(QStringLiteral("lastModified")));
        }
    }

    TOxImpItemRQIdList Items;
    TOxImpEntityRQIdList Holding;
    TOxImpEntityRQIdList Embedding;
    TOxImpEntityRQIdList Relships;
    TOxImportControlObject Control;
    QList<TReport> Reports;

private:
    // Indexes the links by their file id and also notes their ids at the from item, as embedded or
    // as held children. A link whose from item is not in the document is indexed but hangs on no
    // item.
    void ReadRelationships(const QDomElement& section, TOxImpEntityRQIdList& list, bool embedding)
    {
        for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const TOxRQId rqId = GetRQIdFromXMLNode(e);
            list.SetXMLNode(rqId, e);
            const TOxRQId from = GetRQIdFromXMLNode(OxFindChildElement(e, QStringLiteral("FromItemRQId")));
            if (TOxImpItemRQIdInfo* info = Items.FindItemInfo(from))
                (embedding ? info->EmbeddingRelshipIds : info->ChildRelshipIds).Add(rqId.EntityId);
        }
    }

    // Works depth first: a child is created and has read its element, with its embedded items,
    // before its own children follow. The entries looked up are used without a test, so both ends
    // of a held link must be in the document.
    void ImportHeldChildren(const TItemPtr& item, const QDomElement& element)
    {
        const TOxImpItemRQIdInfo* info = Items.FindItemInfo(GetRQIdFromXMLNode(element));
        // The noted ids lack the repository half. It is taken from the holding item, which works
        // because a link and its from item carry the same reposId.
        for (const QString& relshipId : info->ChildRelshipIds.ToStringList()) {
            const TOxImpEntityRQIdInfo* relship
                = Holding.FindInfo(MakeRQId(GetRQIdFromXMLNode(element).ReposId, relshipId));
            const TItemPtr child = ImportBelow(item, OxNatureHolding, relship->XMLNode);
            ImportHeldChildren(child, Items.FindInfo(ToEnd(relship->XMLNode))->XMLNode);
        }
    }

    static TOxRQId ToEnd(const QDomElement& relshipElement)
    {
        return GetRQIdFromXMLNode(OxFindChildElement(relshipElement, QStringLiteral("ToItemRQId")));
    }

    // Finds the target through the to end of the link and takes the caption from the link, since a
    // caption belongs to the relationship and not to the item.
    TItemPtr ImportBelow(const TItemPtr& parent, quint8 nature, const QDomElement& relshipElement)
    {
        const QDomElement element = Items.FindInfo(ToEnd(relshipElement))->XMLNode;
        return CreateBelow(
            parent, nature, element, relshipElement.attribute(QStringLiteral("caption")), &relshipElement);
    }

    TItemPtr CreateBelow(const TItemPtr& parent, quint8 nature, QDomElement element, const QString& caption,
        const QDomElement* relshipElement)
    {
        // A missing itemType converts to 0, the type that the golden text uses for folders.
        const quint8 itemType = quint8(element.attribute(QStringLiteral("itemType")).toInt());
        const TItemPtr item = FTarget.Context->CreateItem(FTarget.InfoSvcs.get(), itemType);
        item->SetId(NewGUIDString());
        item->SetLoaded(true);
        // The file's relationship ids keep the children in the file's order.
        const TRelshipPtr relship = parent->GetChildRelationships().AddItem(item, nature, caption,
            relshipElement != nullptr ? relshipElement->attribute(QStringLiteral("id")) : QString());
        EXPECT_TRUE(relship);
        // Maps the file id to the new id before anything is read. The relationship below
        // translates its ends through this list, and so do the links of embedded items that are
        // created while this item reads its element.
        Items.SetNewRQId(GetRQIdFromXMLNode(element), item->GetRQId());
        if (relshipElement != nullptr) {
            // Both ends are mapped now: the relationship reads its own values.
            QDomElement relshipCopy = *relshipElement;
            QDomElement outElement;
            EXPECT_TRUE(relship->ReadXML(relshipCopy, outElement, &Control));
        }
        FImported.emplace(item->GetId(), element);
        QDomElement outElement;
        // Comes last because it may create embedded items through OnLinkEmbedded. Their links
        // start at this item, which by now has its place in the tree and its new id in the list.
        EXPECT_TRUE(item->ReadXML(element, outElement, &Control));
        return item;
    }

    TOxMemRepositoryFixture& FTarget;
    std::map<QString, QDomElement> FImported;
};

} // namespace

// ---- Control objects and entity lists ----

TEST(ExpImpControl, ReportErrorAndProgressWorkWithoutHandlers)
{
    // With no handler assigned, a problem is answered with going on and progress with true, so an
    // export can run unattended.
    TOxExportControlObject control;
    EXPECT_EQ(
        control.ReportError(OxExpImpErrorItemNotFound, nullptr, QDomNode(), QStringLiteral("x")), OxExpImpAnswerGoOn);
    EXPECT_TRUE(control.Progress(QStringLiteral("x")));
    EXPECT_FALSE(control.Abort);

    QList<TReport> reports;
    RecordReports(control, reports, OxExpImpAnswerStop);
    EXPECT_EQ(
        control.ReportError(OxExpImpErrorItemLeftOut, nullptr, QDomNode(), QStringLiteral("Plan")), OxExpImpAnswerStop);
    // The stop answer has set Abort by itself; the handler did nothing but return it. Abort stays
    // set, so it is cleared before progress is tested.
    EXPECT_TRUE(control.Abort);
    EXPECT_EQ(reports, QList<TReport>({ { OxExpImpErrorItemLeftOut, QStringLiteral("Plan"), {}, false } }));
    control.Abort = false;
    // A progress handler has no return value. It stops the work by setting Abort, and Progress
    // then answers false.
    control.OnProgress = [](const QString&, TOxExpImpControlObject& c) { c.Abort = true; };
    EXPECT_FALSE(control.Progress(QStringLiteral("y")));
}

TEST(ExpImpControl, ListsAreSortedAsTheImporterNeedsThem)
{
    TOxImportControlObject control;
    control.ForbiddenFolders.Add(QStringLiteral("/usr"));
    control.ForbiddenFolders.Add(QStringLiteral("/USR"));
    control.ForbiddenFolders.Add(QStringLiteral("/etc"));
    EXPECT_EQ(control.ForbiddenFolders.ToStringList(), QStringList({ "/etc", "/usr" }));
    control.Urls.Add(QStringLiteral("http://b/"));
    control.Urls.Add(QStringLiteral("HTTP://A/"));
    control.Urls.Add(QStringLiteral("http://a/"));
    EXPECT_EQ(control.Urls.ToStringList(), QStringList({ "HTTP://A/", "http://b/" }));
    // Unlike the lists above, the caption path keeps the order of adding. Sorted, it would read
    // Plan/Projects.
    control.CaptionPath.Add(QStringLiteral("Projects"));
    control.CaptionPath.Add(QStringLiteral("Plan"));
    EXPECT_EQ(control.GetCaptionPathText(), QStringLiteral("Projects/Plan"));
    control.SourceRQId = MakeRQId(ReposA, QStringLiteral("{1}"));
    EXPECT_EQ(control.SourceReposId(), ReposA);

    // Created with new and handed to the list, which the test then reads it from; nothing here
    // deletes it.
    auto* reference = new TOxImpKeywordExtnRec { QStringLiteral("{I}"), ReposA, 7 };
    control.KeywordRefs.Add(reference);
    EXPECT_EQ(control.KeywordRefs.GetItem(0)->KwdId, 7);

    TOxExportControlObject exportCtl;
    // Entries are ordered by repository first and entity id second, and the repeated entry is
    // ignored: three calls leave two entries, with that of ReposA in front although it was added
    // later.
    exportCtl.Exported.Add(MakeRQId(ReposB, QStringLiteral("{2}")));
    exportCtl.Exported.Add(MakeRQId(ReposA, QStringLiteral("{2}")));
    exportCtl.Exported.Add(MakeRQId(ReposA, QStringLiteral("{2}")));
    EXPECT_EQ(exportCtl.Exported.GetCount(), 2);
    EXPECT_EQ(exportCtl.Exported.GetItem(0)->ReposId, ReposA);
    EXPECT_TRUE(exportCtl.IsExported(MakeRQId(ReposB, QStringLiteral("{2}"))));
    EXPECT_FALSE(exportCtl.IsExported(MakeRQId(ReposB, QStringLiteral("{3}"))));
}

TEST(ExpImpControl, EntityListsMapFileIdsToNewIds)
{
    TOxImpItemRQIdList items;
    const TOxRQId b = MakeRQId(ReposA, QStringLiteral("{B}"));
    const TOxRQId a = MakeRQId(ReposA, QStringLiteral("{A}"));
    const TOxRQId c = MakeRQId(ReposB, QStringLiteral("{A}"));
    // An id that is not in the list gives the null id and no error.
    EXPECT_EQ(items.GetNewRQId(a), NullRQId);
    // The entries arrive as b, c, a and must come out as a, b, c: the repository is compared
    // before the entity id, so c is last although its entity id is the same as that of a.
    items.SetNewRQId(b, MakeRQId(ReposB, QStringLiteral("{new b}")));
    QDomDocument document;
    const QDomElement element = document.createElement(QStringLiteral("CvItem"));
    items.SetXMLNode(c, element);
    items.SetXMLNode(a, element);
    // The entry for a exists since its element was set. It is completed rather than added again,
    // so four calls leave three entries.
    items.SetNewRQId(a, MakeRQId(ReposB, QStringLiteral("{new a}")));

    ASSERT_EQ(items.GetCount(), 3);
    EXPECT_EQ(items.GetItem(0)->FileRQId, a);
    EXPECT_EQ(items.GetItem(1)->FileRQId, b);
    EXPECT_EQ(items.GetItem(2)->FileRQId, c);
    EXPECT_EQ(items.GetNewRQId(a), MakeRQId(ReposB, QStringLiteral("{new a}")));
    // An entry without a new id answers like an unknown one, so a caller sees in both cases that
    // the item has not been imported.
    EXPECT_EQ(items.GetNewRQId(c), NullRQId);
    EXPECT_TRUE(items.GetItem(1)->XMLNode.isNull());
    EXPECT_EQ(items.GetItem(0)->XMLNode, element);
    int index = -1;
    EXPECT_TRUE(items.Find(c, index));
    EXPECT_EQ(index, 2);
    // When nothing is found, the index is the place for inserting. {B0} sorts after {A} and before
    // {B}, since the digit 0 comes before the closing brace, which gives 1.
    EXPECT_FALSE(items.Find(MakeRQId(ReposA, QStringLiteral("{B0}")), index));
    EXPECT_EQ(index, 1);

    // The pointer leads to the entry within the list: the relationship id added through it is seen
    // again through GetItemInfo.
    TOxImpItemRQIdInfo* info = items.FindItemInfo(a);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->HasChildren());
    info->ChildRelshipIds.Add(QStringLiteral("{R}"));
    EXPECT_TRUE(items.GetItemInfo(0)->HasChildren());
    items.Clear();
    EXPECT_EQ(items.GetCount(), 0);
}

TEST(ExpImpControl, RQIdOfAnElement)
{
    // Relationship ends carry entityId while items and relationships carry id. When both are
    // present entityId wins, and an absent attribute leaves its half empty.
    const struct {
        const char* Xml;
        const char* ReposId;
        const char* EntityId;
    } cases[] = {
        { "<e reposId='{R}' entityId='{E}' id='{I}'/>", "{R}", "{E}" },
        { "<e reposId='{R}' id='{I}'/>", "{R}", "{I}" },
        { "<e id='{I}'/>", "", "{I}" },
        { "<e/>", "", "" },
    };
    for (const auto& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray(c.Xml)));
        EXPECT_EQ(GetRQIdFromXMLNode(document.documentElement()),
            MakeRQId(QString::fromLatin1(c.ReposId), QString::fromLatin1(c.EntityId)))
            << c.Xml;
    }
}

TEST(ExpImpControl, AttributeReaderGivesDefaultsAndReportsDamageOnce)
{
    QDomDocument document;
    // One attribute for each way of reading: blanks around a number, text in place of a number,
    // booleans in differing case, -1 as true, a proper time and a time with month 13.
    ASSERT_TRUE(document.setContent(QByteArray("<Item n=' 12 ' bad='x' yes='true' no='False' num='-1' "
                                               "when='2024-01-02 03:04:05' late='2024-13-02 03:04:05' f='1.5'/>")));
    TOxImportControlObject control;
    QList<TReport> reports;
    RecordReports(control, reports);
    TOxXMLAttributeReader reader(document.documentElement(), &control);
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("n")), 12);
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("bad"), 5), 5);
    // An absent attribute gives the default without counting as a problem. With true as third
    // argument, as in the next line, its absence is noted as well.
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("absent"), 6), 6);
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("required"), 7, true), 7);
    EXPECT_TRUE(reader.ReadBoolean(QStringLiteral("yes")));
    EXPECT_FALSE(reader.ReadBoolean(QStringLiteral("no"), true));
    EXPECT_TRUE(reader.ReadBoolean(QStringLiteral("num")));
    EXPECT_EQ(reader.ReadDateTime(QStringLiteral("when")), At("2024-01-02 03:04:05"));
    EXPECT_EQ(reader.ReadDateTime(QStringLiteral("late")), TOxDateTime());
    EXPECT_EQ(reader.ReadFloat(QStringLiteral("f")), 1.5);
    EXPECT_EQ(reader.ReadString(QStringLiteral("absent"), QStringLiteral("d")), QStringLiteral("d"));
    // Names appear in the order in which they were read. The attribute called absent is missing
    // from the list because it was not required.
    EXPECT_EQ(reader.Problems(), QStringList({ "bad", "required", "late" }));
    // False says that there were problems. The second call gives the same answer but reports
    // nothing new, so the list of reports below holds one entry with the three names joined.
    EXPECT_FALSE(reader.ReportProblems());
    EXPECT_FALSE(reader.ReportProblems());
    EXPECT_EQ(reports,
        QList<TReport>(
            { { OxExpImpErrorUnreadable, QStringLiteral("bad, required, late"), QStringLiteral("Item"), false } }));

    // The absence of an element was reported when it was looked up.
    TOxXMLAttributeReader none(
        OxReadDerivedElement(document.documentElement(), QStringLiteral("X"), &control), &control);
    // The element itself is missing, and looking it up has already produced a report. Even a
    // required attribute then gives its default without a further problem, which keeps one missing
    // element from being reported twice.
    EXPECT_EQ(none.ReadInteger(QStringLiteral("n"), 3, true), 3);
    EXPECT_TRUE(none.ReportProblems());
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(
        reports.last(), (TReport { OxExpImpErrorUnreadable, QStringLiteral("Derived/X"), QStringLiteral("Item") }));
}

TEST(ExpImpControl, ChildElementsAreFoundWithoutRegardToCaseOrPrefix)
{
    QDomDocument document;
    // Both steps of the lookup are covered: the outer tag differs in case and has a prefix, the
    // inner one differs in case. A tag that is not there gives a null element.
    ASSERT_TRUE(document.setContent(QByteArray("<CvItem><x:DERIVED><folderitem a='1'/></x:DERIVED></CvItem>")));
    const QDomElement found = OxFindDerivedElement(document.documentElement(), QStringLiteral("FolderItem"));
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.attribute(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_TRUE(OxFindDerivedElement(document.documentElement(), QStringLiteral("NoteItem")).isNull());
    EXPECT_EQ(OxXMLBoolText(true), QStringLiteral("True"));
    EXPECT_EQ(OxXMLBoolText(false), QStringLiteral("False"));
}

// ---- Writing items ----

class ItemXmlTest : public ::testing::Test {
protected:
    ItemXmlTest()
    {
        RegisterCvFolderItemClass();
        // Items and extensions are created from a type number, so the types used below need a
        // class. These come from the test support; the keyword extension gets the class defined
        // above because its derived element matters here.
        for (quint8 type :
            { OxItemTypeNote, OxItemTypeAlarm, OxItemTypeDiscGroup, OxItemTypeDiscPosting, OxItemTypeLocalRepository })
            RegisterMemTestItemClass(type);
        for (quint8 type : { OxExtnTypeCAttribSetType, OxExtnTypeCAttribValue, OxExtnTypeRecurrence })
            RegisterMemTestExtnClass(type);
        RegisterCvExtnClass<TTestKeywordExtn>(OxExtnTypeKeyword);
    }
    // Takes away the one class that is defined in this file; the registrations made through the
    // test support are left in place.
    ~ItemXmlTest() override { UnregisterCvExtnClass(OxExtnTypeKeyword); }

    // An item with a fixed id, held (or embedded) below the parent.
    TItemPtr Add(TOxMemRepositoryFixture& repo, const TItemPtr& parent, quint8 itemType, const QString& id,
        const QString& caption, quint8 nature = OxNatureHolding, const QString& relshipId = {})
    {
        // Sets the id before the item joins its parent, so that the link points at the final id.
        // An empty relshipId means that the test does not care about the id of the link. Nothing
        // is committed here; tests that need stored rows do so themselves.
        const TItemPtr item = repo.Context->CreateItem(repo.InfoSvcs.get(), itemType);
        item->SetId(id);
        item->SetLoaded(true);
        EXPECT_TRUE(parent->GetChildRelationships().AddItem(item, nature, caption, relshipId));
        return item;
    }

    IOxCvExtensionPtr AddExtension(
        TOxMemRepositoryFixture& repo, const TItemPtr& item, quint8 extnType, const QString& id = NewGUIDString())
    {
        // The default id in the parameter list is evaluated anew at each call, so extensions added
        // without an id do not share one. Tests that compare an order pass fixed ids instead.
        const IOxCvExtensionPtr extension = repo.Context->CreateExtension(repo.InfoSvcs.get(), extnType);
        extension->SetId(id);
        extension->SetLoaded(true);
        item->GetExtensions().Add(extension);
        return extension;
    }

    // Opened under ReposA so that the exported reposId values are known beforehand and can stand
    // in expected texts.
    TOxMemRepositoryFixture Repo { { ReposA } };
};

TEST_F(ItemXmlTest, AttributesFollowTheirWriteWhenRules)
{
    // Written holds the complete set of attribute names, and an empty list skips that comparison.
    // Values names just the attributes whose text matters to the case.
    const struct {
        const char* Name;
        std::function<void(IOxCvItem&)> Set;
        QStringList Written;
        QMap<QString, QString> Values;
    } cases[] = {
        { "Minimal", [](IOxCvItem&) {},
            { "DuplicateCaptionsEmbedding", "DuplicateCaptionsReference", "duplicateCaptionsHolding", "id",
                "imageIndex", "itemType", "reposId" },
            { { "imageIndex", "-1" }, { "itemType", "2" }, { "duplicateCaptionsHolding", "2" },
                { "DuplicateCaptionsReference", "1" }, { "DuplicateCaptionsEmbedding", "1" } } },
        { "OnlyExpanded", [](IOxCvItem& i) { i.SetExpanded(true); },
            { "DuplicateCaptionsEmbedding", "DuplicateCaptionsReference", "duplicateCaptionsHolding", "id",
                "imageIndex", "itemType", "reposId" },
            {} },
        { "ExpandedAndReadOnly",
            [](IOxCvItem& i) {
                // Expanded alone adds no itemFlags attribute, as the case before shows. With
                // read-only set as well the attribute appears.
                i.SetExpanded(true);
                i.SetReadOnly(true);
            },
            {}, { { "itemFlags", "16" } } },
        { "Everything",
            [](IOxCvItem& i) {
                i.SetChildrenSortStyle(1);
                i.SetCategoriesText(QStringLiteral("Work,\"At home\""));
                i.SetDescrip(QStringLiteral("Things <to> do & \"more\""));
                i.SetImageIndex(4);
                i.SetDuplicateCaptionsReference(3);
                i.SetCreatedTimestamp(At("2024-01-02 03:04:05"));
                i.SetLastIndexed(At("2024-01-04 00:00:00"));
                // Stands last because the setters before it stamp the time of their change, which
                // would replace this value.
                i.SetLastModified(At("2024-01-03 13:14:15"));
            },
            { "DuplicateCaptionsEmbedding", "DuplicateCaptionsReference", "categories", "childrenSortStyle",
                "createdTimestamp", "description", "duplicateCaptionsHolding", "id", "imageIndex", "itemType",
                "lastIndexed", "lastModified", "reposId" },
            { { "childrenSortStyle", "1" }, { "categories", "Work,\"At home\"" },
                { "description", "Things <to> do & \"more\"" }, { "imageIndex", "4" },
                { "DuplicateCaptionsReference", "3" }, { "createdTimestamp", "2024-01-02 03:04:05" },
                { "lastModified", "2024-01-03 13:14:15" }, { "lastIndexed", "2024-01-04 00:00:00" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TItemPtr item = Repo.Context->CreateItem(Repo.InfoSvcs.get(), OxItemTypeNote);
        item->SetId(NewGUIDString());
        item->SetLoaded(true);
        c.Set(*item);
        TExportRun run;
        ASSERT_TRUE(run.Write(item));
        const QDomElement element = run.ItemElement(0);
        if (!c.Written.isEmpty()) {
            EXPECT_EQ(AttributeNames(element), c.Written);
        }
        EXPECT_EQ(element.attribute(QStringLiteral("id")), item->GetId());
        EXPECT_EQ(element.attribute(QStringLiteral("reposId")), ReposA);
        // Reading an attribute gives the text without XML escapes, so the expected quotes,
        // ampersands and angle brackets are written plainly.
        for (auto it = c.Values.cbegin(); it != c.Values.cend(); ++it) {
            EXPECT_EQ(element.attribute(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_TRUE(run.Control.IsExported(item->GetRQId()));
        EXPECT_TRUE(run.Reports.isEmpty());
    }
}

TEST_F(ItemXmlTest, RepositoryItemsAreWrittenAsFoldersOnlyWhenAsked)
{
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeLocalRepository, NewGUIDString(), QStringLiteral("Other"));
    // The option changes what is written and not the item: without it the item keeps its own type,
    // with it the type of a folder is written. Recursion is off, so the repository behind the item
    // is not needed.
    for (const auto& [flags, type] : { std::pair { 0, "13" }, std::pair { OxExpImpFlagRepositoriesAsFolders, "0" } }) {
        TExportRun run(flags);
        ASSERT_TRUE(run.Write(item, false));
        EXPECT_EQ(run.ItemElement(0).attribute(QStringLiteral("itemType")), QString::fromLatin1(type));
    }
}

TEST_F(ItemXmlTest, WithoutAFilterEveryChildIsLeftOutAndReported)
{
    const TItemPtr folder = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Projects"));
    Add(Repo, folder, OxItemTypeNote, NewGUIDString(), QStringLiteral("Plan"));
    Add(Repo, folder, OxItemTypeNote, NewGUIDString(), QStringLiteral("Memo"), OxNatureEmbedding);
    Repo.Commit();

    TExportRun run;
    // The run normally lets children through. Without the handler nothing is let through, be it
    // held or embedded, and each child is reported by its caption instead of vanishing silently.
    run.Control.OnFilterItem = nullptr;
    ASSERT_TRUE(run.Write(folder));
    EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 1);
    EXPECT_EQ(ChildElementCount(run.Control.HoldingElement), 0);
    EXPECT_EQ(ChildElementCount(run.Control.EmbeddingElement), 0);
    QStringList leftOut;
    for (const TReport& report : run.Reports) {
        EXPECT_EQ(report.Kind, OxExpImpErrorItemLeftOut);
        leftOut << report.Text;
    }
    // Sorted so that the test does not depend on whether held or embedded children are visited
    // first.
    leftOut.sort();
    EXPECT_EQ(leftOut, QStringList({ "Memo", "Plan" }));

    // Without OnError as well, nothing is called that is not there.
    run.Control.OnError = nullptr;
    EXPECT_TRUE(run.Write(folder));
}

TEST_F(ItemXmlTest, AFilterThatRefusesLeavesTheChildOut)
{
    const TItemPtr folder = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Projects"));
    const TItemPtr kept = Add(Repo, folder, OxItemTypeNote, NewGUIDString(), QStringLiteral("Kept"));
    Add(Repo, folder, OxItemTypeNote, NewGUIDString(), QStringLiteral("Refused"));
    Repo.Commit();
    TExportRun run;
    // Replaces the filter of the run and compares by id. The kept note is then the second element
    // after its folder, and the refused one leaves nothing but a report.
    run.Control.OnFilterItem = [&](const TItemPtr& item, qint32) { return item->GetId() == kept->GetId(); };
    ASSERT_TRUE(run.Write(folder));
    EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 2);
    EXPECT_EQ(run.ItemElement(1).attribute(QStringLiteral("id")), kept->GetId());
    EXPECT_EQ(run.Reports, QList<TReport>({ { OxExpImpErrorItemLeftOut, QStringLiteral("Refused"), {}, false } }));
}

TEST_F(ItemXmlTest, AnItemReachedTwiceIsWrittenOnceWithBothRelationships)
{
    const TItemPtr folder = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Projects"));
    const TItemPtr a = Add(Repo, folder, OxItemTypeFolder, NewGUIDString(), QStringLiteral("A"));
    const TItemPtr b = Add(Repo, folder, OxItemTypeFolder, NewGUIDString(), QStringLiteral("B"));
    const TItemPtr shared = Add(Repo, a, OxItemTypeNote, NewGUIDString(), QStringLiteral("Shared"));
    // A second holding link to the same note, with a caption of its own. The note can be written
    // once, yet both links and their captions must be kept.
    ASSERT_TRUE(b->GetChildRelationships().AddItem(shared, OxNatureHolding, QStringLiteral("Shared too")));
    // An embedding cycle must not make the export recurse forever.
    ASSERT_TRUE(shared->GetChildRelationships().AddItem(a, OxNatureEmbedding, QStringLiteral("Back")));
    Repo.Commit();

    TExportRun run;
    ASSERT_TRUE(run.Write(folder));
    // Items are the folder, A, B and the shared note. Held links are folder to A, folder to B, A
    // to the note and B to the note, which makes four; the link back to A is the one embedding.
    EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 4);
    EXPECT_EQ(ChildElementCount(run.Control.HoldingElement), 4);
    EXPECT_EQ(ChildElementCount(run.Control.EmbeddingElement), 1);
    EXPECT_EQ(run.Control.Exported.GetCount(), 4);
    EXPECT_TRUE(run.Reports.isEmpty());
}

TEST_F(ItemXmlTest, MissingChildrenAreReportedPostingsAndGroupsAreNotWalked)
{
    const TItemPtr folder = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Projects"));
    // Creates a link whose target does not exist. The export finds the link, fails to get the item
    // and reports it under the caption of the link.
    ASSERT_TRUE(folder->GetChildRelationships().AddNew(
        MakeRQId(ReposA, NewGUIDString()), OxNatureHolding, QStringLiteral("Gone")));
    Add(Repo, folder, OxItemTypeDiscPosting, NewGUIDString(), QStringLiteral("Posting"));
    const TItemPtr group = Add(Repo, folder, OxItemTypeDiscGroup, NewGUIDString(), QStringLiteral("Group"));
    Add(Repo, group, OxItemTypeDiscPosting, NewGUIDString(), QStringLiteral("Held posting"));
    Add(Repo, group, OxItemTypeNote, NewGUIDString(), QStringLiteral("Embedded"), OxNatureEmbedding);
    Repo.Commit();

    TExportRun run;
    ASSERT_TRUE(run.Write(folder));
    EXPECT_EQ(run.Reports, QList<TReport>({ { OxExpImpErrorItemNotFound, QStringLiteral("Gone"), {}, false } }));
    // The folder, the group and the group's embedded item.
    EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 3);
    // The one held link leads from the folder to the group. The missing child, the posting below
    // the folder and the posting in the group leave no link, and only the missing child is
    // reported.
    EXPECT_EQ(ChildElementCount(run.Control.HoldingElement), 1);
    EXPECT_EQ(ChildElementCount(run.Control.EmbeddingElement), 1);

    // Not recursive: only the embedded children.
    TExportRun flat;
    // The folder has no embedded children, so it stays alone. Held children are not looked at in
    // this mode, which is why the missing one causes no report this time.
    ASSERT_TRUE(flat.Write(folder, false));
    EXPECT_EQ(ChildElementCount(flat.Control.ItemsElement), 1);
    EXPECT_TRUE(flat.Reports.isEmpty());
}

TEST_F(ItemXmlTest, AbortStopsTheWalk)
{
    const TItemPtr folder = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Projects"));
    for (const char* caption : { "One", "Two", "Three" })
        Add(Repo, folder, OxItemTypeNote, NewGUIDString(), QString::fromLatin1(caption));
    Repo.Commit();
    TExportRun run;
    QStringList progress;
    run.Control.OnProgress = [&](const QString& caption, TOxExpImpControlObject& control) {
        progress << caption;
        // Set during the second call. The walk ends there, without a third call for the notes that
        // remain.
        control.Abort = progress.size() == 2;
    };
    run.Write(folder);
    EXPECT_EQ(progress.size(), 2);
    // The folder and one note: an item whose progress call asks for the stop still has its element
    // in the document. The answer of Write is left unchecked above.
    EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 2);
}

TEST_F(ItemXmlTest, ExtensionsFollowTheOptionsAndTheirCallbacks)
{
    const TItemPtr note = Add(Repo, Repo.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Plan"));
    // The ids rise with the type numbers 0, 1, 4 and 5. Extensions come in id order, so the
    // expected lists are in a fixed order too.
    AddExtension(Repo, note, OxExtnTypeCAttribSetType, QStringLiteral("{E0000000-0000-4000-8000-000000000000}"));
    AddExtension(Repo, note, OxExtnTypeCAttribValue, QStringLiteral("{E1000000-0000-4000-8000-000000000000}"));
    AddExtension(Repo, note, OxExtnTypeRecurrence, QStringLiteral("{E4000000-0000-4000-8000-000000000000}"));
    AddExtension(Repo, note, OxExtnTypeKeyword, QStringLiteral("{E5000000-0000-4000-8000-000000000000}"));
    Repo.Commit();

    // Joins tag and type number into one word, so that Extension4 stands for the recurrence
    // extension and a single comparison covers which were written and in what order.
    const auto writtenTypes = [](const TExportRun& run) {
        QStringList types;
        const QDomElement extensions = OxFindChildElement(run.ItemElement(0), QStringLiteral("Extensions"));
        for (QDomElement e = extensions.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            types << e.tagName() + e.attribute(QStringLiteral("extnType"));
        return types;
    };
    {
        // Without options the custom attribute and keyword extensions stay out, and the recurrence
        // extension is written regardless.
        TExportRun run;
        ASSERT_TRUE(run.Write(note));
        EXPECT_EQ(writtenTypes(run), QStringList({ "Extension4" }));
    }
    {
        // With both options all four are written. Set types and keyword extensions go through
        // their callbacks, while the attribute value of type 1 is written without asking.
        TExportRun run(OxExpImpFlagCustomAttributes | OxExpImpFlagKeywordIndex);
        QStringList asked;
        run.Control.OnExportSetTypeExtn = [&](const IOxCvExtensionPtr& e, TOxExportControlObject&) {
            asked << QString::number(e->GetExtnType());
            return true;
        };
        run.Control.OnExportKeywordExtn = [&](const IOxCvExtensionPtr& e, TOxExportControlObject&) {
            asked << QString::number(e->GetExtnType());
            return true;
        };
        ASSERT_TRUE(run.Write(note));
        EXPECT_EQ(writtenTypes(run), QStringList({ "Extension0", "Extension1", "Extension4", "Extension5" }));
        EXPECT_EQ(asked, QStringList({ "0", "5" }));
    }
    {
        TExportRun run(OxExpImpFlagKeywordIndex);
        // A refusal leaves out the keyword extension and makes Write answer false, yet the item
        // and its other extension are still in the document.
        run.Control.OnExportKeywordExtn = [](const IOxCvExtensionPtr&, TOxExportControlObject&) { return false; };
        EXPECT_FALSE(run.Write(note));
        EXPECT_EQ(writtenTypes(run), QStringList({ "Extension4" }));
    }
}

namespace {

// Stands in for the repositories controller.
class TTestRepositoriesCtlr : public TOxCvRepositoriesCtlr {
public:
    // Makes itself the global controller for as long as it lives and clears that again in the
    // destructor, so a test simply declares one as a local variable.
    TTestRepositoriesCtlr() { SetRepositoriesCtlr(this); }
    ~TTestRepositoriesCtlr() override { SetRepositoriesCtlr(nullptr); }

    TOxInfoSvcs* FindInfoSvcs(const QString& repositoryId) override
    {
        // An id that was not entered gives null, which is how the test plays a repository that is
        // not open.
        const auto found = InfoSvcs.find(repositoryId);
        return found != InfoSvcs.end() ? found->second : nullptr;
    }
    QString GetDefaultRepositoryId() override { return {}; }

    // Pointers that are not owned: the services belong to the fixtures of the test, which must
    // outlive their use here.
    std::map<QString, TOxInfoSvcs*> InfoSvcs;
};

} // namespace

TEST_F(ItemXmlTest, ARecursiveRepositoryItemWalksTheRootOfItsRepository)
{
    TOxMemRepositoryFixture other { { ReposB, false } };
    Add(other, other.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Over there"));
    other.Commit();
    // A repository item has the id of the repository it stands for. The export passes this id to
    // the controller to find the services whose root it should walk.
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeLocalRepository, ReposB, QStringLiteral("Other"));
    Repo.Commit();
    // Declared after the other fixture and therefore destroyed before it, so the controller is
    // gone by the time the services it points to are released.
    TTestRepositoriesCtlr controller;

    {
        // Not open: nothing is walked, the item is written, the answer is false.
        TExportRun run;
        // The item itself is written even so. False tells the caller that the content behind it
        // could not be reached.
        EXPECT_FALSE(run.Write(item));
        EXPECT_EQ(ChildElementCount(run.Control.ItemsElement), 1);
    }
    controller.InfoSvcs[ReposB] = other.InfoSvcs.get();
    {
        // No OnExportRepositoryItem assigned: the walk goes on without it.
        TExportRun run;
        EXPECT_TRUE(run.Write(item));
        QStringList captions;
        for (QDomElement e = run.Control.HoldingElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            captions << e.attribute(QStringLiteral("caption"));
        EXPECT_TRUE(captions.contains(QStringLiteral("Over there")));
        // The test did not add this one. It comes with the repository that the fixture sets up and
        // shows that the walk covers more than the added note.
        EXPECT_TRUE(captions.contains(QStringLiteral("Administration")));
    }
    {
        TExportRun run;
        int told = 0;
        // The handler is told once, about the repository item, and not about the items found in
        // the repository.
        run.Control.OnExportRepositoryItem = [&](const TItemPtr& told_item, TOxExportControlObject&) {
            EXPECT_EQ(told_item->GetId(), ReposB);
            ++told;
        };
        EXPECT_TRUE(run.Write(item));
        EXPECT_EQ(told, 1);
    }
}

// ---- The golden tree ----

namespace {

// Fixed ids, because the golden text repeats them literally. After an import the items have new
// ids, so the round trip compares with ids replaced by numbers.
const QString FolderId = QStringLiteral("{F0000000-0000-4000-8000-000000000001}");
const QString ChildId = QStringLiteral("{C0000000-0000-4000-8000-000000000002}");
const QString EmbeddedId = QStringLiteral("{D0000000-0000-4000-8000-000000000003}");
const QString HoldingId = QStringLiteral("{10000000-0000-4000-8000-000000000004}");
const QString EmbeddingId = QStringLiteral("{20000000-0000-4000-8000-000000000005}");
const QString RecurrenceId = QStringLiteral("{E4000000-0000-4000-8000-000000000006}");
const QString KeywordId = QStringLiteral("{E5000000-0000-4000-8000-000000000007}");

const QString FileId = QStringLiteral("{C1000000-0000-4000-8000-000000000008}");
const QString FileHoldingId = QStringLiteral("{11000000-0000-4000-8000-000000000009}");

// What the export of the tree must write, byte for byte.
// Every element on its own line, so the lines are long.
const char* const GoldenTree = R"(<?xml version="1.0" encoding="UTF-8"?>
<Bundlet>
 <Relationships>
  <Holding>
   <Relationship reposId="{A0000000-0000-4000-8000-00000000000A}" id="{10000000-0000-4000-8000-000000000004}" relationshipType="0" caption="Plan &amp; more" seqNr="1" hidden="False">
    <FromItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{F0000000-0000-4000-8000-000000000001}"/>
    <ToItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{C0000000-0000-4000-8000-000000000002}"/>
   </Relationship>
   <Relationship reposId="{A0000000-0000-4000-8000-00000000000A}" id="{11000000-0000-4000-8000-000000000009}" relationshipType="0" caption="Report" seqNr="0" hidden="False">
    <FromItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{C0000000-0000-4000-8000-000000000002}"/>
    <ToItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{C1000000-0000-4000-8000-000000000008}"/>
   </Relationship>
  </Holding>
  <Embedding>
   <Relationship reposId="{A0000000-0000-4000-8000-00000000000A}" id="{20000000-0000-4000-8000-000000000005}" relationshipType="0" caption="Reminder" seqNr="0" hidden="True">
    <FromItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{C0000000-0000-4000-8000-000000000002}"/>
    <ToItemRQId reposId="{A0000000-0000-4000-8000-00000000000A}" entityId="{D0000000-0000-4000-8000-000000000003}"/>
   </Relationship>
  </Embedding>
  <Reference/>
 </Relationships>
 <CvItems>
  <CvItem reposId="{A0000000-0000-4000-8000-00000000000A}" id="{F0000000-0000-4000-8000-000000000001}" itemType="0" itemFlags="16" childrenSortStyle="1" createdTimestamp="2024-01-02 03:04:05" lastModified="2024-01-03 13:14:15" categories="Work,&quot;At home&quot;" description="Things to do" imageIndex="3" duplicateCaptionsHolding="3" DuplicateCaptionsReference="1" DuplicateCaptionsEmbedding="1">
   <Derived>
    <FolderItem/>
   </Derived>
  </CvItem>
  <CvItem reposId="{A0000000-0000-4000-8000-00000000000A}" id="{C0000000-0000-4000-8000-000000000002}" itemType="2" childrenSortStyle="1" createdTimestamp="2024-02-01 08:00:00" lastModified="2024-02-01 09:30:00" lastIndexed="2024-02-02 00:00:00" imageIndex="-1" duplicateCaptionsHolding="2" DuplicateCaptionsReference="1" DuplicateCaptionsEmbedding="2">
   <Extensions>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E4000000-0000-4000-8000-000000000006}" extnType="4" createdTimestamp="2024-02-01 08:00:01" lastModified="2024-02-01 08:00:02"/>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E5000000-0000-4000-8000-000000000007}" extnType="5" createdTimestamp="2024-02-01 08:00:03">
     <Derived>
      <KeywordExtn kwdId="42"/>
     </Derived>
    </Extension>
   </Extensions>
   <Derived>
    <DocBaseItem fileSize="22" fileLastModified="2024-02-01 07:59:00" author="Ann" contentFileExtn="rvf" contentSize="22">
     <Content encoding="base64" compressed="False">UGxhbjogPGFsbD4gJiAibW9yZSINCg===</Content>
     <Derived>
      <NoteItem noteFormat="1"/>
     </Derived>
    </DocBaseItem>
   </Derived>
  </CvItem>
  <CvItem reposId="{A0000000-0000-4000-8000-00000000000A}" id="{C1000000-0000-4000-8000-000000000008}" itemType="1" createdTimestamp="2024-03-01 10:00:00" lastModified="2024-03-01 11:00:00" imageIndex="-1" duplicateCaptionsHolding="2" DuplicateCaptionsReference="1" DuplicateCaptionsEmbedding="1">
   <Derived>
    <DocBaseItem fileSize="1234" authorEmail="ann@example.com">
     <Derived>
      <FileItem url="https://example.com/report?a=1&amp;b=2" popupFlags="2"/>
     </Derived>
    </DocBaseItem>
   </Derived>
  </CvItem>
  <CvItem reposId="{A0000000-0000-4000-8000-00000000000A}" id="{D0000000-0000-4000-8000-000000000003}" itemType="7" createdTimestamp="2024-02-01 08:00:00" lastModified="2024-02-01 08:00:00" imageIndex="-1" duplicateCaptionsHolding="2" DuplicateCaptionsReference="1" DuplicateCaptionsEmbedding="1"/>
 </CvItems>
</Bundlet>
)";

} // namespace

class GoldenTreeTest : public ItemXmlTest {
protected:
    GoldenTreeTest()
    {
        // The real document classes, with their pending content in a folder of the test's own.
        RegisterCvNoteItemClass();
        RegisterCvFileItemClass();
        // The folder for pending content is a global setting. The old value is kept here and put
        // back by the destructor so that other tests are not affected.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
        Folder = Add(Repo, Repo.Root(), OxItemTypeFolder, FolderId, QStringLiteral("Projects"));
        Child = Add(Repo, Folder, OxItemTypeNote, ChildId, QStringLiteral("Plan & more"), OxNatureHolding, HoldingId);
        File = Add(Repo, Child, OxItemTypeFile, FileId, QStringLiteral("Report"), OxNatureHolding, FileHoldingId);
        const auto note = std::dynamic_pointer_cast<TOxCvNoteItem>(Child);
        note->SetNoteFormat(1);
        // The text has 22 bytes: 20 up to the closing quote and 2 for the line end. This is the
        // contentSize, and here also the fileSize, in the golden text.
        note->SetContentFromString("Plan: <all> & \"more\"\r\n");
        note->SetAuthor(QStringLiteral("Ann"));
        const auto file = std::dynamic_pointer_cast<TOxCvFileItem>(File);
        file->SetUrl(QStringLiteral("https://example.com/report?a=1&b=2"));
        file->SetAuthorEmail(QStringLiteral("ann@example.com"));
        // A size without content: the golden element shows this fileSize but has neither
        // contentSize nor a Content element.
        file->SetFileSize(1234);
        file->SetPopupsEnabled(true);
        Embedded
            = Add(Repo, Child, OxItemTypeAlarm, EmbeddedId, QStringLiteral("Reminder"), OxNatureEmbedding, EmbeddingId);
        const IOxCvExtensionPtr recurrence = AddExtension(Repo, Child, OxExtnTypeRecurrence, RecurrenceId);
        const IOxCvExtensionPtr keyword = AddExtension(Repo, Child, OxExtnTypeKeyword, KeywordId);
        // The sequence number and the hidden mark belong to the links, so these are fetched by
        // their fixed ids and changed there. They return as seqNr 1 and hidden True in the golden
        // text.
        Repo.GetRelationship(HoldingId)->SetSeqNr(1);
        Repo.GetRelationship(EmbeddingId)->SetHidden(true);
        Folder->SetExpanded(true);
        Folder->SetReadOnly(true);
        Folder->SetChildrenSortStyle(1);
        Folder->SetCategoriesText(QStringLiteral("Work,\"At home\""));
        Folder->SetDescrip(QStringLiteral("Things to do"));
        Folder->SetImageIndex(3);
        Folder->SetDuplicateCaptionsHolding(3);
        Child->SetDuplicateCaptionsEmbedding(2);
        Repo.Commit();
        // Last, since every change stamps the time of its change.
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(Child)->SetFileLastModified(At("2024-02-01 07:59:00"));
        SetTimes(Folder, "2024-01-02 03:04:05", "2024-01-03 13:14:15");
        SetTimes(Child, "2024-02-01 08:00:00", "2024-02-01 09:30:00");
        Child->SetLastIndexed(At("2024-02-02 00:00:00"));
        SetTimes(Embedded, "2024-02-01 08:00:00", "2024-02-01 08:00:00");
        SetTimes(File, "2024-03-01 10:00:00", "2024-03-01 11:00:00");
        recurrence->SetCreatedTimestamp(At("2024-02-01 08:00:01"));
        recurrence->SetLastModified(At("2024-02-01 08:00:02"));
        keyword->SetCreatedTimestamp(At("2024-02-01 08:00:03"));
        // An empty time must be written as no attribute at all: the golden keyword extension has
        // createdTimestamp but no lastModified.
        keyword->SetLastModified(TOxDateTime());
        // A second commit, since the times were set after the first one and the export test reads
        // its values from the store.
        Repo.Commit();
    }

    static void SetTimes(const TItemPtr& item, const char* created, const char* modified)
    {
        // The created time goes first. In the other order this change would stamp a new time over
        // the modified one.
        item->SetCreatedTimestamp(At(created));
        item->SetLastModified(At(modified));
    }

    ~GoldenTreeTest() override
    {
        // Runs while FTempDir still exists, as members are destroyed after this body. The global
        // setting thus points elsewhere before the folder is removed.
        gTempDirectory = FOldTempDirectory;
        UnregisterCvItemClass(OxItemTypeNote);
        UnregisterCvItemClass(OxItemTypeFile);
    }

    // Parsed and written out in canonical form, so the round trip does not depend on line breaks
    // or the order of attributes.
    static QString Golden()
    {
        QDomDocument golden;
        EXPECT_TRUE(golden.setContent(QByteArray(GoldenTree)));
        return Canonical(golden.documentElement());
    }

    QTemporaryDir FTempDir;
    QString FOldTempDirectory;
    TItemPtr Folder, Child, Embedded, File;
};

TEST_F(GoldenTreeTest, TheExportWritesTheGoldenXml)
{
    // The option is needed for the keyword extension, which would otherwise be missing. No keyword
    // callback is assigned, and the extension is written all the same.
    TExportRun run(OxExpImpFlagKeywordIndex);
    // Read back from the store, not from the objects that were set.
    Repo.InfoSvcs->ClearSessionCache(Repo.Session());
    ASSERT_TRUE(run.Write(Repo.GetItem(FolderId)));
    EXPECT_TRUE(run.Reports.isEmpty());
    // Compares the complete text, including indentation, attribute order and escapes. A deliberate
    // change of the format therefore means changing the golden text as well.
    EXPECT_EQ(OxXMLToText(run.Document).toStdString(), std::string(GoldenTree));
}

TEST_F(GoldenTreeTest, TheImportReadsItBackEqual)
{
    QDomDocument golden;
    ASSERT_TRUE(golden.setContent(QByteArray(GoldenTree)));
    // The target has another repository id than the file, so an id that was taken over
    // untranslated would point outside the target.
    TOxMemRepositoryFixture target { { ReposB } };
    TTestImporter importer(target, OxExpImpFlagKeywordIndex);
    QTemporaryDir contentFolder;
    importer.Control.ContentFolder = contentFolder.path();
    importer.ReadDocument(golden);
    // The export writes the item it was called for first, so the first element is the folder that
    // holds the rest.
    const QDomElement top = OxFindChildElement(golden.documentElement(), QStringLiteral("CvItems")).firstChildElement();
    const TItemPtr imported = importer.ImportTree(target.Root(), top, QStringLiteral("Projects"));
    // The importer resolves keyword references itself, after the keyword index.
    ASSERT_EQ(importer.Control.KeywordRefs.GetCount(), 1);
    // Reading a keyword extension adds nothing to the item. It leaves this reference, with the new
    // id of the item but the repository and keyword number of the file.
    const TOxImpKeywordExtnRec* reference = importer.Control.KeywordRefs.GetItem(0);
    EXPECT_EQ(reference->ItemId, importer.Items.GetNewRQId(MakeRQId(ReposA, ChildId)).EntityId);
    EXPECT_EQ(reference->ReposId, ReposA);
    EXPECT_EQ(reference->KwdId, 42);
    const TItemPtr child = target.GetItem(reference->ItemId);
    // The test takes the part of the keyword import and adds the extension itself, so that the
    // second export can have the same extensions as the golden text.
    const auto keyword = std::make_shared<TTestKeywordExtn>(target.Context.get(), target.InfoSvcs.get());
    // After the recurrence extension, as in the file: the extensions of an item come in id order.
    keyword->SetId(QStringLiteral("{FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF}"));
    keyword->SetLoaded(true);
    child->GetExtensions().Add(keyword);
    keyword->SetCreatedTimestamp(At("2024-02-01 08:00:03"));
    keyword->SetLastModified(TOxDateTime());
    // Loading content changes the documents and stamps them. For this reason the times are
    // restored only after it and a commit, and a second commit stores them.
    importer.LoadContentFiles();
    target.Commit();
    importer.SetTimes();
    target.Commit();
    EXPECT_TRUE(importer.Reports.isEmpty());
    // The relationships read their values and recorded their new ids.
    EXPECT_EQ(importer.Relships.GetCount(), 3);
    // The three recorded links are the two held ones and the embedded one. The link of the top
    // item is not among them, as it has no element in the file.
    const TOxRQId newEmbedding = importer.Relships.GetNewRQId(MakeRQId(ReposA, EmbeddingId));
    ASSERT_NE(newEmbedding, NullRQId);
    EXPECT_TRUE(target.GetRelationship(newEmbedding.EntityId)->GetHidden());

    // Empties the cache so that the second export shows what was stored and not what the import
    // left in memory.
    target.InfoSvcs->ClearSessionCache(target.Session());
    TExportRun again(OxExpImpFlagKeywordIndex);
    ASSERT_TRUE(again.Write(target.GetItem(imported->GetId())));
    EXPECT_TRUE(again.Reports.isEmpty());
    // Attributes are sorted, so id is met before reposId: in both trees the first link becomes
    // {#1} and the repository {#2}, although the repositories differ.
    EXPECT_EQ(
        WithoutIds(Canonical(again.Document.documentElement())).toStdString(), WithoutIds(Golden()).toStdString());
}

// ---- Reading damaged elements ----

namespace {

// The item has unreadable flags and lacks imageIndex. Its six extensions are, in order: no type, a
// type that is no number, a keyword extension without derived element, one with an unreadable
// number, a recurrence with a bad time, and a sound keyword extension.
const char* const DamagedTree = R"(<CvItems>
  <CvItem reposId="{A0000000-0000-4000-8000-00000000000A}" id="{C0000000-0000-4000-8000-000000000002}"
      itemType="2" itemFlags="many" description="kept">
   <Extensions>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000001}"/>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000002}"
        extnType="five"/>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000003}"
        extnType="5"/>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000004}"
        extnType="5"><Derived><KeywordExtn kwdId="x"/></Derived></Extension>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000005}"
        extnType="4" createdTimestamp="not a date"/>
    <Extension reposId="{A0000000-0000-4000-8000-00000000000A}" id="{E0000000-0000-4000-8000-000000000006}"
        extnType="5"><Derived><KeywordExtn kwdId="9"/></Derived></Extension>
   </Extensions>
  </CvItem>
</CvItems>
)";

} // namespace

TEST_F(ItemXmlTest, DamagedElementsAreReportedAndTheImportGoesOn)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(DamagedTree)));
    QDomElement element = document.documentElement().firstChildElement();
    const TItemPtr parent = Add(Repo, Repo.Root(), OxItemTypeFolder, NewGUIDString(), QStringLiteral("Target"));
    const TItemPtr item = Add(Repo, parent, OxItemTypeNote, NewGUIDString(), QStringLiteral("Imported"));

    TOxImpItemRQIdList items;
    // Creates the list entry for the file id, which the next line looks up to note an embedded
    // relationship. The element itself does not name that relationship; reading takes it from this
    // entry.
    items.SetNewRQId(GetRQIdFromXMLNode(element), item->GetRQId());
    items.FindItemInfo(GetRQIdFromXMLNode(element))->EmbeddingRelshipIds.Add(QStringLiteral("{R1}"));
    TOxImportControlObject control;
    control.Flags = OxExpImpFlagKeywordIndex;
    control.Items = &items;
    QList<TReport> reports;
    RecordReports(control, reports);
    QList<TOxRQId> linked;
    control.OnLinkEmbedded = [&](const TItemPtr& to, const TOxRQId& relship, TOxImportControlObject&) {
        EXPECT_EQ(to->GetId(), item->GetId());
        linked << relship;
        return true;
    };

    QDomElement outElement;
    EXPECT_TRUE(item->ReadXML(element, outElement, &control));
    EXPECT_EQ(outElement, element);
    // The item's own attributes are reported first and together, then the extensions in document
    // order. Five of the six are damaged and give one report each.
    EXPECT_EQ(reports,
        QList<TReport>({
            { OxExpImpErrorUnreadable, QStringLiteral("itemFlags, imageIndex"), "CvItem" },
            { OxExpImpErrorNoExtnType, {}, "Extension" },
            { OxExpImpErrorNoExtnType, {}, "Extension" },
            { OxExpImpErrorUnreadable, QStringLiteral("Keyword Extension"), "Extension" },
            { OxExpImpErrorUnreadable, QStringLiteral("Keyword Extension"), "Extension" },
            { OxExpImpErrorUnreadable, QStringLiteral("createdTimestamp"), "Extension" },
        }));
    EXPECT_EQ(item->GetItemFlags(), 0);
    EXPECT_EQ(item->GetImageIndex(), -1);
    EXPECT_EQ(item->GetDescrip(), QStringLiteral("kept"));
    // The readable extensions and the embedded item still arrive.
    ASSERT_EQ(control.KeywordRefs.GetCount(), 1);
    // The number comes from the last extension. The two damaged keyword extensions left no
    // reference, and the damage before it did not end the loop.
    EXPECT_EQ(control.KeywordRefs.GetItem(0)->KwdId, 9);
    EXPECT_EQ(linked, QList<TOxRQId>({ MakeRQId(ReposA, QStringLiteral("{R1}")) }));
    Repo.Commit();
    // The argument is a bit mask with one bit per extension type, here the recurrence bit alone.
    // The iterator is placed on its first entry by First before it is asked for anything.
    const auto recurrences = Repo.GetItem(item->GetId(), true)->GetExtensionsIterator(1u << OxExtnTypeRecurrence);
    recurrences->First();
    ASSERT_FALSE(recurrences->IsDone());
    // The unreadable created time costs the extension neither its place nor a time stamp: what is
    // stored is not empty.
    EXPECT_FALSE(recurrences->GetCurrent()->GetCreatedTimestamp().IsNull());

    // Without any handler the same element reads the same way.
    TOxImportControlObject bare;
    bare.Flags = OxExpImpFlagKeywordIndex;
    bare.Items = &items;
    EXPECT_TRUE(item->ReadXML(element, outElement, &bare));
    // Reading works without a control object as well, so calls to handlers have to be guarded
    // against both a missing handler and a missing control.
    EXPECT_TRUE(item->ReadXML(element, outElement, nullptr));
}

TEST_F(ItemXmlTest, AStopAnswerEndsTheItemsExtensions)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(DamagedTree)));
    QDomElement element = document.documentElement().firstChildElement();
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Imported"));
    TOxImportControlObject control;
    control.Flags = OxExpImpFlagKeywordIndex;
    QList<TReport> reports;
    RecordReports(control, reports, OxExpImpAnswerStop);
    QDomElement outElement;
    EXPECT_FALSE(item->ReadXML(element, outElement, &control));
    EXPECT_TRUE(control.Abort);
    EXPECT_EQ(reports.size(), 1);
    // The first report concerns the item's attributes, and its stop answer ends the read there.
    // The sound keyword extension at the end of the element, which gave a reference in the
    // previous test, is not reached.
    EXPECT_EQ(control.KeywordRefs.GetCount(), 0);
}

TEST_F(ItemXmlTest, AnExistingItemReadOverKeepsWhatTheElementDoesNotCarry)
{
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Existing"));
    item->SetOwnerId(QStringLiteral("{OWNER}"));
    item->SetCreatedTimestamp(At("2020-05-05 05:05:05"));
    item->SetCategoriesText(QStringLiteral("Old"));
    Repo.Commit();

    QDomDocument document;
    // Carries two values and no owner or created time. What is absent here must be kept as stored
    // and not be reset to a default.
    ASSERT_TRUE(document.setContent(QByteArray("<CvItem imageIndex='2' categories='New,Newer'/>")));
    QDomElement element = document.documentElement();
    // A fresh object for the stored row, not loaded yet.
    const TItemPtr fresh = Repo.Context->CreateItem(Repo.InfoSvcs.get(), OxItemTypeNote);
    // The object has the id of a stored row but none of its values. Reading the element must load
    // the row first, or the store below would write an empty owner over the existing one.
    fresh->SetId(item->GetId());
    QDomElement outElement;
    ASSERT_TRUE(fresh->ReadXML(element, outElement, nullptr));
    fresh->Store(false);
    Repo.Discard();
    const TItemPtr reread = Repo.GetItem(item->GetId(), true);
    EXPECT_EQ(reread->GetOwnerId(), QStringLiteral("{OWNER}"));
    EXPECT_EQ(reread->GetCreatedTimestamp(), At("2020-05-05 05:05:05"));
    EXPECT_EQ(reread->GetImageIndex(), 2);
    // A value that the element does carry replaces the old one; the categories are not merged with
    // Old.
    EXPECT_EQ(reread->GetCategoriesText(), QStringLiteral("New,Newer"));
}

TEST_F(ItemXmlTest, OverwriteReplacesExtensionsAndEmbeddedLinksOtherwiseAdds)
{
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Existing"));
    AddExtension(Repo, item, OxExtnTypeRecurrence);
    const IOxCvExtensionPtr keyword = AddExtension(Repo, item, OxExtnTypeKeyword);
    AddExtension(Repo, item, OxExtnTypeCAttribValue);
    Add(Repo, item, OxItemTypeNote, NewGUIDString(), QStringLiteral("Old"), OxNatureEmbedding);
    Repo.Commit();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QByteArray("<CvItem imageIndex='1'><Extensions><Extension extnType='4'/></Extensions></CvItem>")));
    QDomElement element = document.documentElement();

    // Counts the extensions whose type bit is in the mask, on the item as fetched from the
    // repository and not on the object that the test holds.
    const auto count = [&](quint32 types) {
        int n = 0;
        const auto it = Repo.GetItem(item->GetId(), true)->GetExtensionsIterator(types);
        for (it->First(); !it->IsDone(); it->Next())
            ++n;
        return n;
    };
    QDomElement outElement;
    {
        TOxImportControlObject control;
        // Without the overwrite option the element's extension joins the existing one, which makes
        // two recurrence extensions.
        ASSERT_TRUE(item->ReadXML(element, outElement, &control));
        Repo.Commit();
        EXPECT_EQ(count(1u << OxExtnTypeRecurrence), 2);
    }
    {
        TOxImportControlObject control;
        // Overwriting removes both recurrence extensions from before and adds the one in the
        // element, so a single one remains. A new control object is used, so its list of obsolete
        // extensions starts empty.
        control.Flags = OxExpImpFlagOverwrite | OxExpImpFlagKeywordIndex;
        ASSERT_TRUE(item->ReadXML(element, outElement, &control));
        Repo.Commit();
        EXPECT_EQ(count(1u << OxExtnTypeRecurrence), 1);
        // The keyword extension waits for the keyword import; custom attributes were not asked for.
        EXPECT_EQ(count(1u << OxExtnTypeKeyword), 1);
        EXPECT_EQ(count(1u << OxExtnTypeCAttribValue), 1);
        ASSERT_EQ(control.ObsoleteExtnRQIds.GetCount(), 1);
        // The old keyword extension is noted by its id instead of being removed, which leaves the
        // decision to the later keyword step.
        EXPECT_EQ(*control.ObsoleteExtnRQIds.GetItem(0), keyword->GetRQId());
        // The element lists no embedded items, so overwriting removes the existing embedded link.
        // The first read, without the option, had left it alone.
        EXPECT_EQ(item->GetChildRelationships().GetCount(), 0);
    }
}

TEST_F(ItemXmlTest, SetTypesAreAskedForAndEmbeddedItemsWithoutAHandlerAreReported)
{
    QDomDocument document;
    // The first extension names its set type and the second does not, so the handler may be asked
    // once only. Neither extension has a reposId of its own.
    ASSERT_TRUE(document.setContent(QByteArray(
        "<CvItem reposId='{A}' id='{I}' imageIndex='0'><Extensions>"
        "<Extension extnType='0'><Derived><ItemCAttribSetTypeExtn cAttribSetTypeId='{S}'/></Derived></Extension>"
        "<Extension extnType='0'/></Extensions></CvItem>")));
    QDomElement element = document.documentElement();
    const TItemPtr item = Add(Repo, Repo.Root(), OxItemTypeNote, NewGUIDString(), QStringLiteral("Existing"));
    TOxImpItemRQIdList items;
    // Makes the list entry that the next line needs; FindItemInfo looks up and does not create.
    items.SetXMLNode(MakeRQId(QStringLiteral("{A}"), QStringLiteral("{I}")), element);
    items.FindItemInfo(MakeRQId(QStringLiteral("{A}"), QStringLiteral("{I}")))->EmbeddingRelshipIds.Add("{R}");
    TOxImportControlObject control;
    control.Flags = OxExpImpFlagCustomAttributes;
    control.Items = &items;
    QList<TReport> reports;
    RecordReports(control, reports);
    QList<TOxRQId> asked;
    control.OnNeedSetType = [&](const TOxRQId& setType, TOxImportControlObject&) { asked << setType; };
    QDomElement outElement;
    EXPECT_TRUE(item->ReadXML(element, outElement, &control));
    // The repository half comes from the item's element, since the extension carries none.
    EXPECT_EQ(asked, QList<TOxRQId>({ MakeRQId(QStringLiteral("{A}"), QStringLiteral("{S}")) }));
    // With no OnLinkEmbedded assigned the embedded item cannot be created. It is reported as left
    // out, with both halves of the relationship id as text because no caption is at hand.
    EXPECT_EQ(reports, QList<TReport>({ { OxExpImpErrorItemLeftOut, QStringLiteral("{A},{R}"), "CvItem" } }));
}

// ---- Relationships ----

class RelationshipXmlTest : public ItemXmlTest {
protected:
    RelationshipXmlTest()
    {
        // Maps both ends from ReposB to ReposA. The new ids differ from the old ones in case, so
        // an untranslated end is told apart from a translated one.
        items.SetNewRQId(MakeRQId(ReposB, QStringLiteral("{FROM}")), MakeRQId(ReposA, QStringLiteral("{from}")));
        items.SetNewRQId(MakeRQId(ReposB, QStringLiteral("{TO}")), MakeRQId(ReposA, QStringLiteral("{to}")));
        control.Items = &items;
        control.Relships = &relships;
        RecordReports(control, reports);
    }

    // Parses into the document member, which each call fills anew, so an element belongs to the
    // test step that asked for it.
    QDomElement Element(const char* xml)
    {
        EXPECT_TRUE(document.setContent(QByteArray(xml)));
        return document.documentElement();
    }

    TOxImpItemRQIdList items;
    TOxImpEntityRQIdList relships;
    TOxImportControlObject control;
    QList<TReport> reports;
    QDomDocument document;
};

TEST_F(RelationshipXmlTest, EndsAreTranslatedAndTheNewIdIsRecorded)
{
    QDomElement element = Element("<Relationship reposId='{B0000000-0000-4000-8000-00000000000B}' id='{OLD}' "
                                  "caption='Plan' seqNr='4' hidden='True'>"
                                  "<FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{FROM}'/>"
                                  "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{TO}'/>"
                                  "</Relationship>");
    auto relationship = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    // The relationship gets its id before reading, since this is the id that is recorded for
    // {OLD}. Reading does not take over the id from the file.
    relationship->SetId(QStringLiteral("{NEW}"));
    QDomElement outElement;
    ASSERT_TRUE(relationship->ReadXML(element, outElement, &control));
    EXPECT_EQ(outElement, element);
    EXPECT_TRUE(relationship->IsLoaded());
    EXPECT_TRUE(relationship->IsModified());
    EXPECT_EQ(relationship->GetCaption(), QStringLiteral("Plan"));
    EXPECT_EQ(relationship->GetSeqNr(), 4);
    EXPECT_TRUE(relationship->GetHidden());
    EXPECT_EQ(relationship->GetFromItemRQId(), MakeRQId(ReposA, QStringLiteral("{from}")));
    EXPECT_EQ(relationship->GetToItemRQId(), MakeRQId(ReposA, QStringLiteral("{to}")));
    EXPECT_EQ(
        relships.GetNewRQId(MakeRQId(ReposB, QStringLiteral("{OLD}"))), MakeRQId(ReposA, QStringLiteral("{NEW}")));
    EXPECT_TRUE(reports.isEmpty());
    // Reading queues one update for the relationship under its new id, although several values
    // have changed.
    EXPECT_EQ(Repo.InfoSvcs->GetPendingUpdates(Repo.Session()),
        QList<TOxISPendingUpdateInfo>(
            { { OxEntityKindRelationship, QStringLiteral("{NEW}"), OxChangeKindModified } }));

    // Without an id nothing is recorded; everything else is read.
    relships.Clear();
    // Made without context and services and without an id. The ends are still translated, because
    // that depends on the control alone.
    auto anonymous = TOxCvRelationship::Create(nullptr, nullptr);
    ASSERT_TRUE(anonymous->ReadXML(element, outElement, &control));
    EXPECT_EQ(relships.GetCount(), 0);
    EXPECT_EQ(anonymous->GetToItemRQId(), MakeRQId(ReposA, QStringLiteral("{to}")));
}

TEST_F(RelationshipXmlTest, UnmappedOrMissingEndsOrCaptionRefuseTheRelationship)
{
    // The ends are checked before the rest: the second and third case lack a caption too and yet
    // give just one report. In UnmappedFrom the entity id is known but its repository {B} is not,
    // so both halves must match.
    const struct {
        const char* Name;
        const char* Xml;
        TReport Expected;
    } cases[] = {
        { "UnmappedTo",
            "<Relationship id='{OLD}' caption='x' seqNr='0' hidden='False'>"
            "<FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{FROM}'/>"
            "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{ELSEWHERE}'/></Relationship>",
            { OxExpImpErrorItemNotFound, QStringLiteral("{B0000000-0000-4000-8000-00000000000B},{ELSEWHERE}"),
                "Relationship" } },
        { "UnmappedFrom",
            "<Relationship id='{OLD}'><FromItemRQId reposId='{B}' entityId='{FROM}'/>"
            "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{TO}'/></Relationship>",
            { OxExpImpErrorItemNotFound, QStringLiteral("{B},{FROM}"), "Relationship" } },
        { "NoToElement",
            "<Relationship id='{OLD}'><FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' "
            "entityId='{FROM}'/></Relationship>",
            { OxExpImpErrorUnreadable, QStringLiteral("ToItemRQId"), "Relationship" } },
        { "NoCaption",
            "<Relationship id='{OLD}' seqNr='0' hidden='False'>"
            "<FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{FROM}'/>"
            "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{TO}'/></Relationship>",
            { OxExpImpErrorUnreadable, QStringLiteral("caption"), "Relationship" } },
        { "EmptyCaption",
            "<Relationship id='{OLD}' caption='' seqNr='0' hidden='False'>"
            "<FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{FROM}'/>"
            "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{TO}'/></Relationship>",
            { OxExpImpErrorUnreadable, QStringLiteral("caption"), "Relationship" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share the fixture, so the reports of the previous case are removed first.
        reports.clear();
        QDomElement element = Element(c.Xml);
        auto relationship = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
        relationship->SetId(NewGUIDString());
        QDomElement outElement;
        EXPECT_FALSE(relationship->ReadXML(element, outElement, &control));
        EXPECT_EQ(reports, QList<TReport>({ c.Expected }));
        // A refusal must leave no trace: the object is neither loaded nor changed, no update is
        // queued and no new id is recorded. The values may therefore be taken over only after all
        // checks have passed.
        EXPECT_FALSE(relationship->GetLoaded());
        EXPECT_FALSE(relationship->IsModified());
        EXPECT_EQ(Repo.InfoSvcs->GetPendingUpdates(Repo.Session()).size(), 0);
        EXPECT_EQ(relships.GetCount(), 0);
        // No handler, no control: still refused, nothing called.
        EXPECT_FALSE(relationship->ReadXML(element, outElement, nullptr));
    }
}

TEST_F(RelationshipXmlTest, MissingAttributesTakeDefaultsAndAreReported)
{
    // Unlike a missing caption or end, an unreadable seqNr and an absent hidden do not refuse the
    // relationship. They are reported together and replaced by 0 and false, and the missing id is
    // not reported at all.
    QDomElement element = Element("<Relationship caption='Plan' seqNr='x'>"
                                  "<FromItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{FROM}'/>"
                                  "<ToItemRQId reposId='{B0000000-0000-4000-8000-00000000000B}' entityId='{TO}'/>"
                                  "</Relationship>");
    auto relationship = TOxCvRelationship::Create(nullptr, nullptr);
    QDomElement outElement;
    EXPECT_TRUE(relationship->ReadXML(element, outElement, &control));
    EXPECT_EQ(
        reports, QList<TReport>({ { OxExpImpErrorUnreadable, QStringLiteral("seqNr, hidden"), "Relationship" } }));
    EXPECT_EQ(relationship->GetSeqNr(), 0);
    EXPECT_FALSE(relationship->GetHidden());
}
