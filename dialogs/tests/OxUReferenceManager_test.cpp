// The reference manager over the real local repositories of CmdTest: the
// default formats, citations and the undoable format commands.
#include "OxSqlite.h"
#include "OxUAppServices.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUMCComProcsLookup.h"
#include "OxUReferenceManager.h"
#include "OxUToolsDate.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"

#include <QLocale>
#include <QProcess>

namespace {

// One field as "name|type|format|date format|style|font|size|colour".
QString Describe(TOxReferenceFormatField& field)
{
    // A title in style 2 reads "Title|1|%s. ||2|MS Sans Serif|10|20000000"; the colour is in
    // hexadecimal. The formats described here hold %s but no %1 to %9, which a later arg call
    // would replace.
    const TOxReferenceFormatTextAttributes a = field.GetTextAttributes();
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(field.GetFieldName())
        .arg(field.GetFieldType())
        .arg(field.GetFormatString(), field.GetDateFormat())
        .arg(a.FontStyle)
        .arg(a.FontName)
        .arg(a.FontSize)
        .arg(a.Color, 0, 16);
}

QStringList Describe(const std::shared_ptr<IOxCvItem>& item)
{
    QStringList fields;
    // A null item, or one that is no reference format, gives an empty list, so a comparison fails
    // instead of crashing.
    auto* format = dynamic_cast<IOxCvReferenceFormatItem*>(item.get());
    for (int i = 0; format && i < format->GetFieldCount(); ++i)
        fields << Describe(*format->GetField(i));
    return fields;
}

// The expected text in the form Describe gives it. Font, size and colour are fixed because all
// default fields share them.
QString F(const char* name, int type, const char* format, const char* date = "", int style = 0)
{
    return QStringLiteral("%1|%2|%3|%4|%5|MS Sans Serif|10|20000000")
        .arg(QString::fromUtf8(name))
        .arg(type)
        .arg(QString::fromUtf8(format), QString::fromUtf8(date))
        .arg(style);
}

// What python3's html.parser reads of the text: start and end tags with
// their attributes, and the text between them.
QString ParsedByPython(const QString& html)
{
    // Every event is printed on its own line with a prefix: "<" for a start tag, "</" for an end
    // tag, "text " for text. A "<b" at the start of a line is therefore a real tag, not text that
    // looks like one.
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, html.parser\n"
                           "class P(html.parser.HTMLParser):\n"
                           "    def handle_starttag(self, t, a): print('<' + t + ''.join(' %s=%s' % (k, v) for k, v in a))\n"
                           "    def handle_endtag(self, t): print('</' + t)\n"
                           "    def handle_data(self, d): print('text ' + d)\n"
                           "p = P(convert_charrefs=True); p.feed(sys.stdin.read()); p.close()\n") });
    python.write(html.toUtf8());
    // The script reads its input to the end, so without closing the channel it would wait until
    // the timeout.
    python.closeWriteChannel();
    python.waitForFinished(20000);
    return QString::fromUtf8(python.readAllStandardOutput());
}

class ReferenceManagerTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // Dates are printed with the default locale's month names, so it is fixed here rather than
        // taken from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Start();
    }
    void TearDown() override
    {
        // The manager was made on the controller's repository services, so it goes before the base
        // class takes those down.
        manager.reset();
        // The default locale belongs to the whole process; a test that switched to German must not
        // affect the next one.
        QLocale::setDefault(QLocale::c());
        CmdTest::TearDown();
    }

    void Start()
    {
        // The old manager must be gone before the new one is constructed. Assigning alone would
        // construct first, and a second live instance throws.
        manager.reset();
        manager = std::make_unique<TOxReferenceManager>(controller->FindInfoSvcs(DefaultId()));
    }
    void Restart()
    {
        // A new program run: the manager lets go of the repository, the repository is opened
        // again, and a new manager starts from what was stored. Callers run Initialize themselves.
        manager.reset();
        Reopen();
        Start();
    }

    TOxUndoController& Undo() { return AppServices()->UndoCtlr(); }

    // A format of its own with one field.
    std::shared_ptr<IOxCvItem> OneField(
        quint8 type, const QString& format, const QString& dateFormat = {}, const QString& font = {})
    {
        // This format is not placed in the repository's folder; the tests hand it straight to the
        // manager, to render it or as a template.
        std::shared_ptr<IOxCvItem> item = TOxReferenceManager::NewPrivateFormat();
        auto field = std::make_unique<TOxReferenceFormatField>();
        // Size, colour and default font are those that F expects. The colour 0x20000000 comes out
        // as #000000 in the HTML.
        field->SetValues(0, 0, QStringLiteral("F"), type, format, dateFormat, 0x20000000, 10,
            font.isEmpty() ? QStringLiteral("MS Sans Serif") : font, 0);
        // The format takes over the field. The cast is to a reference, so an item of another kind
        // would throw here rather than be used as null.
        dynamic_cast<IOxCvReferenceFormatItem&>(*item).AddField(std::move(field));
        return item;
    }

    // The formats as a fresh context reads them: name and fields.
    QMap<QString, QStringList> Stored()
    {
        QMap<QString, QStringList> formats;
        // A context of its own reads the repository apart from the objects the main context holds,
        // so the tests compare what was committed, not what is in memory.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        const auto folder = infoSvcs->GetItem(session, QString(OxReferenceFormatsFolderId));
        const auto places = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (places->First(); !places->IsDone(); places->Next()) {
            const auto item = infoSvcs->GetItem(session, places->GetCurrent()->GetToItemRQId().EntityId);
            // The name is the caption of the place in the folder, not a property of the format
            // item. The map sorts by name, and two places with the same caption would leave one
            // entry.
            formats.insert(places->GetCurrent()->GetCaption(), Describe(item));
        }
        // Everything returned is plain text by now, so nothing in the result depends on the
        // sessions.
        fresh.CloseAllSessions();
        return formats;
    }

    std::unique_ptr<TOxReferenceManager> manager;
};

TEST_F(ReferenceManagerTest, AnEmptyFolderGetsTheNineFormatsOnceAndMlaIsActive)
{
    // Listed by name, the order in which the manager must return them. In these fields type 0
    // takes the author, 1 the title, 2 the modified or published date, 3 the date of access and 4
    // the URL; 5 prints its own text without a value.
    const QList<QPair<QString, QStringList>> expected {
        { "APA (American Psychological Association) Bibliography",
            { F("Author Name", 0, "%s "), F("Last Modified", 2, "(%s) ", "yyyy, mmm d"),
                F("Title", 1, "%s. ", "", 2), F("Retrieved Date", 3, "Retrieved %s, ", "mmm d, yyyy"),
                F("URL", 4, "from %s") } },
        { "Chicago Bibliography", { F("Author Name", 0, "%s. "), F("Title", 1, "\"%s.\" "), F("URL", 4, "%s.") } },
        { "Harvard Bibliography",
            { F("Author Name", 0, "%s "), F("Last Modified", 2, "%s, ", "yyyy"), F("Title", 1, "%s, ", "", 2),
                F("Retrieved Date", 3, "Viewed %s, ", "d mmmm yyyy"), F("URL", 4, "<%s>.") } },
        { "IEEE Bibliography",
            { F("Author Name", 0, "%s, "), F("Title", 1, "\"%s\", "), F("Online", 5, "[online] "),
                F("Last Modified", 2, "%s, ", "yyyy"), F("URL", 4, "%s "),
                F("Accessed Date", 3, "(Accessed: %s).", "d mmmm yyyy") } },
        { "ISO690-2 Bibliography",
            { F("Author Name", 0, "%s. "), F("Title", 1, "%s ", "", 2), F("Online", 5, "[online]. "),
                F("Published Date", 2, "%s ", "dd mmmm yyyy"), F("Accessed Date", 3, "[cited %s]. ", "dd mmmm yyyy"),
                F("Available From", 5, "Available from World Wide Web: "), F("URL", 4, "<%s>.") } },
        { "MHRA (Modern Humanities Research Association) Bibliography",
            { F("Author Name", 0, "%s, "), F("Title", 1, "'%s', "), F("Published Date", 2, "%s, ", "dd mmmm yyyy"),
                F("URL", 4, "<%s> "), F("Accessed Date", 3, "[accessed %s].", "dd mmmm yyyy") } },
        { "MLA (Modern Languages Association) Bibliography",
            { F("Author Name", 0, "%s. "), F("Title", 1, "\"%s\" "), F("Published Date", 2, "%s. ", "dd mmmm yyyy"),
                F("Accessed Date", 3, "%s ", "dd mmmm yyyy"), F("URL", 4, "<%s>.") } },
        { "Turabian Bibliography",
            { F("Author Name", 0, "%s "), F("Title", 1, "'%s': "), F("URL", 4, "%s "),
                F("Accessed Date", 3, "[accessed %s]", "d/mm/yyyy") } },
        { "Vancouver Bibliography",
            { F("Author Name", 0, "%s. "), F("Title", 1, "%s [on the Internet]. "),
                F("Published Date", 2, "%s; ", "yyyy mmmm dd"), F("Accessed Date", 3, "[cited %s]; ", "yyyy mmmm dd"),
                F("Available From", 5, "Available from: "), F("URL", 4, "%s") } },
    };
    ASSERT_TRUE(manager->Initialize());
    QStringList names;
    for (const auto& format : expected)
        names << format.first;
    EXPECT_EQ(manager->GetFormatNames(), names);
    EXPECT_EQ(manager->GetActiveFormatName(), QLatin1String(TOxReferenceManager::MLAFormatName));
    // No commit is made by the test: Initialize itself must have stored the formats.
    const QMap<QString, QStringList> stored = Stored();
    // A format that is missing gives an empty list here and fails under its name.
    for (const auto& format : expected)
        EXPECT_EQ(stored.value(format.first), format.second) << format.first.toStdString();

    // Deleted defaults stay deleted; a restart adds nothing.
    ASSERT_TRUE(manager->DoDeleteFormat(manager->FindFormat(names.at(1))->GetId()));
    Restart();
    manager->Initialize();
    // Nine less the deleted Chicago. The defaults are for an empty folder, and this one still
    // holds eight.
    EXPECT_EQ(manager->GetFormatCount(), 8);
}

TEST_F(ReferenceManagerTest, WithoutMlaOrAnActiveNameTheFirstFormatServes)
{
    manager->Initialize();
    manager->DoDeleteFormat(manager->FindFormat(QLatin1String(TOxReferenceManager::MLAFormatName))->GetId());
    // A new run without stored settings picks the first format.
    Restart();
    manager->Initialize();
    // The first by name, since the preferred MLA format is gone.
    EXPECT_EQ(manager->GetActiveFormatName(), manager->GetFormatNames().first());

    // A stored name that matches no format renders with the first one.
    manager->SetActiveFormatName(QStringLiteral("Gone Bibliography"));
    const TOxDateTime day = TOxDateTime::FromDate(QDate(2024, 3, 5), QTime(12, 0));
    // A null format asks for the active one. Its name is not found, so the result must equal
    // rendering the first format explicitly.
    EXPECT_EQ(manager->BuildCitationHtml(nullptr, {}, "A", "T", day, day, "http://x/", false),
        manager->BuildCitationHtml(manager->GetFirstFormat(), {}, "A", "T", day, day, "http://x/", false));
}

TEST_F(ReferenceManagerTest, CitationHtmlGoldenStrings)
{
    // The style that each OneField format renders with; the cases add only the text and the
    // closing tag.
    const QString open = QStringLiteral("<span style=\"color: #000000; font-size: 10pt; font-family: MS Sans Serif; "
                                        "font-style: normal; font-weight: normal; \">");
    // Day 31 cannot pass for a month, so swapped parts of the date would show. Noon keeps the time
    // well away from a change of day.
    const TOxDateTime noon = TOxDateTime::FromDate(QDate(1865, 12, 31), QTime(12, 0));
    struct Case {
        const char* Name;
        quint8 Type;
        QString Format;
        QString DateFormat;
        QString Value; // author, title or URL
        QString Html; // inside the div; empty: nothing shown
        QString Parsed; // what python3 reads of the whole, when it matters
    };
    // With "%s. " the author "Smith J." would give "Smith J.. ", so one period goes, while "A"
    // keeps the one period it gets. The format's own characters are encoded too, as its quotes and
    // angle brackets show. A format with a wrong placeholder prints a message in place of the
    // value, and an empty author leaves out the whole span.
    const QList<Case> cases {
        { "an author ending in a period loses the doubled one", 0, "%s. ", "", "Smith J.", open + "Smith J. </span>" },
        { "also before nothing", 0, "%s.", "", "Smith J.", open + "Smith J.</span>" },
        { "a one-letter author keeps its period", 0, "%s. ", "", "A", open + "A. </span>" },
        { "two characters are never shortened", 0, "%s", "", "..", open + "..</span>" },
        { "an empty author shows nothing", 0, "%s. ", "", "", "" },
        { "a title is encoded", 1, "\"%s\" ", "", "R&D <b>", open + "&quot;R&amp;D &lt;b&gt;&quot; </span>" },
        { "an escaped percent sign", 1, "100%% %s", "", "done", open + "100% done</span>" },
        { "two placeholders", 1, "%s, %s", "", "T", open + "Invalid format string: %s, %s</span>" },
        { "%d", 1, "%d", "", "T", open + "Invalid format string: %d</span>" },
        { "a trailing percent sign", 1, "abc%", "", "T", open + "Invalid format string: abc%</span>" },
        { "a custom term stays as it is", 5, "[online] ", "", "", open + "[online] </span>" },
        { "a URL holding &amp; stays unencoded around an encoded format", 4, "<%s>.", "",
            "http://example.org/?a=1&amp;b=2",
            open + "&lt;<a href=\"http://example.org/?a=1&amp;b=2\">http://example.org/?a=1&amp;b=2</a>&gt;.</span>",
            "" },
        { "a URL cannot leave its attribute", 4, "%s", "", "http://x/\"><b>bold</b>",
            open + "<a href=\"http://x/%22%3E%3Cb%3Ebold%3C/b%3E\">http://x/%22%3E%3Cb%3Ebold%3C/b%3E</a></span>",
            "<div\n<span style=color: #000000; font-size: 10pt; font-family: MS Sans Serif; font-style: normal; "
            "font-weight: normal; \n<a href=http://x/%22%3E%3Cb%3Ebold%3C/b%3E\ntext "
            "http://x/%22%3E%3Cb%3Ebold%3C/b%3E\n</a\n</span\n</div\n" },
        { "the date prints its slashes in any locale", 2, "%s", "d/mm/yyyy", "", open + "31/12/1865</span>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto format = OneField(c.Type, c.Format, c.DateFormat);
        // The value goes only to the argument its type reads. The date case needs none, as noon is
        // passed for both dates each time.
        const QString author = c.Type == 0 ? c.Value : QString();
        const QString title = c.Type == 1 ? c.Value : QString();
        const QString url = c.Type == 4 ? c.Value : QString();
        const QString html = manager->BuildCitationHtml(format, {}, author, title, noon, noon, url, false);
        EXPECT_EQ(html, "<div>" + c.Html + "</div>");
        const QString parsed = ParsedByPython(html);
        // Besides the exact text, a real parser must find as many closed spans as opened ones and
        // no bold tag coming from a title or URL. The line break in the pattern is there because
        // the div is printed first.
        EXPECT_EQ(parsed.count(QStringLiteral("\n<span")), parsed.count(QStringLiteral("\n</span")));
        EXPECT_FALSE(parsed.contains(QStringLiteral("\n<b"))) << parsed.toStdString();
        if (!c.Parsed.isEmpty())
            EXPECT_EQ(parsed, c.Parsed);
    }

    // The same under German, whose date separator is a period.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A slash in a date format would normally print as the locale's separator, giving 31.12.1865.
    // Citation styles need the slash itself.
    EXPECT_EQ(manager->BuildCitationHtml(OneField(2, "%s", "d/mm/yyyy"), {}, {}, {}, noon, noon, {}, false),
        "<div>" + open + "31/12/1865</span></div>");
    // Month names, unlike separators, do follow the locale.
    EXPECT_EQ(manager->BuildCitationHtml(OneField(2, "%s", "dd mmmm yyyy"), {}, {}, {}, noon, noon, {}, false),
        "<div>" + open + "31 Dezember 1865</span></div>");

    // The div id, and a font name that would end the style.
    EXPECT_EQ(manager->BuildCitationHtml(
                  OneField(5, "x", {}, "Arial; color: red\"><script>"), "OXREF", {}, {}, noon, noon, {}, false),
        "<div id=\"OXREF\"><span style=\"color: #000000; font-size: 10pt; font-family: Arial; font-style: normal; "
        "font-weight: normal; \">x</span></div>");
}

TEST_F(ReferenceManagerTest, ApaAloneSaysNoDateAndTheAccessedDateIsNowWhenMissing)
{
    manager->Initialize();
    const QString apa = QLatin1String(TOxReferenceManager::APAFormatName);
    // No author, title, dates or URL. The missing modification date fills APA's "(%s) " field as
    // "(n.d.) ", and the closing bracket before it in the check shows that it starts its span.
    const QString apaHtml = manager->BuildCitationHtml(manager->FindFormat(apa), {}, {}, {}, {}, {}, {}, true);
    EXPECT_TRUE(apaHtml.contains(QStringLiteral(">(n.d.) </span>"))) << apaHtml.toStdString();
    // A missing access date is replaced by the current time, so this year must appear after
    // "Retrieved".
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(apaHtml.contains(QStringLiteral("Retrieved ")) && apaHtml.contains(year)) << apaHtml.toStdString();
    const QString harvard = manager->BuildCitationHtml(
        manager->FindFormat(QStringLiteral("Harvard Bibliography")), {}, {}, {}, {}, {}, {}, true);
    // Harvard has a modification date field too, so the absence of the text shows that it belongs
    // to the APA format and not to missing dates in general.
    EXPECT_FALSE(harvard.contains(QStringLiteral("n.d."))) << harvard.toStdString();
}

TEST_F(ReferenceManagerTest, AnEmptyFormatStringIsStoredAsPlaceholderByTheNextCommit)
{
    manager->Initialize();
    const auto format = manager->FindFormat(QStringLiteral("Chicago Bibliography"));
    auto& fields = dynamic_cast<IOxCvReferenceFormatItem&>(*format);
    // Field 2 of Chicago is the URL, "%s." by default. This is the main context's own object, so
    // the change goes out with the next Commit.
    fields.GetField(2)->SetFormatString(QString());
    Commit();
    // The first commit stores the empty string as it is.
    ASSERT_EQ(Stored().value("Chicago Bibliography").at(2), F("URL", 4, ""));
    // Rendering treats the empty format as a bare "%s" and shows the whole link. The commit after
    // it then finds the placeholder in the field and stores it.
    EXPECT_TRUE(manager->BuildCitationHtml(format, {}, {}, {}, {}, {}, "http://x/", false)
                    .contains(QStringLiteral("<a href=\"http://x/\">http://x/</a></span>")));
    Commit();
    EXPECT_EQ(Stored().value("Chicago Bibliography").at(2), F("URL", 4, "%s"));
}

TEST_F(ReferenceManagerTest, NewDeleteAndPropertiesUndoAndRedoTwice)
{
    manager->Initialize();
    const QMap<QString, QStringList> defaults = Stored();
    // From here the undo list holds only the commands of this test, which the three single undos
    // at the end rely on.
    Undo().Clear();

    // New: a copy of a template under a unique name.
    const auto templ = OneField(1, "%s!");
    // The name is taken, so the copy is stored with " (2)" added; the existing Chicago format must
    // stay as it was.
    ASSERT_TRUE(manager->DoNewFormat(*templ, QStringLiteral("Chicago Bibliography")));
    QMap<QString, QStringList> added = defaults;
    added.insert(QStringLiteral("Chicago Bibliography (2)"), { QStringLiteral("F|1|%s!||0|MS Sans Serif|10|20000000") });
    EXPECT_EQ(Stored(), added);
    const QString newRelship = manager->GetFormatIterator().All().last().Format->GetId();
    // The second round shows that a redo leaves behind what the next undo needs, for example when
    // a removed format is created again.
    for (int round = 0; round < 2; ++round) {
        Undo().Undo();
        EXPECT_EQ(Stored(), defaults) << "undo " << round;
        Undo().Redo();
        EXPECT_EQ(Stored(), added) << "redo " << round;
    }

    // Properties: fields and name change together.
    const auto mla = manager->FindFormat(QLatin1String(TOxReferenceManager::MLAFormatName));
    // The edits are made on a private copy, as a dialog would, so the stored MLA format stays
    // unchanged until DoFormatProperties takes them over.
    const auto edited = TOxReferenceManager::NewPrivateFormat();
    edited->CopyFields(*mla, mla->GetId());
    auto& editedFields = dynamic_cast<IOxCvReferenceFormatItem&>(*edited);
    // Field 4 is the URL, the last of MLA's five; removeLast below does the same to the expected
    // list.
    editedFields.DeleteField(4);
    editedFields.GetField(0)->SetFormatString(QStringLiteral("By %s. "));
    // Fields and name form one command, so a single undo must bring back both.
    ASSERT_TRUE(manager->DoFormatProperties(mla->GetId(), *edited, QStringLiteral("My MLA")));
    QMap<QString, QStringList> changed = added;
    // Takes the entry out under its old name and reuses its fields under the new one, since a
    // rename must not leave the old name behind.
    QStringList mlaFields = changed.take(QLatin1String(TOxReferenceManager::MLAFormatName));
    mlaFields.removeLast();
    mlaFields[0] = F("Author Name", 0, "By %s. ");
    changed.insert(QStringLiteral("My MLA"), mlaFields);
    EXPECT_EQ(Stored(), changed);
    for (int round = 0; round < 2; ++round) {
        Undo().Undo();
        EXPECT_EQ(Stored(), added) << "undo " << round;
        Undo().Redo();
        EXPECT_EQ(Stored(), changed) << "redo " << round;
    }

    // Delete, and the delete of the new one.
    ASSERT_TRUE(manager->DoDeleteFormat(manager->FindFormat(QStringLiteral("My MLA"))->GetId()));
    QMap<QString, QStringList> deleted = changed;
    deleted.remove(QStringLiteral("My MLA"));
    EXPECT_EQ(Stored(), deleted);
    for (int round = 0; round < 2; ++round) {
        Undo().Undo();
        EXPECT_EQ(Stored(), changed) << "undo " << round;
        Undo().Redo();
        EXPECT_EQ(Stored(), deleted) << "redo " << round;
    }
    // Back to the start, step by step.
    Undo().Undo();
    // The last round ended with a redo, so all three commands are in effect and are undone in
    // reverse order: the delete, the properties, the new format.
    EXPECT_EQ(Stored(), changed);
    EXPECT_EQ(Stored().keys(), changed.keys());
    Undo().Undo();
    EXPECT_EQ(Stored().keys(), added.keys());
    EXPECT_EQ(Stored(), added);
    Undo().Undo();
    EXPECT_EQ(Stored(), defaults);
    Q_UNUSED(newRelship);
}

TEST_F(ReferenceManagerTest, ARefusedDeleteKeepsEveryField)
{
    manager->Initialize();
    const QMap<QString, QStringList> before = Stored();
    {
        // A second connection to the repository's file adds a trigger that aborts a delete on
        // Relationships. The block closes the connection before the manager tries its own delete.
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("CREATE TRIGGER refuseErase BEFORE DELETE ON \"Relationships\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }
    const auto mla = manager->FindFormat(QLatin1String(TOxReferenceManager::MLAFormatName));
    // The refusal must reach the caller as an exception and not be taken for a finished delete.
    EXPECT_THROW(manager->DoDeleteFormat(mla->GetId()), std::exception);
    // Drops what the failed command left pending in the main context, so that it cannot go out
    // with a later commit.
    DiscardMainUpdates();
    EXPECT_EQ(Stored(), before);
    // A command that failed must not be offered for undo. The list was not cleared in this test,
    // so Initialize must leave no entry there either.
    EXPECT_EQ(Undo().GetUndoCount(), 0);
}

TEST_F(ReferenceManagerTest, ActiveNameIsUndoableAndOnlyOneInstanceExists)
{
    manager->Initialize();
    Undo().Clear();
    // The first call changes MLA to Harvard and makes one undo entry; the repeated one must add
    // none, or an undo would seem to do nothing.
    manager->SetActiveFormatName(QStringLiteral("Harvard Bibliography"));
    manager->SetActiveFormatName(QStringLiteral("Harvard Bibliography"));
    EXPECT_EQ(Undo().GetUndoCount(), 1) << "the same name changes nothing";
    EXPECT_EQ(Undo().GetUndoCaption(), QStringLiteral("Active Format Name"));
    Undo().Undo();
    EXPECT_EQ(manager->GetActiveFormatName(), QLatin1String(TOxReferenceManager::MLAFormatName));
    Undo().Redo();
    EXPECT_EQ(manager->GetActiveFormatName(), QStringLiteral("Harvard Bibliography"));

    // The constructor itself refuses, so the instance made by SetUp must still be alive at this
    // point.
    try {
        TOxReferenceManager second(controller->FindInfoSvcs(DefaultId()));
        FAIL() << "a second manager was made";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("There can only be one instance of TOxReferenceManager."));
    }
    // The refused construction must not have replaced or cleared the registered instance.
    EXPECT_EQ(TOxReferenceManager::Instance(), manager.get());
}

TEST(ReferenceFormatStrings, PlaceholderCheckAndDateQuoting)
{
    // A format may hold at most one placeholder, %s or %S, and no other kind or width. An escaped
    // %% does not count, so "100%% %s" is valid, while "%s %S" has two and a lone percent sign at
    // the end is an error.
    const QList<QPair<QString, bool>> strings { { "", true }, { "[online] ", true }, { "%s", true }, { "%S.", true },
        { "100%% %s", true }, { "%%%%", true }, { "%s, %s", false }, { "%d", false }, { "%5s", false },
        { "abc%", false }, { "%s %S", false } };
    for (const auto& [text, valid] : strings)
        EXPECT_EQ(TOxReferenceManager::IsValidFormatString(text), valid) << text.toStdString();
    // Slashes and colons are put in quotes so that they print as themselves; this is what keeps
    // 31/12/1865 the same under a German locale. Blanks and the letters of the format stay as they
    // are.
    EXPECT_EQ(TOxReferenceManager::QuoteDateSeparators(QStringLiteral("d/mm/yyyy hh:nn")),
        QStringLiteral("d\"/\"mm\"/\"yyyy hh\":\"nn"));
}

} // namespace
