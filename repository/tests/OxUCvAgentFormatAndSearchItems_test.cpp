// Reference formats and saved searches stored through the local agent.
#include "support/OxAgentItemTestSupport.h"
#include "OxSearchTermsXmlParser.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUCvSearchItem.h"
#include "OxStreams.h"
#include "OxUToolsText.h"

namespace {

// Fixture for reference formats and saved searches. The tests change items in memory, commit or
// discard, and then compare what an item fetched again shows with what the agent itself has
// stored.
class FormatItemTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        // Both classes have to be registered before an item of these types is made or loaded,
        // since the tests cast the items to the interfaces of these classes.
        RegisterCvReferenceFormatItemClass();
        RegisterCvSearchItemClass();
    }

    static std::unique_ptr<TOxReferenceFormatField> Field(const QString& name, quint8 type, qint32 index = 0)
    {
        auto field = std::make_unique<TOxReferenceFormatField>();
        // The style 0x12 has a bit set above the low four, which is what lets a test see the cut:
        // 0x12 & 0xF leaves 0x2.
        field->SetValues(0, index, name, type, QStringLiteral("%s. "), QString(), 0x20000000, 10,
            QStringLiteral("Serif"), 0x12);
        return field;
    }

    // A reference cast throws std::bad_cast for an item of another class, so a wrong item fails
    // the test at once. The reference does not keep the item alive; the caller's pointer must.
    IOxCvReferenceFormatItem& Format(const IOxCvItemPtr& item)
    {
        return dynamic_cast<IOxCvReferenceFormatItem&>(*item);
    }

    // A committed format with the fields Author, Title, URL.
    IOxCvItemPtr NewFormat()
    {
        const IOxCvItemPtr item = NewChild(Get(QString(OxReferenceFormatsFolderId)),
            OxItemTypeReferenceFormat, QStringLiteral("Harvard"));
        Format(item).AddField(Field(QStringLiteral("Author"), OxRefFieldAuthor, 0));
        Format(item).AddField(Field(QStringLiteral("Title"), OxRefFieldTitle, 1));
        Format(item).AddField(Field(QStringLiteral("URL"), OxRefFieldUrl, 2));
        Commit();
        return item;
    }

    // Besides collecting the names, this checks that each field's index equals its position, so a
    // test that compares names after a delete, a move or an import checks the renumbering too.
    QStringList Names(const IOxCvItemPtr& item)
    {
        QStringList names;
        IOxCvReferenceFormatItem& format = Format(item);
        for (int i = 0; i < format.GetFieldCount(); ++i) {
            names << format.GetField(i)->GetFieldName();
            EXPECT_EQ(format.GetField(i)->GetIndex(), i);
        }
        return names;
    }

    // Goes to the agent's records by the format's id and past the item objects, so a change still
    // held in memory does not show here until it is committed.
    QList<TOxReferenceFormatFieldRec> StoredFields(const QString& formatId)
    {
        QList<TOxReferenceFormatFieldRec> recs;
        agent->GetReferenceFormatFields(session, formatId, recs);
        return recs;
    }

    const QStringList all { QStringLiteral("Author"), QStringLiteral("Title"), QStringLiteral("URL") };
};

TEST_F(FormatItemTest, FieldsComeBackInOrderWithTheirStyleCutToFourBits)
{
    const IOxCvItemPtr item = NewFormat();
    const IOxCvItemPtr loaded = Reload(item->GetId());
    EXPECT_EQ(Names(loaded), all);
    EXPECT_EQ(Format(loaded).GetField(0)->GetTextAttributes().FontStyle, 0x2);
    EXPECT_EQ(Format(loaded).IndexOfFieldName(QStringLiteral("title")), 1);
}

TEST_F(FormatItemTest, ADeletedFieldIsErasedWithTheCommit)
{
    const IOxCvItemPtr item = NewFormat();
    Format(item).DeleteField(1);
    EXPECT_EQ(StoredFields(item->GetId()).size(), 3) << "nothing is erased before the commit";
    Commit();
    EXPECT_EQ(StoredFields(item->GetId()).size(), 2);
    EXPECT_EQ(Names(Reload(item->GetId())), (QStringList { QStringLiteral("Author"), QStringLiteral("URL") }));
}

// Each step changes the fields by another route and is then discarded; the three stored records
// and the item fetched again must be as before. The steps share one stored format, so a change
// that slipped through would also upset the steps after it.
TEST_F(FormatItemTest, ADiscardedCommandKeepsTheStoredFields)
{
    const IOxCvItemPtr item = NewFormat();
    TOxMemoryStream undo;
    item->WriteToStream(undo);

    struct Step {
        const char* Name;
        std::function<void(const IOxCvItemPtr&)> Change;
    };
    const QList<Step> steps {
        { "delete", [&](const IOxCvItemPtr& format) { Format(format).DeleteField(0); } },
        { "stream", [&](const IOxCvItemPtr& format) {
             // A stream of the same format with its fields in another state.
             Format(format).DeleteField(2);
             // The stream is written after the delete and so holds two fields; reading it makes
             // the item take over a field list that differs from the three stored records.
             TOxMemoryStream other;
             format->WriteToStream(other);
             other.SetPosition(0);
             format->ReadFromStream(other);
         } },
        { "xml", [&](const IOxCvItemPtr& format) {
             QDomElement element = Export(*format);
             QDomElement out;
             format->ReadXML(element, out, &importCtl);
         } },
        { "copy", [&](const IOxCvItemPtr& format) { format->CopyFields(*format, format->GetId()); } },
    };
    for (const Step& step : steps) {
        step.Change(Get(item->GetId()));
        Discard();
        EXPECT_EQ(StoredFields(item->GetId()).size(), 3) << step.Name;
        EXPECT_EQ(Names(Get(item->GetId())), all) << step.Name;
    }
}

TEST_F(FormatItemTest, UndoFromAStreamRestoresTheFields)
{
    const IOxCvItemPtr item = NewFormat();
    TOxMemoryStream undo;
    item->WriteToStream(undo);
    Format(item).DeleteField(0);
    Commit();
    EXPECT_EQ(StoredFields(item->GetId()).size(), 2);

    undo.SetPosition(0);
    // The stream was written with three fields, but the Author record has been erased since. The
    // commit must therefore store it anew, not merely update the records that are left.
    item->ReadFromStream(undo);
    Commit();
    EXPECT_EQ(Names(Reload(item->GetId())), all);
    EXPECT_EQ(StoredFields(item->GetId()).size(), 3);
}

TEST_F(FormatItemTest, XmlImportKeepsTheOrderOfTheFile)
{
    const IOxCvItemPtr item = NewFormat();
    QDomElement element = Export(*item);
    const QDomElement fields = OxFindDerivedElement(element, QStringLiteral("ReferenceFormatItem"))
                                   .firstChildElement(QStringLiteral("ReferenceFormatFields"));
    // With no index in the XML, the sequence of the elements is the one source of the order, and
    // the import has to number the fields 0, 1, 2 from it.
    EXPECT_FALSE(fields.firstChildElement().hasAttribute(QStringLiteral("index")));

    const IOxCvItemPtr imported = Import(element, OxItemTypeReferenceFormat);
    Get(QString(OxReferenceFormatsFolderId))->GetChildRelationships().AddItem(imported, OxNatureHolding, QStringLiteral("Copy"));
    Commit();
    EXPECT_EQ(Names(Reload(imported->GetId())), all);
}

TEST_F(FormatItemTest, ACopyGetsRecordsOfItsOwn)
{
    const IOxCvItemPtr item = NewFormat();
    // The clone has a new item id, and its fields need new records as well. If they kept the
    // original's, storing the copy would take those over and the original would be left with fewer
    // than three.
    const IOxCvItemPtr copy = item->Clone(NewGUIDString());
    Get(QString(OxReferenceFormatsFolderId))->GetChildRelationships().AddItem(copy, OxNatureHolding, QStringLiteral("Copy"));
    Commit();
    EXPECT_EQ(Names(Reload(item->GetId())), all);
    EXPECT_EQ(Names(Reload(copy->GetId())), all);
    EXPECT_EQ(StoredFields(item->GetId()).size(), 3);
}

TEST_F(FormatItemTest, MovingAFieldRenumbers)
{
    const IOxCvItemPtr item = NewFormat();
    Format(item).MoveField(0, 2);
    Commit();
    EXPECT_EQ(Names(Reload(item->GetId())),
        (QStringList { QStringLiteral("Title"), QStringLiteral("URL"), QStringLiteral("Author") }));
}

// ---- Saved searches ----

TEST_F(FormatItemTest, ASavedSearchComesBackAndImportsIntoThisRepository)
{
    const IOxCvItemPtr item = NewChild(Get(QString(OxSearchesFolderId)), OxItemTypeSearch, QStringLiteral("Recent"));
    auto& search = dynamic_cast<IOxCvSearchItem&>(*item);
    TOxCvReposSearchExpression expression;
    auto* group = new TOxCvReposSearchTermGroup;
    auto* factor = new TOxCvReposSearchCriterium;
    factor->Simple.Field = 1;
    factor->Simple.Condition = 2;
    factor->Simple.Value = QStringLiteral("report");
    group->Add(factor);
    expression.Add(group);
    search.SetSearchTerms(expression);
    search.SetTargetItemType(2);
    search.SetTargetReposIds({ QStringLiteral("{OTHER}"), QStringLiteral("{SOURCE}") });
    Commit();

    auto& loaded = dynamic_cast<IOxCvSearchItem&>(*Reload(item->GetId()));
    EXPECT_EQ(loaded.GetTargetItemType(), 2);
    TOxCvReposSearchExpression read;
    loaded.GetSearchTerms(read);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetItem(0)->GetItem(0)->Simple.Value, QStringLiteral("report"));

    QDomElement element = Export(*Reload(item->GetId()));
    // Set before the import, which puts this repository's id in place of the source's: {SOURCE}
    // becomes reposId, while {OTHER} stays as it is.
    importCtl.SourceRQId = MakeRQId(QStringLiteral("{SOURCE}"), QString());
    const IOxCvItemPtr imported = Import(element, OxItemTypeSearch);
    auto& importedSearch = dynamic_cast<IOxCvSearchItem&>(*imported);
    EXPECT_EQ(importedSearch.GetTargetReposIds(), (QStringList { QStringLiteral("{OTHER}"), reposId }));
    TOxCvReposSearchExpression imports;
    importedSearch.GetSearchTerms(imports);
    EXPECT_EQ(imports.GetCount(), 1);
}

TEST_F(FormatItemTest, AnImportedSearchWithUnknownCodesKeepsNoTerms)
{
    const IOxCvItemPtr item = NewChild(Get(QString(OxSearchesFolderId)), OxItemTypeSearch, QStringLiteral("Bad"));
    Commit();
    QDomElement element = Export(*item);
    QDomElement own = OxFindDerivedElement(element, QStringLiteral("SearchItem"));
    QDomDocument terms;
    terms.setContent(QStringLiteral(
        "<SearchTerms><SearchTerm><SearchFactor Field=\"99\" Condition=\"0\"/></SearchTerm></SearchTerms>"));
    // The terms were parsed into a document of their own, so a deep copy is made for the other
    // document before the element is appended.
    own.appendChild(document.importNode(terms.documentElement(), true));
    bool result = true;
    const IOxCvItemPtr imported = Import(element, OxItemTypeSearch, &result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(errorKinds.contains(OxExpImpErrorUnreadable));
    // The item is still made although the import reports failure, and its terms are left empty
    // rather than half read.
    EXPECT_TRUE(dynamic_cast<IOxCvSearchItem&>(*imported).GetSearchTermsXml().isEmpty());
}

} // namespace
