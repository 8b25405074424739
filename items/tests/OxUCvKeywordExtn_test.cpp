/*
 * Exercises keyword extensions against an in-memory repository: how a keyword id becomes a full
 * path through its parent rows, when that path is cached, and how the id travels through a stream,
 * a copy and XML. The tests build the index rows with StoreKeyword, make a loaded extension with
 * NewKeyword and, where the row has to exist, add it to FItem and commit. Fresh then makes an
 * object that knows nothing but its id. Import errors are gathered in FErrors, so a test can check
 * what was reported next to what was returned.
 */
#include "OxUCvKeywordExtn.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using TKeywordPtr = std::shared_ptr<TOxCvKeywordExtn>;

class KeywordExtnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvKeywordExtnClass();
        FItem = FRepo.NewFolder(FRepo.Root(), QStringLiteral("Tagged"));
        // Answering "go on" leaves the outcome to ReadXML, so that its result and the text
        // recorded here can be checked apart.
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode& node, const QString& text, qint32,
                              TOxExpImpControlObject&) {
            FErrors << QStringLiteral("%1 %2 %3").arg(kind).arg(node.nodeName(), text);
            return OxExpImpAnswerGoOn;
        };
    }

    // The id is read back from the record after the write. A parent has to be stored before its
    // children, since they need its id.
    qint32 StoreKeyword(const QString& text, qint32 parentId)
    {
        TOxKeywordIndexRec rec;
        rec.Keyword = text;
        rec.ParentId = parentId;
        FRepo.Agent->WriteKeywordIndexRec(FRepo.Session(), rec);
        return rec.Id;
    }

    TKeywordPtr NewKeyword(qint32 kwdId)
    {
        auto keyword = std::dynamic_pointer_cast<TOxCvKeywordExtn>(
            FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeKeyword));
        // An extension that is not loaded looks for its row on first access, and a new one has no
        // row yet, so this comes before the other setters.
        keyword->SetLoaded(true);
        keyword->SetId(NewGUIDString());
        keyword->SetKwdId(kwdId);
        return keyword;
    }

    // Reads through a session of its own, so that nothing is cached.
    TKeywordPtr Fresh(const QString& id)
    {
        auto keyword = std::make_shared<TOxCvKeywordExtn>(&FRepo.NewContext(), FRepo.InfoSvcs.get());
        keyword->SetId(id);
        return keyword;
    }

    TOxMemRepositoryFixture FRepo;
    IOxCvItemPtr FItem;
    TOxImportControlObject FImport;
    QStringList FErrors;
};

TEST_F(KeywordExtnTest, TheFullKeywordJoinsTheTrimmedLevels)
{
    const qint32 a = StoreKeyword(QStringLiteral("A"), OxTopKeywordParentId);
    // The blanks around B must not reach the joined path.
    const qint32 b = StoreKeyword(QStringLiteral(" B "), a);
    const qint32 c = StoreKeyword(QStringLiteral("C"), b);
    const TKeywordPtr keyword = NewKeyword(c);
    FItem->GetExtensions().Add(keyword);
    FRepo.Commit();

    // Reading the path climbs from c over b to a and joins the levels from the top down with tabs.
    const TKeywordPtr loaded = Fresh(keyword->GetId());
    EXPECT_EQ(loaded->GetKwdId(), c);
    EXPECT_EQ(loaded->GetFullKeyword(), QStringLiteral("A\tB\tC"));

    // The cached path is kept until the id changes.
    FRepo.Agent->DeleteKeywordIndexRec(FRepo.Session(), a);
    EXPECT_EQ(loaded->GetFullKeyword(), QStringLiteral("A\tB\tC"));
    // A new object has no path to fall back on, so the climb fails at the deleted row of a. The
    // message names c, the keyword asked for, and not the row that is gone.
    ExpectRepositoryError([&] { Fresh(keyword->GetId())->GetFullKeyword(); }, reNotFound,
        QStringLiteral("Error fetching full keywords from repository. Not Found. KwdId=\"%1\"").arg(c));
}

TEST_F(KeywordExtnTest, ANewKeywordIdDropsTheCachedPath)
{
    const qint32 top = StoreKeyword(QStringLiteral("Top"), OxTopKeywordParentId);
    const qint32 other = StoreKeyword(QStringLiteral("Other"), OxTopKeywordParentId);
    const TKeywordPtr keyword = NewKeyword(top);
    // The given text differs from the stored "Top", which shows whether a later read came from the
    // cache or from the index.
    keyword->SetFullKeyword(QStringLiteral("Given\tText"));
    EXPECT_EQ(keyword->GetFullKeyword(), QStringLiteral("Given\tText"));
    // Setting the id it already has is no change, so the given path stays.
    keyword->SetKwdId(top);
    EXPECT_EQ(keyword->GetFullKeyword(), QStringLiteral("Given\tText"));
    // The old path would name another keyword than the one stored.
    keyword->SetKwdId(other);
    EXPECT_EQ(keyword->GetFullKeyword(), QStringLiteral("Other"));
}

TEST_F(KeywordExtnTest, SetFullKeywordNeedsNoRepository)
{
    // With neither context nor services, a lookup would have nothing to read from.
    TOxCvKeywordExtn keyword(nullptr, nullptr);
    keyword.SetFullKeyword(QStringLiteral("X\tY"));
    EXPECT_EQ(keyword.GetFullKeyword(), QStringLiteral("X\tY"));
}

TEST_F(KeywordExtnTest, StreamAndCopy)
{
    const qint32 top = StoreKeyword(QStringLiteral("Top"), OxTopKeywordParentId);
    const TKeywordPtr keyword = NewKeyword(top);
    FItem->GetExtensions().Add(keyword);
    // The row must be stored first, as its later deletion is what proves the point.
    FRepo.Commit();
    TOxMemoryStream stream;
    keyword->WriteAllToStream(stream);
    stream.SetPosition(0);

    // The id read needs no trip to the repository: the row is gone.
    FRepo.Agent->DeleteKeywordExtnRec(FRepo.Session(), keyword->GetId());
    // Just the id is set here. Had ReadAllFromStream not marked the object as loaded, GetKwdId
    // would go to the repository and raise, as the last check of this test does.
    const TKeywordPtr restored = Fresh(keyword->GetId());
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetKwdId(), top);
    EXPECT_TRUE(restored->IsModified());

    const auto clone = std::dynamic_pointer_cast<IOxCvKeywordExtn>(keyword->Clone(NewGUIDString()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetKwdId(), top);

    RegisterMemTestExtnClass(OxExtnTypeLock);
    const IOxCvExtensionPtr lock = FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeLock);
    // Marked as loaded, so that the copy is refused for the kind of its source and not for a
    // missing row.
    lock->SetLoaded(true);
    ExpectRepositoryError([&] { restored->CopyFields(*lock, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying from extension. Source is not a keyword extension."));

    ExpectRepositoryError([&] { Fresh(keyword->GetId())->GetKwdId(); }, reNotFound,
        QStringLiteral("Error loading keyword extension \"%1\": Not found.").arg(keyword->GetId()));
}

TEST_F(KeywordExtnTest, XmlForm)
{
    const TKeywordPtr keyword = NewKeyword(42);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Extension"));
    document.appendChild(element);
    QDomElement out;
    TOxExportControlObject control;
    ASSERT_TRUE(keyword->WriteXML(element, out, &control));
    EXPECT_EQ(out.tagName(), QStringLiteral("KeywordExtn"));
    EXPECT_EQ(out.attribute(QStringLiteral("kwdId")), QStringLiteral("42"));

    // Starts at 5, so that 42 can come from nowhere but the XML.
    const TKeywordPtr imported = NewKeyword(5);
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetKwdId(), 42);

    // A QDomElement is a handle on a shared node, so this changes the tree under element too. A
    // missing kwdId is no error: it reads as 0 and replaces the earlier 42.
    out.removeAttribute(QStringLiteral("kwdId"));
    ASSERT_TRUE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(imported->GetKwdId(), 0);
    EXPECT_TRUE(FErrors.isEmpty());

    // Without Derived there is nothing to read the keyword from, so the read fails. The one error
    // has an empty text, hence the blank at the end of the expected string.
    element.removeChild(element.firstChildElement(QStringLiteral("Derived")));
    EXPECT_FALSE(imported->ReadXML(element, out, &FImport));
    EXPECT_EQ(FErrors, QStringList { QStringLiteral("3 Extension ") });
}

} // namespace
