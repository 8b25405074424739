#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUIndexContent.h"
#include "OxUMSOfficeConverter.h"
#include "OxUToolsPath.h"
#include "support/OxOleTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The converters' temporary files left in the per-user temporary folder.
QStringList LeftOvers()
{
    return QDir(GetTmpDir()).entryList({ "WordDoc*", "ExcelSht*", "Presentation*" }, QDir::Files);
}

bool WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class OxOfficeBinaryConverter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        // A temporary folder of the test's own: tests running beside it
        // leave their own converter files for a moment.
        FRuntime = std::make_unique<TOxScopedEnvironment>("XDG_RUNTIME_DIR", QByteArray());
        // The folder must exist: the system's temporary path of a missing
        // one is empty, which would put every test's files in one place.
        ASSERT_TRUE(QDir().mkpath(FFolder.filePath("tmp")));
        FTmp = std::make_unique<TOxScopedEnvironment>("TMPDIR", FFolder.filePath("tmp"));
        if (TOxMSOfficeConverter().ConverterProgram("catdoc").isEmpty())
            GTEST_SKIP() << "catdoc is not installed (scripts/install-deps.sh installs it)";
    }

    QString Fixture(const QString& name, const QList<TOxOleTestStream>& streams)
    {
        const QString path = FFolder.filePath(name);
        EXPECT_TRUE(OxWriteOleTestFile(path, streams));
        return path;
    }

    QTemporaryDir FFolder;
    std::unique_ptr<TOxScopedEnvironment> FRuntime;
    std::unique_ptr<TOxScopedEnvironment> FTmp;
};

TEST_F(OxOfficeBinaryConverter, EachFormatGivesItsText)
{
    struct TCase {
        const char* Name;
        QList<TOxOleTestStream> Streams;
        std::function<QString(TOxMSOfficeConverter&, const QString&)> Convert;
        QString Expected;
    };
    const TCase cases[] = {
        { "two sheets.xls",
            { { "Workbook", OxTestWorkbookStream({ { "First", "alpha", 42 }, { "Second", "beta", 43.5 } }) } },
            [](TOxMSOfficeConverter& c, const QString& f) { return c.ExcelToText(f); },
            // Each sheet's values, each followed by CR LF.
            "\"alpha\",\"42\"\n\r\n\"beta\",\"43.5\"\n\r\n" },
        { "-letter.doc", { { "WordDocument", OxTestWordDocumentStream("Dear caf\xe9 owner\r") } },
            [](TOxMSOfficeConverter& c, const QString& f) { return c.WordToText(f); },
            QString::fromUtf8("Dear caf\xc3\xa9 owner\n\n") },
        { "slides.ppt", { { "PowerPoint Document", OxTestPowerPointStream({ "First slide", "Second slide" }) } },
            [](TOxMSOfficeConverter& c, const QString& f) { return c.PowerPointToText(f); },
            // The converter ends the slides with a form feed.
            "First slide\nSecond slide\n\f" },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TOxMSOfficeConverter converter;
        EXPECT_EQ(test.Convert(converter, Fixture(test.Name, test.Streams)), test.Expected);
    }
    EXPECT_EQ(LeftOvers(), QStringList());
}

TEST_F(OxOfficeBinaryConverter, ConverterTroubleRaisesAndLeavesNothing)
{
    const QString document = Fixture("a.doc", { { "WordDocument", OxTestWordDocumentStream("text\r") } });
    const QString tools = FFolder.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(tools));
    ASSERT_TRUE(WriteScript(tools + "/catdoc", "exec sleep 60"));
    ASSERT_TRUE(WriteScript(tools + "/catppt", "echo partial; exit 3"));

    TOxMSOfficeConverter converter;
    converter.ConverterFolder = tools;
    converter.TimeoutMs = 500;
    // A converter that hangs is stopped by its time limit.
    EXPECT_NE(OxMessageOf<EOxOfficeConverter>([&] { converter.WordToText(document); }).indexOf("ran out of time"), -1);
    // A failing one is not taken as a result (given time enough to fail on
    // a loaded machine).
    converter.TimeoutMs = 60000;
    EXPECT_NE(
        OxMessageOf<EOxOfficeConverter>([&] { converter.PowerPointToText(document); }).indexOf("converter failed"), -1);
    // One that is not there says so.
    EXPECT_NE(OxMessageOf<EOxOfficeConverter>([&] { converter.ExcelToText(document); }).indexOf("not installed"), -1);
    // A stop asked for ends the run.
    converter.Cancelled = [] { return true; };
    EXPECT_NE(OxMessageOf<EOxOfficeConverter>([&] { converter.WordToText(document); }).indexOf("cancelled"), -1);
    EXPECT_EQ(LeftOvers(), QStringList());
}

TEST_F(OxOfficeBinaryConverter, EndlessOutputStopsAtTheLimit)
{
    const QString document = Fixture("a.ppt", { { "PowerPoint Document", OxTestPowerPointStream({ "x" }) } });
    const QString tools = FFolder.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(tools));
    // Two-byte characters, so the limit falls inside one.
    ASSERT_TRUE(WriteScript(tools + "/catppt", "exec yes '\xc3\xa9\xc3\xa9'"));
    TOxMSOfficeConverter converter;
    converter.ConverterFolder = tools;
    converter.MaxOutputBytes = 100001;
    const QString text = converter.PowerPointToText(document);
    // 20000 whole lines; the first byte of the next character is dropped.
    EXPECT_EQ(text.toUtf8().size(), 100000);
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("\xc3\xa9\xc3\xa9\n")));
    EXPECT_EQ(LeftOvers(), QStringList());
}

} // namespace

namespace {

// The index takes these formats' text through the converters, from a file
// and from stored content alike.
TEST_F(OxOfficeBinaryConverter, IndexReadsTheirText)
{
    const QString document
        = Fixture("memo.doc", { { "WordDocument", OxTestWordDocumentStream("quarterly zebrafish report\r") } });
    TOxIndexTextLimits limits;
    EXPECT_EQ(ExtractFileText(document, QString(), "doc", limits).simplified(), "quarterly zebrafish report");
    EXPECT_TRUE(ExtractionNeedsFile("application/msword", QString()));
    // A macro-enabled package keeps its zip reader.
    EXPECT_TRUE(ExtractionNeedsFile("application/vnd.ms-excel.sheet.macroEnabled.12", "xlsm"));

    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TOxMemoryStream stored;
    stored.WriteBuffer(file.readAll());
    stored.SetPosition(0);
    EXPECT_EQ(
        ExtractStreamText(stored, "application/msword", QString(), limits).simplified(), "quarterly zebrafish report");

    // What the converter cannot read is indexed by its words.
    const QString broken = FFolder.filePath("broken.xls");
    {
        QFile raw(broken);
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write(QByteArray(600, '\x01') + " lonelyword ");
    }
    EXPECT_NE(ExtractFileText(broken, QString(), "xls", limits).indexOf("lonelyword"), -1);
    EXPECT_EQ(LeftOvers(), QStringList());
}

} // namespace
