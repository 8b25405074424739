// Inputs the fuzz targets of fuzz/ found, each reduced to the fault it shows.
#include "OxSearchTermsXmlParser.h"
#include "OxStreams.h"
#include "OxUExceptions.h"
#include "support/MemRepositoryFixture.h"

#include <gtest/gtest.h>

namespace {

// The item stream of a folder whose category text is damaged: its first
// character (the "W" of "Work") has become U+0000.
QByteArray StreamWithNulInCategories()
{
    TOxMemRepositoryFixture repo;
    const auto folder = repo.NewFolder(repo.Root(), QStringLiteral("Projects"));
    folder->SetCategoriesText(QStringLiteral("Work,\"At home\""));
    TOxMemoryStream stream;
    folder->WriteToStream(stream);
    QByteArray bytes = stream.Bytes();
    const qsizetype at = bytes.indexOf("Work,");
    EXPECT_GE(at, 0);
    if (at >= 0)
        bytes[at] = '\0';
    return bytes;
}

} // namespace

// Reading the category text looped for ever and ate memory (found through the
// item stream; stored rows, the setter and XML import share the reading).
// Disabled until that reading stops at the end of such a text.
TEST(FuzzRegressions, ACategoryTextHoldingNulIsReadToItsEnd)
{
    TOxMemoryStream damaged;
    damaged.WriteBuffer(StreamWithNulInCategories());
    damaged.SetPosition(0);
    TOxMemRepositoryFixture target;
    const auto copy = target.Context->CreateItem(target.InfoSvcs.get(), OxItemTypeFolder);
    try {
        copy->ReadFromStream(damaged);
    } catch (const Exception&) {
        return; // refusing the text is an answer too
    }
    EXPECT_TRUE(copy->GetCategoriesText().contains(QStringLiteral("At home")))
        << copy->GetCategoriesText().toStdString();
}

namespace {

QString ResavedSearchTerms(const QString& xml)
{
    TOxSearchTermsXmlParser reader;
    reader.LoadFromString(xml);
    TOxCvReposSearchExpression list;
    reader.GetSearchTerms(list);
    TOxSearchTermsXmlParser writer;
    writer.SetSearchTerms(list);
    QString text;
    writer.SaveToString(text);
    return text;
}

} // namespace

// A term holding only a nested expression without terms (and stray text)
// was saved as an empty "SearchTerm", which the next read skipped: every
// save dropped a level (found through the search-terms XML).
TEST(FuzzRegressions, ASavedSearchWithAnEmptyNestedExpressionSavesUnchanged)
{
    const QByteArray input("<SearchTerms><SearchTerm>>\" Co><SearchTerms>ehTerm></SearchTerms>\x0a/Sear</SearchTerm>"
                           "</SearchTerms>\x0a");
    const QString first = ResavedSearchTerms(QString::fromUtf8(input));
    EXPECT_EQ(ResavedSearchTerms(first).toStdString(), first.toStdString());
}
