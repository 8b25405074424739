#include "OxAddressBarWidgets.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

namespace {

class AddressBarJourney : public JourneyTest {
protected:
    // Two pages on a loopback server.
    void StartSite()
    {
        const QString root = user.Path(QStringLiteral("site"));
        ASSERT_TRUE(QDir().mkpath(root));
        for (const auto& [name, title, body] : { std::tuple { "tides.html", "Tide tables", "High water at noon." },
                 std::tuple { "ferries.html", "Ferry times", "Ferries leave at dawn." } }) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArrayLiteral("<!DOCTYPE html><html><head><title>") + title + "</title></head><body><p>"
                + body + "</p></body></html>");
        }
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    }

    // The address box as the user sees it: shown in a toolbar of the window.
    QComboBox* AddressBox()
    {
        QComboBox* box = nullptr;
        OxWaitUntil(
            [&] { return (box = OxFindShown<QComboBox>(&Window(), QStringLiteral("cbAddressBar"))) != nullptr; },
            10000);
        return box;
    }
    static bool HasFocus(QWidget* widget)
    {
        QWidget* focus = QApplication::focusWidget();
        return widget && focus && (focus == widget || widget->isAncestorOf(focus));
    }

    // The text the page in front shows, once it holds the words.
    bool FrontPageShows(const QString& words)
    {
        TFormBrowser* page = nullptr;
        return OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000)
            && OxPageShows(page, words);
    }

    // For a failure's message: the address box's parents and whether they show.
    QString WhereTheBoxIs()
    {
        QStringList chain;
        auto* box = Window().findChild<QComboBox*>(QStringLiteral("cbAddressBar"));
        for (QWidget* at = box; at; at = at->parentWidget())
            chain << at->metaObject()->className() + QLatin1Char(' ') + at->objectName()
                    + (at->isVisible() ? QString() : QStringLiteral(" (hidden)"));
        return chain.isEmpty() ? QStringLiteral("there is none") : chain.join(QStringLiteral(" < "));
    }

    std::unique_ptr<TOxHttpTestServer> server;
};

// A new tab is a page with the focus in the address box of the page tools;
// a typed address opens with Enter and with Go, one that cannot be reached
// says so. An address pasted on a folder is a link to its page: after a
// restart it is there, opens, and the address box shows its address.
TEST_F(AddressBarJourney, ANewTabTakesATypedAddressAndAPastedAddressIsALink)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    const QString tides = server->Url(QStringLiteral("/files/tides.html"));
    const QString ferries = server->Url(QStringLiteral("/files/ferries.html"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    const int tabsBefore = MainTabs()->count();

    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_T, Qt::ControlModifier));
    ASSERT_TRUE(OxWaitUntil([&] { return OxPageInFront(MainTabs()) != nullptr; }, 10000)) << "New Tab showed no page";
    EXPECT_EQ(MainTabs()->count(), tabsBefore + 1);
    QComboBox* box = AddressBox();
    ASSERT_NE(box, nullptr) << "no address box shows with a page in front: " << WhereTheBoxIs().toStdString();
    EXPECT_TRUE(OxWaitUntil([&] { return HasFocus(box); }, 10000)) << "the new tab left the focus elsewhere";
    Shot(QStringLiteral("new tab"));

    box->setFocus();
    box->lineEdit()->selectAll();
    ASSERT_NO_FATAL_FAILURE(Type(tides));
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_Return));
    EXPECT_TRUE(FrontPageShows(QStringLiteral("High water"))) << "Enter in the address box opened nothing";

    box->setFocus();
    box->lineEdit()->selectAll();
    ASSERT_NO_FATAL_FAILURE(Type(ferries));
    QToolBar* bar = nullptr;
    for (QWidget* at = box; at && !bar; at = at->parentWidget())
        bar = qobject_cast<QToolBar*>(at);
    QAction* goAction = Window().Actions()->Item(QStringLiteral("miBwsrGo"));
    auto* go = bar && goAction ? qobject_cast<QToolButton*>(bar->widgetForAction(goAction)) : nullptr;
    ASSERT_NE(go, nullptr) << "no Go beside the address box";
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_TRUE(FrontPageShows(QStringLiteral("Ferries leave"))) << "Go opened nothing";
    EXPECT_EQ(box->currentText(), ferries);
    Shot(QStringLiteral("typed address"));

    // An address nothing answers at says so on the page.
    box->setFocus();
    box->lineEdit()->selectAll();
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("http://127.0.0.1:1/moorings.html")));
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_Return));
    EXPECT_TRUE(FrontPageShows(QStringLiteral("This page cannot be shown"))) << "an unreachable page said nothing";
    Shot(QStringLiteral("unreachable"));

    // Copied from another program's address bar, pasted on the folder.
    QApplication::clipboard()->setText(tides);
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Paste")));
    const QString link = ListCaptionHolding(QStringLiteral("tide"));
    // Named after its page, or its address where the page could not be read.
    EXPECT_FALSE(link.isEmpty()) << "the pasted address made no link";
    EXPECT_FALSE(ListRow(QStringLiteral("New Note"), 500).isValid()) << "the pasted address became a note";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    ASSERT_EQ(ListCaptionHolding(QStringLiteral("tide")), link) << "the link is gone after a restart";
    ASSERT_NO_FATAL_FAILURE(DoubleClickListRow(link));
    EXPECT_TRUE(FrontPageShows(QStringLiteral("High water"))) << "the link did not open its page";
    box = AddressBox();
    ASSERT_NE(box, nullptr) << "no address box shows with the link's page in front";
    EXPECT_TRUE(OxWaitUntil([&] { return box->currentText() == tides; }, 10000))
        << "the address box shows " << box->currentText().toStdString();
    Shot(QStringLiteral("link opened after restart"));
}

// The Help's contents lead to how a page is captured.
TEST_F(AddressBarJourney, TheHelpSaysHowToCaptureAPage)
{
    // No launcher: the program says where the pages are, and they are read there.
    const TOxScopedEnvironment path("PATH", user.Path(QStringLiteral("empty-bin")));
    const TOxScopedEnvironment browser("BROWSER", QByteArray());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AnswerNextDialog(QStringLiteral("help"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Help > Contents and Index...")));
    ASSERT_TRUE(DialogsAnswered());
    const QRegularExpressionMatch where
        = QRegularExpression(QStringLiteral("help pages are in (.*)\\.$")).match(MessagesShown().value(0));
    ASSERT_TRUE(where.hasMatch()) << MessagesShown().join(QLatin1Char('|')).toStdString();
    QFile contents(where.captured(1) + QStringLiteral("/index.html"));
    ASSERT_TRUE(contents.open(QIODevice::ReadOnly));
    EXPECT_TRUE(contents.readAll().contains("href=\"capture.html\""));
    QFile capture(where.captured(1) + QStringLiteral("/capture.html"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    const QByteArray text = capture.readAll();
    for (const char* step : { "Ctrl+T", "address box", "Add current page to my items collection", "paste" })
        EXPECT_TRUE(text.contains(step)) << step;
}

} // namespace
