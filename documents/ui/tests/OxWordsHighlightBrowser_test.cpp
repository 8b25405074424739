/*
 * Runs word highlighting in a live browser host on pages from a loopback server and checks what it
 * leaves behind: marks, legend, reported terms, counts and errors. A test writes its pages with
 * Served, loads the top one, calls Highlight, which blocks until the callback has answered, and
 * then reads the document back through scripts in the agent's world. Pages must be written before
 * the load, and the tests with frames also wait until the frame they need has its text.
 */
#include "OxPageAgent.h"
#include "OxTestSupport.h"
#include "OxWordsHighlightBrowser.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// Pages served from the loopback server; a second server on another port
// is another origin.
class WordsHighlightBrowserTest : public TOxBrowserHostTest {
protected:
    void SetUp() override
    {
        TOxBrowserHostTest::SetUp();
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), folder.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    }
    QString Served(const QString& name, const QByteArray& html)
    {
        File(name, html);
        return server->Url(QStringLiteral("/files/") + name);
    }
    TOxWordsHighlightResult Highlight(const QStringList& words, bool showCount = false)
    {
        // Both are filled by the callback, which may run after the call has returned. A run
        // without an answer in 60 seconds fails here and hands back a default result.
        bool done = false;
        TOxWordsHighlightResult result;
        OxShowWordHighlights(host, words, true, QStringLiteral("These words have been highlighted:"), showCount,
            [&](const TOxWordsHighlightResult& answer) {
                result = answer;
                done = true;
            });
        EXPECT_TRUE(OxWaitUntil([&] { return done; }, 60000));
        return result;
    }
    // Runs code in the agent's world of the frame at the index of the top
    // document (-1: the top document).
    QVariant InFrame(int frame, const QString& code)
    {
        // The index counts frame and iframe elements together in document order, and only those
        // directly in the top document. For a frame of another origin contentDocument is null.
        const QString document = frame < 0
            ? QStringLiteral("document")
            : QStringLiteral("document.querySelectorAll('frame, iframe')[%1].contentDocument").arg(frame);
        // The code has to be a single expression, as it stands behind a return. One arg call puts
        // in both texts, so a %1 inside the code is not replaced in turn.
        return OxRunInAgentWorld(*host, QStringLiteral("(function (doc) { return %1; })(%2)").arg(code, document));
    }

    std::unique_ptr<TOxHttpTestServer> server;
};

TEST_F(WordsHighlightBrowserTest, TermsAreMarkedAndListedAsText)
{
    // The page sets traps: bookmark has mark only at its end, the script holds alpha outside the
    // readable text, and the second paragraph shows an escaped tag as plain characters.
    ASSERT_TRUE(OxLoadAndWait(*host,
        QUrl(Served(QStringLiteral("words.html"),
            "<html><body><p>Beta and alpha; a marker, Markup, bookmark.</p><p>x &lt;b&gt;x done</p>"
            "<script>var hidden = 'alpha';</script></body></html>"))));
    // Five words give four terms: alpha and ALPHA differ in case alone and fold into one. The star
    // lets mark match the start of a longer word.
    const QStringList words { QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("ALPHA"),
        QStringLiteral("mark*"), QStringLiteral("<b>x") };
    const TOxWordsHighlightResult result = Highlight(words, true);
    EXPECT_TRUE(result.Errors.isEmpty());
    // Sorted without regard to case; by character codes Beta would come before alpha.
    EXPECT_EQ(result.Terms,
        QStringList(
            { QStringLiteral("<b>x"), QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("mark*") }));
    // In the order of the terms: mark* is found in marker and Markup, hence 2, while the alpha in
    // the script adds nothing.
    EXPECT_EQ(result.Counts, QList<int>({ 1, 1, 1, 2 }));
    // The marks as the reader sees them, in their colours.
    EXPECT_EQ(InFrame(-1,
                  QStringLiteral("Array.prototype.map.call(doc.querySelectorAll('p b'), function (b) {"
                                 " return b.textContent + '=' + b.style.backgroundColor; }).join('|')"))
                  .toString(),
        QStringLiteral("Beta=rgb(153, 255, 153)|alpha=rgb(160, 255, 255)|mark=rgb(255, 102, 255)|"
                       "Mark=rgb(255, 102, 255)|<b>x=rgb(255, 255, 102)"));
    // The legend holds the terms as text: no element was made of "<b>x".
    EXPECT_EQ(InFrame(-1, QStringLiteral("doc.querySelectorAll('#OXWORDSHIGHLIGHTLEGEND b').length")).toInt(), 4);
    EXPECT_EQ(InFrame(-1, QStringLiteral("doc.getElementById('OXWORDSHIGHLIGHTLEGEND').textContent")).toString(),
        QStringLiteral("These words have been highlighted: <b>x (1) alpha (1) Beta (1) mark* (2) "));
    EXPECT_EQ(
        InFrame(-1, QStringLiteral("doc.body.firstChild.id")).toString(), QStringLiteral("OXWORDSHIGHLIGHTLEGEND"));

    // A second run: one legend, and the legend's own words are not marked.
    Highlight(words);
    EXPECT_EQ(InFrame(-1, QStringLiteral("doc.querySelectorAll('#OXWORDSHIGHLIGHTLEGEND').length")).toInt(), 1);
    // A b inside a legend's b would mean that the second run had searched the legend as page text.
    EXPECT_EQ(InFrame(-1, QStringLiteral("doc.querySelectorAll('#OXWORDSHIGHLIGHTLEGEND b b').length")).toInt(), 0);
    if (const QString shots = qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR"); !shots.isEmpty())
        form->grab().save(QDir(shots).filePath(QStringLiteral("browser-page-words.png")));
}

TEST_F(WordsHighlightBrowserTest, FramesetsAndAFrameOfAnotherOrigin)
{
    // Serves the same folder, so b.html exists under both addresses and differs only in its
    // origin.
    TOxHttpTestServer other(QStringList { QStringLiteral("--root"), folder.path() });
    ASSERT_TRUE(other.IsRunning());
    Served(QStringLiteral("a.html"), "<html><body><p>term in a</p></body></html>");
    Served(QStringLiteral("b.html"), "<html><body><p>term in b</p></body></html>");
    const QString foreign = other.Url(QStringLiteral("/files/b.html"));
    const QString top = Served(QStringLiteral("top.html"),
        "<html><frameset rows='30%,30%,40%'><frame src='a.html'><frame src='b.html'><frame src='" + foreign.toLatin1()
            + "'></frameset></html>");
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(top)));
    // Until the second frame has loaded, its document or body may be absent, which the script
    // reads as empty text.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return InFrame(1, QStringLiteral("doc && doc.body ? doc.body.textContent : ''"))
                .toString()
                .contains(QStringLiteral("term"));
        },
        20000));
    const TOxWordsHighlightResult result = Highlight({ QStringLiteral("term") });
    // One hit in a.html and one in b.html; the copy from the other server is out of reach and not
    // counted.
    EXPECT_EQ(result.Counts, QList<int>({ 2 }));
    // Once while old legends are removed, once while marking; the rest goes on.
    ASSERT_EQ(result.Errors.size(), 2);
    for (const auto& [code, message] : result.Errors)
        EXPECT_EQ(code, 2) << message.toStdString();
    EXPECT_EQ(InFrame(0, QStringLiteral("doc.querySelectorAll('p b').length")).toInt(), 1);
    EXPECT_EQ(InFrame(1, QStringLiteral("doc.querySelectorAll('p b').length")).toInt(), 1);
    // Rows: the legend goes into the first frame.
    EXPECT_EQ(InFrame(0, QStringLiteral("doc.querySelectorAll('#OXWORDSHIGHLIGHTLEGEND').length")).toInt(), 1);
    EXPECT_EQ(InFrame(1, QStringLiteral("doc.querySelectorAll('#OXWORDSHIGHLIGHTLEGEND').length")).toInt(), 0);
}

TEST_F(WordsHighlightBrowserTest, ColumnsPutTheLegendIntoTheWidestFrame)
{
    // Both pages hold the same word, and the wide one comes second, so a legend simply put into
    // the first frame would show up as a failure.
    Served(QStringLiteral("narrow.html"), "<html><body>term</body></html>");
    Served(QStringLiteral("wide.html"), "<html><body>term</body></html>");
    Served(QStringLiteral("inner.html"),
        "<html><frameset cols='20%,80%'><frame src='narrow.html'><frame src='wide.html'></frameset></html>");
    ASSERT_TRUE(OxLoadAndWait(*host,
        QUrl(Served(
            QStringLiteral("outer.html"), "<html><frameset rows='*'><frame src='inner.html'></frameset></html>"))));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // InFrame goes one level deep, so this script steps through the inner frameset itself.
            // While a document on the way is missing, the catch answers with empty text and the
            // wait goes on.
            return OxRunInAgentWorld(*host,
                       QStringLiteral("(function () { try { var d = document.querySelector('frame').contentDocument"
                                      ".querySelectorAll('frame')[1].contentDocument; return d.body.textContent; }"
                                      " catch (e) { return ''; } })()"))
                       .toString()
                == QStringLiteral("term");
        },
        20000));
    const TOxWordsHighlightResult result = Highlight({ QStringLiteral("term") });
    EXPECT_TRUE(result.Errors.isEmpty());
    EXPECT_EQ(result.Counts, QList<int>({ 2 }));
    // Legends per inner frame: none in the 20% column, one in the 80% column, although the outer
    // frameset is laid out in rows.
    EXPECT_EQ(OxRunInAgentWorld(*host,
                  QStringLiteral("Array.prototype.map.call(document.querySelector('frame').contentDocument"
                                 ".querySelectorAll('frame'), function (f) { return f.contentDocument"
                                 ".querySelectorAll('#OXWORDSHIGHLIGHTLEGEND').length; }).join(',')"))
                  .toString(),
        QStringLiteral("0,1"));
}

} // namespace
