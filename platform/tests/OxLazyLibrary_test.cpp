/*
 * Tests TOxLazyLibrary on the real zlib and on names that do not exist. Each test passes a
 * function that resolves a zlib function into a local pointer; Load runs it and reports success,
 * with ErrorText holding the reason after a failure. The tests cover repeated loads, threads
 * racing for the first one, and a substituted file name.
 */
#include "OxLazyLibrary.h"

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// zlib is installed wherever the program runs; the loader is tested on it.
const char* const ZlibName = "libz.so.1";
using TZlibVersion = const char* (*)();

TEST(LazyLibrary, LoadsAndResolvesOrSaysWhatIsMissing)
{
    struct TCase {
        const char* FileName;
        const char* Function;
        bool Loads;
        const char* Error;
    };
    // The second case fails for want of the file, the third for want of the function; both errors
    // start with the library's name.
    const TCase cases[] = {
        { ZlibName, "zlibVersion", true, nullptr },
        { "libcorvelle-none.so.1", "zlibVersion", false, "libcorvelle-none.so.1 could not be loaded: " },
        { ZlibName, "corvelleNoSuchFunction", false, "libz.so.1 could not be loaded: " },
    };
    for (const TCase& c : cases) {
        TZlibVersion version = nullptr;
        TOxLazyLibrary library(c.FileName, [&](TOxLazyLibrary& zlib) { zlib.Resolve(version, c.Function); });
        EXPECT_EQ(library.Load(), c.Loads) << c.FileName << ' ' << c.Function;
        if (c.Loads) {
            EXPECT_TRUE(library.ErrorText().isEmpty()) << library.ErrorText().toStdString();
            ASSERT_NE(version, nullptr);
            // zlib's version text starts with its major number, 1, so this shows that the pointer
            // really leads to zlibVersion.
            EXPECT_EQ(version()[0], '1');
        } else {
            EXPECT_TRUE(library.ErrorText().startsWith(QLatin1String(c.Error))) << library.ErrorText().toStdString();
            // The loader's own reason follows, naming what is missing.
            EXPECT_GT(library.ErrorText().size(), qsizetype(strlen(c.Error)));
            EXPECT_EQ(version, nullptr);
        }
        // The outcome is kept.
        EXPECT_EQ(library.Load(), c.Loads);
    }
}

TEST(LazyLibrary, ThreadsRacingForTheFirstLoadBindOnce)
{
    std::atomic_int binds { 0 };
    TZlibVersion version = nullptr;
    TOxLazyLibrary library(ZlibName, [&](TOxLazyLibrary& zlib) {
        ++binds;
        zlib.Resolve(version, "zlibVersion");
    });
    std::atomic_int loaded { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // version is read without a lock, so Load may return true only once the binding is
            // complete, also in the threads that did not do it.
            if (library.Load() && version)
                ++loaded;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(binds.load(), 1);
    EXPECT_EQ(loaded.load(), 8);
}

TEST(LazyLibrary, ASubstituteForTestsTakesEffectAndEnds)
{
    TZlibVersion version = nullptr;
    TOxLazyLibrary library(ZlibName, [&](TOxLazyLibrary& zlib) { zlib.Resolve(version, "zlibVersion"); });
    ASSERT_TRUE(library.Load());
    // The library is already loaded here, so Load must notice the substitution rather than repeat
    // its kept success.
    TOxLazyLibrary::SubstituteForTests(ZlibName, "libcorvelle-none.so.1");
    EXPECT_FALSE(library.Load());
    EXPECT_TRUE(library.ErrorText().startsWith(QLatin1String("libcorvelle-none.so.1 could not be loaded: ")))
        << library.ErrorText().toStdString();
    TOxLazyLibrary::SubstituteForTests(ZlibName, QByteArray());
    EXPECT_TRUE(library.Load());
    EXPECT_TRUE(library.ErrorText().isEmpty());
}

} // namespace
