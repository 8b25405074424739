#include "OxLazyLibrary.h"
#include "OxTestSupport.h"
#include "OxUHttpFetch.h"
#include "support/OxHttpTestServer.h"

#include <QStringList>

#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

namespace {

// The shared libraries the program names for the loader to map at its start.
QStringList NeededAtStart()
{
    const char* strings = nullptr;
    QList<ElfW(Xword)> offsets;
    for (const ElfW(Dyn)* entry = _DYNAMIC; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
        else if (entry->d_tag == DT_NEEDED)
            offsets.append(entry->d_un.d_val);
    }
    QStringList names;
    for (ElfW(Xword) offset : offsets)
        names.append(QString::fromLatin1(strings + offset));
    return names;
}

TEST(LazyLibraries, TheProgramStartsWithoutTheOptionalLibraries)
{
    const QStringList needed = NeededAtStart();
    ASSERT_TRUE(needed.contains(QStringLiteral("libc.so.6"))) << needed.join(u' ').toStdString();
    for (const char* name : { "libcurl.so.4", "libcanberra.so.0" })
        EXPECT_FALSE(needed.contains(QLatin1String(name))) << name;
}

class HttpFetchLibraryTest : public ::testing::Test {
protected:
    void TearDown() override { TOxLazyLibrary::SubstituteForTests("libcurl.so.4", QByteArray()); }

    TOxScopedEnvironment FNoProxy { "no_proxy", QByteArray("*") };
    TOxScopedEnvironment FHttpProxy { "http_proxy", QByteArray() };
};

TEST_F(HttpFetchLibraryTest, AMissingLibcurlFailsTheFetchWithTheReasonUntilItIsThere)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxHttpGetParams params;
    params.Url = server.Url(QStringLiteral("/files/report.pdf"));
    QString contentType;
    QByteArray body;

    TOxLazyLibrary::SubstituteForTests("libcurl.so.4", "libcurl-corvelle-missing.so.4");
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_TRUE(HttpGetLastErrorText().startsWith(QLatin1String("libcurl-corvelle-missing.so.4 could not be loaded: ")))
        << HttpGetLastErrorText().toStdString();
    EXPECT_TRUE(body.isEmpty());
    EXPECT_TRUE(server.Requests(0).isEmpty());
    TOxHttpFetch fetch;
    fetch.SetUrl(params.Url);
    const TOxHttpResponse response = fetch.Head();
    EXPECT_FALSE(response.Completed);
    EXPECT_TRUE(response.ErrorText.contains(QLatin1String("could not be loaded"))) << response.ErrorText.toStdString();

    TOxLazyLibrary::SubstituteForTests("libcurl.so.4", QByteArray());
    EXPECT_TRUE(HttpGetToString(params, contentType, body)) << HttpGetLastErrorText().toStdString();
    EXPECT_EQ(body, QByteArray("Corvelle HTTP test fixture\n"));
}

} // namespace
