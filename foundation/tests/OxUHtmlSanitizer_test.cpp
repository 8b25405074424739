/*
 * Feeds hostile and ordinary HTML to OxSanitizeHtml and judges hostile results by parsing them
 * again, because a string search would miss what a parser reassembles. DangerIn walks the gumbo
 * tree and must report something for a raw vector and nothing for its cleaned form. The cleaned
 * forms are then sent as one JSON array to a Python script, whose answers are matched to the
 * vectors by position. The other tests pin the exact output for harmless markup, the link schemes
 * accepted, and the limit on nesting. Cleaning twice must give the same text as cleaning once,
 * both for the vectors and for very deep input.
 */
#include "OxTestSupport.h"
#include "OxUHtmlSanitizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gumbo.h>

#include <gtest/gtest.h>

namespace {

// Name only labels failures. Html is a QString rather than a character pointer because one vector
// has a NUL in the middle of its text, where a C string would end.
struct TVector {
    const char* Name;
    QString Html;
};

// Shapes that ran script in some browser or slipped past some cleaner:
// handlers a browser fires by itself, separators a string scanner misses,
// schemes hidden by references, blanks and controls, and markup that turns
// into other markup once parsed and written again.
const QList<TVector>& Vectors()
{
    // The list is built once, and its order matters, since the Python findings are matched to
    // names by index. A vector added here must be something DangerIn reports in its raw form,
    // otherwise the test fails before judging the cleaner.
    static const QList<TVector> vectors {
        { "details-ontoggle", QStringLiteral("<details open ontoggle=\"alert(1)\"><summary>s</summary>x</details>") },
        { "autofocus-onfocus", QStringLiteral("<input autofocus onfocus=\"alert(1)\">") },
        { "formfeed-separator", QStringLiteral("<img\fsrc=x\fonerror=\"alert(1)\">") },
        { "slash-separator", QStringLiteral("<img/src=\"x\"/onerror=alert(1)>") },
        { "iframe-javascript", QStringLiteral("<iframe src=\"javascript:alert(1)\"></iframe>") },
        { "iframe-srcdoc", QStringLiteral("<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>") },
        { "script", QStringLiteral("a<script>alert(1)</script>b") },
        { "script-uppercase-split", QStringLiteral("<SCRIPT\n>alert(1)</SCRIPT\n>") },
        { "body-onload", QStringLiteral("<body onload=\"alert(1)\"><p>x</p></body>") },
        { "svg-onload", QStringLiteral("<svg onload=\"alert(1)\"></svg>") },
        { "svg-style-breakout", QStringLiteral("<svg><style><img src=x onerror=alert(1)></style></svg>") },
        { "svg-animate-href",
            QStringLiteral(
                "<svg><a><animate attributeName=href values=javascript:alert(1) /><text>x</text></a></svg>") },
        { "math-namespace-confusion",
            QStringLiteral("<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table>"
                           "</mtext></math>") },
        { "math-href", QStringLiteral("<math href=\"javascript:alert(1)\"><mi>x</mi></math>") },
        { "noscript-title",
            QStringLiteral("<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>") },
        { "comment-breakout", QStringLiteral("<!--<img src=\"--><img src=x onerror=alert(1)//\">") },
        { "template-content", QStringLiteral("<template><img src=x onerror=alert(1)></template>") },
        { "tab-reference-scheme", QStringLiteral("<a href=\"jav&#x09;ascript:alert(1)\">x</a>") },
        { "decimal-reference-scheme", QStringLiteral("<a href=\"&#106;avascript:alert(1)\">x</a>") },
        { "named-reference-colon", QStringLiteral("<a href=\"javascript&colon;alert(1)\">x</a>") },
        { "nul-in-scheme", QStringLiteral("<a href=\"java") + QChar(0) + QStringLiteral("script:alert(1)\">x</a>") },
        { "newline-in-scheme", QStringLiteral("<a href=\"java\nscript:alert(1)\">x</a>") },
        { "leading-controls", QStringLiteral("<a href=\"\x01 \x1f JaVaScRiPt:alert(1)\">x</a>") },
        { "vbscript", QStringLiteral("<a href=\"vbscript:msgbox(1)\">x</a>") },
        { "data-html-link", QStringLiteral("<a href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">x</a>") },
        { "data-html-image",
            QStringLiteral("<img src=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">") },
        { "srcset-javascript", QStringLiteral("<img srcset=\"a.png 1x, javascript:alert(1) 2x\">") },
        { "form-formaction", QStringLiteral("<form><button formaction=\"javascript:alert(1)\">go</button></form>") },
        { "object-data", QStringLiteral("<object data=\"javascript:alert(1)\"></object>") },
        { "embed-src", QStringLiteral("<embed src=\"javascript:alert(1)\">") },
        { "meta-refresh", QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">") },
        { "base-href", QStringLiteral("<base href=\"javascript:alert(1)//\"><a href=\"x\">x</a>") },
        { "style-expression", QStringLiteral("<div style=\"width: exp/**/ression(alert(1))\">x</div>") },
        { "style-escaped-expression", QStringLiteral("<div style=\"width: \\65 xpression(alert(1))\">x</div>") },
        { "style-element-binding",
            QStringLiteral("<style>p { -moz-binding: url(\"http://h/x.xml#x\") }</style><p>x</p>") },
        { "style-element-breakout", QStringLiteral("<style>p{}</style >x</style><img src=x onerror=alert(1)>") },
        { "xmp-breakout", QStringLiteral("<xmp><p title=\"</xmp><img src=x onerror=alert(1)>\"></xmp>") },
        { "textarea-breakout",
            QStringLiteral("<textarea><p title=\"</textarea><img src=x onerror=alert(1)>\"></textarea>") },
        { "attributes-without-blank", QStringLiteral("<a title=\"x\"onclick=\"alert(1)\"title=\"y\">x</a>") },
        { "area-javascript", QStringLiteral("<map name=m><area href=\"javascript:alert(1)\"></map>") },
        { "blockquote-cite", QStringLiteral("<blockquote cite=\"javascript:alert(1)\">q</blockquote>") },
        { "table-background", QStringLiteral("<table background=\"javascript:alert(1)\"><tr><td>x</td></tr></table>") },
    };
    return vectors;
}

// What a browser's parser makes of a cleaned page: the elements, handlers and
// addresses in it that could run something.
QStringList DangerIn(const QString& html)
{
    // Elements that must not survive at all, even without attributes. html, head and body are
    // absent because the parser supplies them for every page, fragments included. style is absent
    // as well, because it is judged by its text further down.
    static const QStringList forbidden { "script", "iframe", "frame", "object", "embed", "applet", "base", "meta",
        "link", "form", "input", "button", "select", "textarea", "template", "noscript", "svg", "math" };
    static const QStringList addresses { "href", "src", "srcset", "action", "formaction", "data", "background", "cite",
        "poster", "xlink:href" };
    QStringList found;
    // Gumbo reads UTF-8 and keeps pointers into this buffer, so it has to live as long as the
    // parse output. The length is passed along, so a NUL inside the page does not end the input
    // early.
    const QByteArray bytes = html.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    // An explicit stack replaces recursion, so a deeply nested page cannot exhaust the call stack.
    // Taking from the end means findings do not come in document order, which is harmless since
    // callers only ask whether there are some.
    QList<const GumboNode*> pending { output->root };
    while (!pending.isEmpty()) {
        const GumboNode* node = pending.takeLast();
        // Text, comment and blank nodes keep other data in the same union, so v.element may only
        // be read after this check. A template has its own node type but stores an element just
        // the same.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        const QString name = QString::fromUtf8(gumbo_normalized_tagname(element.tag)).toLower();
        // Everything inside svg or math counts as a finding by its namespace alone, even a tag
        // such as "a" that would be accepted in plain HTML.
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML || forbidden.contains(name))
            found << QStringLiteral("element ") + name;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const QString attributeName = QString::fromUtf8(attribute->name).toLower();
            const QString value = QString::fromUtf8(attribute->value);
            // Testing the prefix instead of a list of handlers also covers events added to
            // browsers later. autofocus counts because it can fire a focus handler without the
            // user doing anything.
            if (attributeName.startsWith(QLatin1String("on")) || attributeName == QLatin1String("autofocus"))
                found << QStringLiteral("attribute ") + attributeName;
            if (addresses.contains(attributeName)) {
                // References are already decoded by the parser. Dropping blanks and controls and
                // lowering the case leaves the scheme readable: "java", newline, "script:alert(1)"
                // becomes "javascript:alert(1)". A NUL arrives as the replacement character and
                // stays, but "script:" after it still matches.
                QString plain;
                for (QChar c : value)
                    if (c.unicode() > ' ')
                        plain += c.toLower();
                // Searching the whole value, not just its start, finds the second candidate of a
                // srcset: "a.png 1x, javascript:alert(1) 2x" shrinks to
                // "a.png1x,javascript:alert(1)2x". The same search catches vbscript.
                if (plain.contains(QLatin1String("script:")) || plain.startsWith(QLatin1String("data:text")))
                    found << QStringLiteral("address ") + value;
            }
            // Hidden by comments or escapes, an expression reads as one.
            if (attributeName == QLatin1String("style")
                && (value.contains(QLatin1String("expression"), Qt::CaseInsensitive) || value.contains(u'\\')
                    || value.contains(QLatin1String("/*"))))
                found << QStringLiteral("style ") + value;
        }
        // The parser keeps the content of a style element as text, not markup, so it is gathered
        // from the text children and searched for words that can bind or run code.
        if (name == QLatin1String("style")) {
            QString text;
            for (unsigned i = 0; i < element.children.length; ++i)
                if (const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                    child->type == GUMBO_NODE_TEXT)
                    text += QString::fromUtf8(child->v.text.text);
            if (text.contains(QRegularExpression(
                    QStringLiteral("binding|expression|script|behaviou?r"), QRegularExpression::CaseInsensitiveOption)))
                found << QStringLiteral("style element ") + text;
        }
        for (unsigned i = 0; i < element.children.length; ++i)
            pending << static_cast<const GumboNode*>(element.children.data[i]);
    }
    // The tree must be freed with the same options it was parsed with, as they carry the
    // allocator. The findings are QString copies and stay valid afterwards.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return found;
}

// The same question put to html5lib, a second parser that follows the
// HTML5 algorithm, with scripting on as in a browser that runs pages.
const char* const Html5libDanger = R"(
import json, re, sys
try:
    import html5lib
except ImportError:
    print('null')
    sys.exit(0)
forbidden = {'script', 'iframe', 'frame', 'object', 'embed', 'applet', 'base', 'meta', 'link', 'form', 'input',
             'button', 'select', 'textarea', 'template', 'noscript'}
addresses = {'href', 'src', 'srcset', 'action', 'formaction', 'data', 'background', 'cite', 'poster'}
result = []
for html in json.load(sys.stdin):
    found = []
    parser = html5lib.HTMLParser(namespaceHTMLElements=False)
    try:
        tree = parser.parse(html, scripting=True)
    except TypeError:
        tree = parser.parse(html)
    for element in tree.iter():
        if not isinstance(element.tag, str):
            continue
        if '}' in element.tag or element.tag.lower() in forbidden:
            found.append('element ' + element.tag)
        if element.tag == 'style' and re.search('binding|expression|script|behaviou?r', element.text or '', re.I):
            found.append('style element ' + element.text)
        for name, value in element.attrib.items():
            name = name if isinstance(name, str) else name[1]
            if name.lower().startswith('on') or name.lower() == 'autofocus':
                found.append('attribute ' + name)
            plain = re.sub(r'[\x00-\x20]', '', value).lower()
            if name.lower() in addresses and ('script:' in plain or plain.startswith('data:text')):
                found.append('address ' + value)
    result.append(found)
print(json.dumps(result))
)";

TEST(OxHtmlSanitizer, KnownVectorsLeaveNothingThatRuns)
{
    QJsonArray cleaned;
    for (const TVector& vector : Vectors()) {
        // The check itself sees each danger where it stands.
        EXPECT_FALSE(DangerIn(vector.Html).isEmpty()) << vector.Name;
        // The checks around this line do not stop the test, so each vector's result reaches the
        // array and the positions stay aligned with Vectors() even after a failure.
        const QString clean = OxSanitizeHtml(vector.Html);
        // Comparing with an empty list, rather than asking isEmpty, makes a failure print what was
        // found.
        EXPECT_EQ(DangerIn(clean), QStringList()) << vector.Name << ": " << clean.toStdString();
        // Written again, a cleaned page comes back the same: nothing a second parse turns into something else.
        EXPECT_EQ(OxSanitizeHtml(clean), clean) << vector.Name;
        cleaned.append(clean);
    }
    // The script reads the array from standard input and prints one list of findings per page.
    // Without html5lib it prints "null", which is neither an array nor an object, so QJsonDocument
    // yields a null document and the test is skipped below.
    const std::optional<QByteArray> verdict
        = OxRunPython(QString::fromLatin1(Html5libDanger), QJsonDocument(cleaned).toJson(QJsonDocument::Compact));
    // Skipping leaves the test here, but failures already recorded by the gumbo checks still
    // count.
    if (!verdict || QJsonDocument::fromJson(*verdict).isNull())
        GTEST_SKIP() << "python3 with html5lib is not installed: checked by gumbo alone";
    const QJsonArray found = QJsonDocument::fromJson(*verdict).array();
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(found.size(), Vectors().size());
    for (qsizetype i = 0; i < found.size(); ++i)
        EXPECT_TRUE(found[i].toArray().isEmpty())
            << Vectors()[i].Name << ": " << QJsonDocument(found[i].toArray()).toJson().toStdString();
}

TEST(OxHtmlSanitizer, WhatPagesNeedSurvives)
{
    // Clean is the exact text expected, so these cases also fix how the output is written, not
    // just what is kept.
    struct Case {
        const char* Name;
        QString Html;
        QString Clean;
    };
    // Output is the parsed tree written again: attributes gain double quotes and a table gains its
    // tbody. Unknown and form elements lose their tags but keep their text, while style and title
    // vanish with their content. A data image is kept as a picture source but not as a link, where
    // only the attribute goes. The parser swallows one newline after a pre tag, so the writer must
    // put it back, or each cleaning would eat a line.
    const QList<Case> cases {
        { "formatting", QStringLiteral("<p align=center><b>a</b> <font face=Arial color=red>b</font></p>"),
            QStringLiteral("<p align=\"center\"><b>a</b> <font face=\"Arial\" color=\"red\">b</font></p>") },
        { "table", QStringLiteral("<table border=1><tr><td colspan=2 style=\"font-weight:bold\">x</td></tr></table>"),
            QStringLiteral("<table border=\"1\"><tbody><tr><td colspan=\"2\" style=\"font-weight:bold\">x</td></tr>"
                           "</tbody></table>") },
        { "links",
            QStringLiteral("<a href=\"https://h/p?a=1&amp;b=2\">w</a><a href=\"mailto:a@b\">m</a>"
                           "<a href=\"cv://{1}.2\">i</a><a href=\"../r.htm#s\" target=_blank>r</a>"
                           "<a name=top></a>"),
            QStringLiteral("<a href=\"https://h/p?a=1&amp;b=2\">w</a><a href=\"mailto:a@b\">m</a>"
                           "<a href=\"cv://{1}.2\">i</a><a href=\"../r.htm#s\" target=\"_blank\">r</a>"
                           "<a name=\"top\"></a>") },
        { "pictures",
            QStringLiteral("<img src=\"data:image/png;base64,iVBO\" alt=p width=2><img src=\"cid:part1\">"
                           "<img src=\"n1img1.png\" srcset=\"n1img1.png 1x, http://h/b.png 2x\">"),
            QStringLiteral("<img src=\"data:image/png;base64,iVBO\" alt=\"p\" width=\"2\"><img src=\"cid:part1\">"
                           "<img src=\"n1img1.png\" srcset=\"n1img1.png 1x, http://h/b.png 2x\">") },
        { "data-link-refused", QStringLiteral("<a href=\"data:image/png;base64,iVBO\">d</a>"),
            QStringLiteral("<a>d</a>") },
        { "text-escaped", QStringLiteral("a &lt; b &amp;&amp; c &gt; d&nbsp;e \"q\""),
            QStringLiteral("a &lt; b &amp;&amp; c &gt; d&nbsp;e \"q\"") },
        { "attribute-escaped", QStringLiteral("<span title='a\"b<c>&amp;'>x</span>"),
            QStringLiteral("<span title=\"a&quot;b&lt;c&gt;&amp;\">x</span>") },
        { "pre-first-line", QStringLiteral("<pre>\n\nline</pre>"), QStringLiteral("<pre>\n\nline</pre>") },
        { "style-element", QStringLiteral("<p>x</p><style>p { color: red }</style>"), QStringLiteral("<p>x</p>") },
        { "unknown-element-keeps-text", QStringLiteral("<blink>on</blink><custom-tag x=1>ce</custom-tag>"),
            QStringLiteral("once") },
        { "form-keeps-labels",
            QStringLiteral("<form action=x><label>Name</label><input value=v><button>Go</button></form>"),
            QStringLiteral("<label>Name</label>Go") },
        { "whole-page",
            QStringLiteral("<html><head><title>T</title><style>b{}</style></head><body bgcolor=red>"
                           "<p>x</p></body></html>"),
            QStringLiteral("<p>x</p>") },
        // A named picture or form would stand in for the document's own members.
        { "names-only-for-anchors", QStringLiteral("<img name=getElementById src=a.png><a name=top>t</a>"),
            QStringLiteral("<img src=\"a.png\"><a name=\"top\">t</a>") },
        { "comments-gone", QStringLiteral("<!-- note --><i>k</i>"), QStringLiteral("<i>k</i>") },
        { "empty", QString(), QString() },
    };
    // For the empty case the expected value is a null QString, which Qt treats as equal to an
    // empty one.
    for (const Case& c : cases)
        EXPECT_EQ(OxSanitizeHtml(c.Html), c.Clean) << c.Name;
}

TEST(OxHtmlSanitizer, LinkAddresses)
{
    // Addresses without a scheme are accepted as relative, and schemes match in either case.
    for (const char* url : { "http://h/", "HTTPS://h/", "ftp://h/f", "mailto:a@b", "cv://{1}.2", "page.htm", "#top",
             "/abs", "news:comp.lang", "file:///tmp/x.htm", "cvhttps://h/" })
        EXPECT_TRUE(OxIsSafeHtmlLink(QString::fromLatin1(url))) << url;
    // A scheme that is not recognised is refused rather than repaired: the percent form is not
    // decoded, and the accented letter is not folded to "a". A data image is refused here although
    // the cleaner keeps it as a picture source. The list is read as UTF-8 because that letter
    // takes two bytes.
    for (const char* url : { "javascript:alert(1)", " JavaScript:x", "java\tscript:x", "vbscript:x", "data:text/html,x",
             "data:image/png,x", "jav\xC3\xA1script:x", "%6Aavascript:x", "blob:http://h/x" })
        EXPECT_FALSE(OxIsSafeHtmlLink(QString::fromUtf8(url))) << url;
}

TEST(OxHtmlSanitizer, DeepNestingStaysBounded)
{
    // Deeper than any page a person writes, closed or left open (the parser
    // alone took minutes over 40,000 open divs): the cleaner answers with
    // the text, nested no deeper than it writes.
    const int depth = 50000;
    // In the mixed case, 50000 / 3 gives 16666 repeats of three elements, so about the same depth
    // as the others. The quoted ">" in the title would mislead code that looks for the end of a
    // tag without heeding quotes.
    const QList<std::pair<const char*, QString>> cases {
        { "closed",
            QStringLiteral("<div>").repeated(depth) + QStringLiteral("core")
                + QStringLiteral("</div>").repeated(depth) },
        { "open", QStringLiteral("<div>").repeated(depth) + QStringLiteral("core") },
        { "open-mixed", QStringLiteral("<b><i><span title='>'>").repeated(depth / 3) + QStringLiteral("core") },
    };
    for (const auto& [name, html] : cases) {
        const QString clean = OxSanitizeHtml(html);
        // The word sits at the deepest point, so finding it shows that the excess levels were
        // dropped without their content.
        EXPECT_TRUE(clean.contains(QLatin1String("core"))) << name;
        // An element written with its end tag uses two of these signs, so the limit allows fewer
        // than 1000 such elements out of the 50000 or so put in.
        EXPECT_LT(clean.count(u'<'), 2000) << name;
        // The cleaner's own output has to stay within the depth it accepts, or a second pass would
        // cut more levels and change the text.
        EXPECT_EQ(OxSanitizeHtml(clean), clean) << name;
    }
}

} // namespace
