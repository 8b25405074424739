// The web-site export over a real repository: the written pages are read by
// python3's html.parser, which checks that every link and picture names a
// file of the site and reports the navigation tree for the checks here.

#include "OxStreams.h"
#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteContent.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWebSiteWriter.h"
#include "OxFtpClient.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFtpTestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Reads every page of the site; prints the navigation tree's node ids, its
// labels ("a" or "span", text, href), the links that name no file of the
// site, and per page the scripts and event attributes it holds.
const char* const SiteReader = R"PY(
import sys, os, json
from html.parser import HTMLParser
from urllib.parse import unquote
site = sys.argv[1]
report = {'ids': [], 'labels': [], 'missing': [], 'scripts': {}, 'events': {}, 'rows': {}}
class Page(HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name, self.label = name, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if self.name == 'NavTree.htm' and tag == 'div' and a.get('id'):
            report['ids'].append(a['id'])
        if self.name == 'NavTree.htm' and tag in ('a', 'span'):
            self.label = [tag, '', a.get('href', '')]
        if tag == 'tr':
            report['rows'][self.name] = report['rows'].get(self.name, 0) + 1
        if tag == 'script':
            report['scripts'].setdefault(self.name, []).append(a.get('src', 'inline'))
        for key, value in attrs:
            if key.startswith('on'):
                report['events'].setdefault(self.name, []).append(key + '=' + (value or ''))
        for key in ('href', 'src'):
            ref = a.get(key)
            if ref and ':' not in ref and not os.path.isfile(os.path.join(site, unquote(ref))):
                report['missing'].append(self.name + ' -> ' + ref)
    def handle_data(self, data):
        if self.label is not None:
            self.label[1] += data
    def handle_endtag(self, tag):
        if self.label is not None and tag == self.label[0]:
            report['labels'].append(self.label)
            self.label = None
for name in sorted(os.listdir(site)):
    if name.endswith('.htm'):
        page = Page(name)
        page.feed(open(os.path.join(site, name), encoding='utf-8').read())
print(json.dumps(report))
)PY";

// Looked up once when the test program starts. The string is empty when python3 is not on the
// PATH; ReadSite and the first test check for that before they start a reader.
const QString Python = QStandardPaths::findExecutable(QStringLiteral("python3"));

// Gives each test a writer that is ready to run, helpers to build items and selection nodes, and
// helpers to read the result. ReadSite and SiteFile look in the output folder of the member
// "writer", so a test that runs a writer of its own has to look at its files itself.
class WebSiteWriterTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // As the program does: the e-mail body is read by the MIME parser.
        InstallCaptureServices();
        // Each picture is "BM" followed by its own index, so a check on the bytes also shows which
        // icon a file was drawn from: images/img0.bmp has to hold "BM0".
        OxSiteHooks().ImageBitmap = [](qint32 index) { return QByteArray("BM") + QByteArray::number(index); };
        writer.SupportFolder = QStringLiteral(CORVELLE_SOURCE_DIR "/resources/AuxFiles/WebPgExport");
        // Neither level of "site/new" is created here, so each run of this writer also covers
        // making a nested output folder.
        writer.OutputFolder = temp.filePath(QStringLiteral("site/new"));
    }
    void TearDown() override
    {
        // The hooks are reached through a function and outlive the fixture; without this reset the
        // next test in the same process would find the picture hook still set.
        OxSiteHooks() = {};
        CmdTest::TearDown();
    }

    // Makes the item below the parent and hands back the relationship that holds it when "place"
    // is given. Pass content only for types that are an IOxCvDocBaseItem, because the result of
    // the cast is used directly; empty content leaves the item as NewChild made it. The caller
    // commits.
    IOxCvItemPtr Child(const IOxCvItemPtr& parent, quint8 type, const QString& caption, const QByteArray& content = {},
        std::shared_ptr<IOxCvRelationship>* place = nullptr)
    {
        const IOxCvItemPtr item = NewChild(parent, type, caption, place);
        if (!content.isEmpty())
            std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->SetContentFromString(content);
        return item;
    }

    // Builds one node of the export selection the way the tree would. The text comes from the
    // relationship and not from the item, since one item may have a different caption in each
    // place that leads to it. A subtree node may be left without children: the writer then lists
    // them from the repository.
    static TOxExportSelNode Node(const std::shared_ptr<IOxCvRelationship>& relship, qint32 state,
        std::vector<TOxExportSelNode> children = {})
    {
        TOxExportSelNode node;
        node.Text = relship->GetCaption();
        node.State = state;
        node.Relship = relship;
        node.Children = std::move(children);
        return node;
    }

    // Runs the reader script with the output folder as its argument and parses the one line of
    // JSON it prints. Without python3 the object is empty, and checks on single pages would then
    // compare against nothing, so a test has to skip first.
    QJsonObject ReadSite()
    {
        if (Python.isEmpty())
            return {};
        QProcess reader;
        reader.start(Python, { QStringLiteral("-c"), QString::fromUtf8(SiteReader), writer.OutputFolder });
        // EXPECT and not ASSERT, here and below: an ASSERT returns without a value, which does not
        // compile in a method that returns one.
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    }

    // Answers empty both for a file that cannot be opened and for one without content. A check
    // that something is absent from a page therefore needs a second check that finds expected text
    // in the same page.
    QByteArray SiteFile(const QString& name) const
    {
        QFile file(JoinPath(writer.OutputFolder, name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The href of the label with that text, or "span" when it is plain text.
    static QString LabelOf(const QJsonObject& site, const QString& text)
    {
        // Each label is the reader's triple of tag, text and href, such as "a", "Tides", "n2.htm".
        // The first label with the text wins, so the captions in one test have to differ. "(none)"
        // keeps a label that was not found apart from one that is plain text.
        for (const QJsonValue& label : site.value(QStringLiteral("labels")).toArray()) {
            const QJsonArray parts = label.toArray();
            if (parts.at(1).toString() == text)
                return parts.at(0).toString() == QLatin1String("span") ? QStringLiteral("span")
                                                                       : parts.at(2).toString();
        }
        return QStringLiteral("(none)");
    }

    TOxWebSiteWriter writer;
};

// A folder whose caption holds markup, with every kind of page below it, one
// child chosen below an unchosen folder and one note reached twice.
TEST_F(WebSiteWriterTest, ASubtreeBecomesASiteWhoseLinksAllResolve)
{
    if (Python.isEmpty())
        GTEST_SKIP() << "python3 is not installed: the pages cannot be read back";
    const IOxCvItemPtr root = Root(DefaultId());
    // The selection is made of relationships, not of items, so the places are kept as the items
    // are created.
    std::shared_ptr<IOxCvRelationship> topPlace, notePlace, unchosenPlace, lonePlace, againPlace;
    // The caption holds "<" and "&", which have to be escaped in the page and come back unchanged
    // when the reader decodes the label.
    const IOxCvItemPtr top = Child(root, OxItemTypeFolder, QStringLiteral("Trips <b>&"), {}, &topPlace);
    const IOxCvItemPtr note = Child(top, OxItemTypeNote, QStringLiteral("Tides"),
        OxNoteContentFromHtml(QStringLiteral("<p>High water<script>alert(1)</script>"
                                             "<a href=\"javascript:alert(2)\">x</a></p>")),
        &notePlace);
    std::dynamic_pointer_cast<IOxCvNoteItem>(note)->SetNoteFormat(OxNoteFormatRVF);
    const IOxCvItemPtr task = Child(top, OxItemTypeTask, QStringLiteral("Call <harbour>"));
    std::dynamic_pointer_cast<IOxCvTaskItem>(task)->SetStatus(2);
    // Holds a quote, an ampersand and both angle brackets, so that one comparison of the task page
    // covers the four escapes.
    task->SetDescrip(QStringLiteral("bring \"ropes\" & <nets>"));
    // The body carries script in four forms: an onload handler, a script element, an onerror
    // handler and a javascript link. The picture's address has a colon, so the reader takes it for
    // an outside address and does not look for it in the site.
    const IOxCvItemPtr mail = Child(top, OxItemTypeEmail, QStringLiteral("Weather"),
        "Subject: Weather\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><body onload=\"steal()\"><p>Calm</p><script>steal()</script>"
        "<img src=\"https://example.org/x.png\" onerror=\"steal()\"><a href=\"javascript:steal()\">go</a></body></html>\r\n");
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(mail)->SetContentFileExtn(QStringLiteral("eml"));
    std::dynamic_pointer_cast<IOxCvEmailItem>(mail)->SetFromRaw(QStringLiteral("Ann <ann@example.org>"));
    const IOxCvItemPtr stored = Child(top, OxItemTypeFile, QStringLiteral("Chart"), "chart bytes");
    // Appended to a page name as it stands, this extension would lead out of the site folder. The
    // check below expects a name made of "n" and digits alone.
    std::dynamic_pointer_cast<IOxCvDocBaseItem>(stored)->SetContentFileExtn(QStringLiteral("../../../evil"));
    const QString localPath = temp.filePath(QStringLiteral("harbour.pdf"));
    {
        // The inner block ends the QFile's life, which flushes and closes it, before the export
        // opens the same path.
        QFile local(localPath);
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        local.write("pdf bytes");
    }
    const IOxCvItemPtr linked = Child(top, OxItemTypeFile, QStringLiteral("Harbour map"));
    std::dynamic_pointer_cast<IOxCvFileItem>(linked)->SetUrl(QUrl::fromLocalFile(localPath).toString());
    const IOxCvItemPtr script = Child(top, OxItemTypeFile, QStringLiteral("Trap"));
    std::dynamic_pointer_cast<IOxCvFileItem>(script)->SetUrl(QStringLiteral("javascript:alert(3)"));
    const IOxCvItemPtr unchosen = Child(root, OxItemTypeFolder, QStringLiteral("Unchosen"), {}, &unchosenPlace);
    Child(unchosen, OxItemTypeFolder, QStringLiteral("Lone"), {}, &lonePlace);
    Commit();
    // The note a second time, in another chosen place.
    againPlace = notePlace->Clone(NewGUIDString());
    // The clone still points at the note; only its source, nature and caption change. Two
    // relationships now lead to one item, which the writer has to recognise to write a single
    // page.
    againPlace->SetFromItemRQId(unchosen->GetRQId());
    againPlace->SetRelationshipNature(OxNatureReference);
    againPlace->SetCaption(QStringLiteral("Tides again"));
    unchosen->GetChildRelationships().AddRelationship(againPlace);
    Commit();

    // The first node's children never loaded in the tree: the writer lists them.
    writer.Selection.push_back(Node(topPlace, OxExportSelSubtree));
    // The folder itself is not chosen but two nodes below it are. It gets no node of its own in
    // the site, and its chosen children move up to the top level.
    writer.Selection.push_back(Node(unchosenPlace, OxExportSelNotChosen,
        { Node(lonePlace, OxExportSelLeaf), Node(againPlace, OxExportSelLeaf) }));
    ASSERT_EQ(writer.ExportWebSite(), 0) << prompter.Messages.join(u'\n').toStdString();

    const QJsonObject site = ReadSite();
    EXPECT_EQ(site.value(QStringLiteral("missing")).toArray(), QJsonArray())
        << QJsonDocument(site.value(QStringLiteral("missing")).toArray()).toJson().toStdString();
    // The reader collects the ids of the div elements in page order, so the comparison covers
    // nesting as well as numbering. "node.1" is "Trips", "node.1Nodes" the box around its
    // children, and "node.1.1" to "node.1.6" are the note, the task, the mail and the three file
    // items. "Lone" and "Tides again" follow as "node.2" and "node.3".
    QStringList ids;
    for (const QJsonValue& id : site.value(QStringLiteral("ids")).toArray())
        ids << id.toString();
    // The chosen children of "Unchosen" stand at the top, numbered after "Trips".
    EXPECT_EQ(ids,
        QStringList({ "Nodes", "node.1", "node.1Nodes", "node.1.1", "node.1.2", "node.1.3", "node.1.4", "node.1.5",
            "node.1.6", "node.2", "node.3" }));
    const QByteArray navTree = SiteFile(QStringLiteral("NavTree.htm"));
    EXPECT_TRUE(navTree.contains("id=\"node.1.1ECBtn\"") && navTree.contains("id=\"node.1.1Image\""));
    // Both spellings are valid HTML, since a bare ">" may stand in text; the test leaves the
    // choice to the writer.
    EXPECT_TRUE(navTree.contains("Trips &lt;b>&amp;") || navTree.contains("Trips &lt;b&gt;&amp;")) << navTree.data();
    // A folder has no page of its own, so its label is plain text and not a link.
    EXPECT_EQ(LabelOf(site, QStringLiteral("Trips <b>&")), QStringLiteral("span"));
    EXPECT_EQ(LabelOf(site, QStringLiteral("Lone")), QStringLiteral("span"));
    // One page for the note, linked from both places.
    const QString notePage = LabelOf(site, QStringLiteral("Tides"));
    EXPECT_TRUE(notePage.startsWith(u'n') && notePage.endsWith(QLatin1String(".htm"))) << notePage.toStdString();
    EXPECT_EQ(LabelOf(site, QStringLiteral("Tides again")), notePage);
    // A content extension that names a path is dropped; a local file keeps its own.
    const QString chart = LabelOf(site, QStringLiteral("Chart"));
    // The anchored pattern shows that neither a dot nor a slash of the refused extension reached
    // the file name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^n[0-9]+$")).match(chart).hasMatch()) << chart.toStdString();
    EXPECT_EQ(SiteFile(chart), QByteArray("chart bytes"));
    const QString map = LabelOf(site, QStringLiteral("Harbour map"));
    EXPECT_TRUE(map.endsWith(QLatin1String(".pdf")));
    EXPECT_EQ(SiteFile(map), QByteArray("pdf bytes"));
    // The javascript address gives no link at all; the item stays in the tree as plain text.
    EXPECT_EQ(LabelOf(site, QStringLiteral("Trap")), QStringLiteral("span"));
    // Eight rows for a task without recurrence, reminder or attachments; its texts escaped.
    const QString taskPage = LabelOf(site, QStringLiteral("Call <harbour>"));
    EXPECT_EQ(site.value(QStringLiteral("rows")).toObject().value(taskPage).toInt(), 8);
    EXPECT_TRUE(SiteFile(taskPage).contains("bring &quot;ropes&quot; &amp; &lt;nets&gt;"));
    // Nothing of the message or the note runs: the only script is the
    // site's own, the only event the button that opens the stored message.
    const QString mailPage = LabelOf(site, QStringLiteral("Weather"));
    const QJsonObject scripts = site.value(QStringLiteral("scripts")).toObject();
    // The reader records "inline" for a script without a src, so this equality rules out scripts
    // in the page's own text as well as other script files.
    EXPECT_EQ(scripts.value(mailPage).toArray(), QJsonArray({ "NavTree.js" }));
    EXPECT_FALSE(scripts.contains(notePage));
    const QJsonObject events = site.value(QStringLiteral("events")).toObject();
    // An ASSERT, because the next check takes the first element of the list. The reader writes an
    // event as name, "=" and value, which is the form compared there.
    ASSERT_EQ(events.value(mailPage).toArray().size(), 1);
    EXPECT_TRUE(events.value(mailPage).toArray().at(0).toString().startsWith(QLatin1String("onclick=NavigateTo('n")));
    EXPECT_FALSE(events.contains(notePage));
    EXPECT_FALSE(SiteFile(mailPage).contains("javascript:") || SiteFile(notePage).contains("javascript:"));
    // This and the next check show that both pages were really read and kept their text; without
    // them the checks for absent text would also pass on an empty result.
    EXPECT_TRUE(SiteFile(mailPage).contains("Calm")) << SiteFile(mailPage).data();
    EXPECT_TRUE(SiteFile(notePage).contains("High water"));
    // The icons the tree uses, drawn by the hook.
    EXPECT_EQ(SiteFile(QStringLiteral("images/img0.bmp")), QByteArray("BM0"));
    // The number in an icon's file name is the item type here, so the page has to refer to the
    // icon of the task type.
    EXPECT_TRUE(navTree.contains(QStringLiteral("images/img%1.bmp").arg(OxItemTypeTask).toLatin1()));
    EXPECT_TRUE(QFileInfo::exists(JoinPath(writer.OutputFolder, QStringLiteral("images/btnExpand.bmp"))));
}

// Cancel from the progress dialog stops the run at its next step: no tree
// page is written, and the pages written so far stay whole.
TEST_F(WebSiteWriterTest, ACancelStopsAtTheNextStep)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr folder = Child(root, OxItemTypeFolder, QStringLiteral("Tasks"), {}, &place);
    for (int i = 0; i < 5; ++i)
        Child(folder, OxItemTypeTask, QStringLiteral("Task %1").arg(i));
    Commit();
    int steps = 0;
    // The callback answers true to steps one to three and false to the fourth. The count of
    // exactly 4 below shows that the writer asks no further once it was told to stop.
    writer.OnProgressStep = [&steps](const QString&) { return ++steps < 4; };
    writer.Selection.push_back(Node(place, OxExportSelSubtree));
    // A cancelled run still returns 0, so a caller has to look at Cancelled to tell it from a
    // complete export.
    EXPECT_EQ(writer.ExportWebSite(), 0);
    EXPECT_TRUE(writer.Cancelled);
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(QFileInfo::exists(JoinPath(writer.OutputFolder, QStringLiteral("NavTree.htm"))));
    const QStringList pages = QDir(writer.OutputFolder)
                                  .entryList(QDir::Files)
                                  .filter(QRegularExpression(QStringLiteral("^n[0-9]+\\.htm$")));
    // Three steps were let through and two task pages exist, so one of the three steps writes no
    // page of this kind. A change to where the writer reports progress changes this number.
    EXPECT_EQ(pages.size(), 2) << pages.join(u' ').toStdString();
    for (const QString& page : pages)
        EXPECT_TRUE(SiteFile(page).endsWith("</html>\n")) << page.toStdString();
}

// What stops a run before any page is written, and with what code.
TEST_F(WebSiteWriterTest, AMissingSupportFileOrFolderStopsTheRun)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> place;
    Child(root, OxItemTypeTask, QStringLiteral("Task"), {}, &place);
    Commit();
    const QString partial = temp.filePath(QStringLiteral("partial"));
    // The partial support folder has its images folder and five of the files;
    // CvMainViewInitialContent.htm is left out on purpose, and the first case expects the box to
    // name it.
    ASSERT_TRUE(QDir().mkpath(partial + QStringLiteral("/images")));
    for (const char* name : { "index.htm", "CvFooter.htm", "NavAndDisplay.htm", "NavTree.css", "NavTree.js" })
        QFile::copy(JoinPath(writer.SupportFolder, QString::fromLatin1(name)), JoinPath(partial, QString::fromLatin1(name)));
    // A null message means that the run has to end without a box, as for the blank output folder.
    struct Case {
        const char* name;
        QString support;
        QString output;
        qint32 code;
        const char* message;
    };
    // "  " counts as no folder because the name is trimmed. The last case puts the output below
    // index.htm, a regular file, so the folder cannot be created whatever rights the user of the
    // test has.
    const Case cases[] = {
        { "support file missing", partial, temp.filePath(QStringLiteral("a")), OxSiteResultMissing,
            "CvMainViewInitialContent.htm\" not found" },
        { "support folder missing", temp.filePath(QStringLiteral("none")), temp.filePath(QStringLiteral("b")),
            OxSiteResultMissing, "none\" not found" },
        { "no output folder", writer.SupportFolder, QStringLiteral("  "), OxSiteResultMissing, nullptr },
        { "output below a file", writer.SupportFolder, JoinPath(writer.SupportFolder, QStringLiteral("index.htm/x")),
            OxSiteResultFolder, "Error creating folder" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        prompter.Messages.clear();
        // A new writer for each case, so that no counter or state of an earlier run can hide a
        // result.
        TOxWebSiteWriter run;
        run.SupportFolder = test.support;
        run.OutputFolder = test.output;
        run.Selection.push_back(Node(place, OxExportSelLeaf));
        EXPECT_EQ(run.ExportWebSite(), test.code);
        if (test.message) {
            ASSERT_EQ(prompter.Messages.size(), 1);
            EXPECT_TRUE(prompter.Messages.first().contains(QLatin1String(test.message)))
                << prompter.Messages.first().toStdString();
        } else {
            EXPECT_TRUE(prompter.Messages.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(JoinPath(test.output.trimmed(), QStringLiteral("NavTree.htm"))));
        EXPECT_FALSE(QFileInfo::exists(JoinPath(test.output.trimmed(), QStringLiteral("n1.htm"))));
    }
}

// A file item pointing at a FIFO, a folder or a missing file links to the
// address instead of reading it (a FIFO would hang the export).
TEST_F(WebSiteWriterTest, OnlyRegularLocalFilesAreCopied)
{
    const QString fifo = temp.filePath(QStringLiteral("pipe"));
    // Nothing ever opens the other end of this pipe, so an export that opened it for reading would
    // block for good.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr folder = Child(root, OxItemTypeFolder, QStringLiteral("Files"), {}, &place);
    // The three paths are the pipe, an existing folder and a file that was never created. Each
    // becomes the address of a file item without content of its own.
    for (const QString& path : { fifo, temp.path(), temp.filePath(QStringLiteral("gone.txt")) }) {
        const IOxCvItemPtr file = Child(folder, OxItemTypeFile, QFileInfo(path).fileName());
        std::dynamic_pointer_cast<IOxCvFileItem>(file)->SetUrl(QUrl::fromLocalFile(path).toString());
    }
    Commit();
    writer.Selection.push_back(Node(place, OxExportSelSubtree));
    ASSERT_EQ(writer.ExportWebSite(), 0);
    // Nothing was copied and no page was written for the three items. The check below then shows
    // that the pipe is still in the tree, by its encoded address.
    EXPECT_EQ(writer.FileCounter, 0);
    const QByteArray navTree = SiteFile(QStringLiteral("NavTree.htm"));
    EXPECT_TRUE(navTree.contains(QUrl::fromLocalFile(fifo).toEncoded())) << navTree.data();
}

// An item that cannot be read is asked about: Yes goes on, No ends the run;
// either way the run reports the error.
TEST_F(WebSiteWriterTest, AMissingItemAsksAndNoStopsTheRun)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> first, second;
    Child(root, OxItemTypeTask, QStringLiteral("First"), {}, &first);
    Child(root, OxItemTypeTask, QStringLiteral("Second"), {}, &second);
    Commit();
    // The clone points to a fresh id in the same repository, for which no item exists. It is never
    // added to a parent or committed; the selection alone holds it, which is enough for the writer
    // to look for the item and fail.
    auto ghost = first->Clone(NewGUIDString());
    ghost->SetToItemRQId({ DefaultId(), NewGUIDString() });
    ghost->SetCaption(QStringLiteral("Ghost"));
    struct Case {
        int answer;
        qint32 code;
        int pages;
    };
    // Both answers give the same code, and only the number of pages tells them apart. The ghost
    // comes first in the selection, so after Yes the two tasks still follow, and after No none of
    // them is written.
    for (const Case& test : { Case { mrYes, OxExportResultDeclined, 2 }, Case { mrNo, OxExportResultDeclined, 0 } }) {
        SCOPED_TRACE(test.answer);
        prompter.Answers = { test.answer };
        prompter.Messages.clear();
        TOxWebSiteWriter run;
        run.SupportFolder = writer.SupportFolder;
        run.OutputFolder = temp.filePath(QStringLiteral("ask%1").arg(test.answer));
        run.Selection.push_back(Node(ghost, OxExportSelLeaf));
        run.Selection.push_back(Node(first, OxExportSelLeaf));
        run.Selection.push_back(Node(second, OxExportSelLeaf));
        EXPECT_EQ(run.ExportWebSite(), test.code) << prompter.Messages.join(u'\n').toStdString();
        EXPECT_EQ(run.FileCounter, test.pages);
        // One question for the one item that was not found; the prompter was given a single answer
        // to match.
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages.first().contains(QLatin1String("Item \"Ghost\" not found.")));
    }
}

// Every file below the folder by its relative path, with its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a left-over temporary file shows up in a comparison. A
    // folder that does not exist gives an empty map, and a file that cannot be opened is left out.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Adds an FTP server on the local machine and a small committed tree to the site tests. Upload
// sends that tree with a writer of its own, while the inherited "writer" stays free to make the
// folder export it is compared with.
class WebSiteFtpTest : public WebSiteWriterTest {
protected:
    void SetUp() override
    {
        WebSiteWriterTest::SetUp();
        server = std::make_unique<TOxFtpTestServer>(ftpRoot.path());
        // GTEST_SKIP in SetUp leaves the method at once and keeps the test body from running, so
        // the body may rely on a running server.
        if (!server->IsRunning())
            GTEST_SKIP() << server->ErrorText().toStdString();
        const IOxCvItemPtr root = Root(DefaultId());
        const IOxCvItemPtr top = Child(root, OxItemTypeFolder, QStringLiteral("Harbour"), {}, &place);
        Child(top, OxItemTypeTask, QStringLiteral("Call"));
        const IOxCvItemPtr chart = Child(top, OxItemTypeFile, QStringLiteral("Chart"), "chart bytes");
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(chart)->SetContentFileExtn(QStringLiteral("png"));
        Commit();
    }

    // A run by FTP into the folder as the user; the staging folder is the writer's.
    qint32 Upload(const QString& folder, const QString& user, const QString& password)
    {
        // Each upload uses a new writer but the fixture's FTP client, passed by pointer, so that a
        // test can ask afterwards whether the run closed its connection.
        TOxWebSiteWriter run;
        run.SupportFolder = writer.SupportFolder;
        run.OutputFolder = temp.filePath(QStringLiteral("WebExprt"));
        run.Selection.push_back(Node(place, OxExportSelSubtree));
        run.Ftp = &ftp;
        run.FtpHost = QStringLiteral("127.0.0.1");
        run.FtpPort = server->Port();
        run.FtpUser = user;
        run.FtpPassword = password;
        run.FtpFolder = folder;
        return run.ExportWebSite();
    }

    // Declared before the server, and so destroyed after it: the folder is there for as long as
    // the server serves it.
    QTemporaryDir ftpRoot;
    std::unique_ptr<TOxFtpTestServer> server;
    TOxFtpClient ftp;
    std::shared_ptr<IOxCvRelationship> place;
};

// The site sent into a nested folder that does not exist yet, and into the
// root, is the site a folder export writes, byte for byte; nothing stays in
// the staging folder.
TEST_F(WebSiteFtpTest, TheUploadedSiteEqualsAFolderExport)
{
    writer.Selection.push_back(Node(place, OxExportSelSubtree));
    ASSERT_EQ(writer.ExportWebSite(), 0);
    const QMap<QString, QByteArray> expected = FilesBelow(writer.OutputFolder);
    ASSERT_TRUE(expected.contains(QStringLiteral("NavTree.htm")));
    // At least two icons have to be in the images folder, so that the comparison below really
    // covers files in a subfolder of the site.
    ASSERT_GE(expected.keys().filter(QRegularExpression(QStringLiteral("^images/img[0-9]+\\.bmp$"))).size(), 2)
        << expected.keys().join(u' ').toStdString();
    // The order matters. The first upload leaves its files below "site" on the server, and the
    // second, into the root, finds them there; they are taken out of the map before it is
    // compared.
    for (const char* folder : { "site/a/b", "/" }) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(Upload(QString::fromLatin1(folder), QStringLiteral("ann"),
                      QString::fromLatin1(TOxFtpTestServer::WriterPassword)),
            0)
            << prompter.Messages.join(u'\n').toStdString();
        QMap<QString, QByteArray> uploaded = FilesBelow(ftpRoot.path() + u'/' + QString::fromLatin1(folder));
        if (QLatin1String(folder) == QLatin1String("/"))
            for (auto it = uploaded.begin(); it != uploaded.end();)
                it = it.key().startsWith(QLatin1String("site/")) ? uploaded.erase(it) : std::next(it);
        // The names are compared first because a list of names reads well in a failure; the
        // comparison with the bytes gives only true or false.
        EXPECT_EQ(uploaded.keys(), expected.keys());
        EXPECT_TRUE(uploaded == expected);
        EXPECT_TRUE(FilesBelow(temp.filePath(QStringLiteral("WebExprt"))).isEmpty());
        EXPECT_FALSE(ftp.Connected());
    }
}

// What the server refuses ends the run with its code and one box; the box
// never shows the password.
TEST_F(WebSiteFtpTest, RefusalsEndTheRunWithTheirCode)
{
    struct Case {
        const char* name;
        const char* user;
        QString password;
        const char* folder;
        qint32 code;
        const char* message;
    };
    // The cases fail one stage later each time. A wrong password fails at the login; the reader
    // logs in but may not create "site"; and in the root, which needs no new folder, the reader
    // fails when the first file is sent.
    const Case cases[] = {
        { "wrong password", "ann", QStringLiteral("tide-table-9"), "site", OxSiteResultFtpConnect,
            "Error connecting to FTP Server." },
        { "reader into a new folder", "reader", QString::fromLatin1(TOxFtpTestServer::ReaderPassword), "site",
            OxSiteResultFolder, "Error creating folder \"site\" on FTP server." },
        { "reader into the root", "reader", QString::fromLatin1(TOxFtpTestServer::ReaderPassword), "/",
            OxSiteResultFtpCopy, "Error copying files to FTP server." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        prompter.Messages.clear();
        EXPECT_EQ(Upload(QString::fromLatin1(test.folder), QString::fromLatin1(test.user), test.password), test.code);
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages.first().startsWith(QLatin1String(test.message)))
            << prompter.Messages.first().toStdString();
        EXPECT_FALSE(prompter.Messages.first().contains(test.password));
        EXPECT_FALSE(ftp.Connected());
        EXPECT_TRUE(FilesBelow(temp.filePath(QStringLiteral("WebExprt"))).isEmpty());
    }
    // Checked after all the cases: none of them left a file on the server.
    EXPECT_TRUE(FilesBelow(ftpRoot.path()).isEmpty());
}

} // namespace
